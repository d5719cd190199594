#include "collector/category_schema.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "settings/file_write.h"
#include "web/bytes.h"
#include "web/codepage.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

constexpr std::size_t kShortestSchema = 700;
constexpr auto kCacheLifetime = std::chrono::hours(24 * 30);

bool AllDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

bool Cancelled(const StageContext& context) {
    return context.cancel && context.cancel();
}

std::string Get(const std::string& address, const StageContext& context) {
    HttpVisitOptions options;
    options.cancel = context.cancel;
    return context.requests.Visit(address, options);
}

// The cache file's bytes while it is younger than the cache lifetime; "" when older or missing.
std::string ReadFreshFile(const std::string& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error || written + kCacheLifetime < std::filesystem::file_time_type::clock::now())
        return {};
    std::string bytes;
    return ReadWholeFile(path, bytes) ? bytes : std::string();
}

void WriteCacheFile(const std::string& path, std::string_view schema) {
    if (path.empty())
        return;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    WriteFileAtomically(path, schema);
}

// The inflated text only when the stream ended with its own checksum and length: a cut or corrupt stream, or
// one stopped at the size limit, gives "".
std::string InflateWholeGzip(std::string_view bytes) {
    std::string inflated = GzipInflate(bytes);
    if (inflated.empty() || bytes.size() < 18)
        return {};
    const auto trailer = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value =
                (value << 8) | static_cast<unsigned char>(bytes[bytes.size() - 8 + at + static_cast<std::size_t>(i)]);
        return value;
    };
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(inflated.data()), static_cast<uInt>(inflated.size()));
    if (trailer(0) != static_cast<std::uint32_t>(crc) || trailer(4) != static_cast<std::uint32_t>(inflated.size()))
        return {};
    return inflated;
}

std::string ToWidth(std::string_view text, bool wide) {
    std::string out;
    out.reserve(text.size() * 3);
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (wide && c == ' ') {
            out += "\u3000";
            ++i;
        } else if (wide && c > 0x20 && c < 0x7f) {
            const char32_t full = 0xFF01 + (c - 0x21);
            out += static_cast<char>(0xE0 | (full >> 12));
            out += static_cast<char>(0x80 | ((full >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (full & 0x3F));
            ++i;
        } else if (!wide && text.compare(i, 3, "\u3000") == 0) {
            out += ' ';
            i += 3;
        } else if (!wide && c == 0xEF && i + 2 < text.size()) {
            const char32_t code = (static_cast<char32_t>(c & 0x0F) << 12) |
                                  (static_cast<char32_t>(static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                                  (static_cast<char32_t>(static_cast<unsigned char>(text[i + 2]) & 0x3F));
            if (code >= 0xFF01 && code <= 0xFF5E)
                out += static_cast<char>(0x21 + (code - 0xFF01));
            else
                out.append(text.substr(i, 3));
            i += 3;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

bool Matches(const std::string& pattern, std::string_view head, const std::string& text) {
    RegexObject regex;
    regex.Create(pattern);
    return ExecuteFromHead(regex, head, text) > 0;
}

}  // namespace

CategorySchemaCache::CategorySchemaCache(std::string runDirectory) : runDirectory_(std::move(runDirectory)) {}

std::string CategorySchemaCache::CachePath(const std::string& cid) const {
    if (!AllDigits(cid))
        return {};
    return runDirectory_ + "/options/" + cid + ".txt";
}

CategorySchemaCache::Entry& CategorySchemaCache::EntryFor(const std::string& cid) {
    std::lock_guard lock(entriesGuard_);
    std::unique_ptr<Entry>& entry = entries_[cid];
    if (!entry)
        entry = std::make_unique<Entry>();
    return *entry;
}

std::string CategorySchemaCache::Load(const std::string& cid, const std::string& itemNumber, bool fetchAfresh,
                                      StageContext& context) {
    // A category number from a page that is not a number reaches neither a path nor an address.
    if (!cid.empty() && !AllDigits(cid))
        return {};
    Entry& entry = EntryFor(cid);
    std::lock_guard lock(entry.guard);
    if (entry.loaded && (!fetchAfresh || entry.fetchedThisRun))
        return entry.schema;
    if (Cancelled(context))
        return {};
    bool fromApi = false;
    std::string schema = Fetch(cid, itemNumber, fetchAfresh, fromApi, context);
    if (Cancelled(context))
        return {};
    if (!schema.empty()) {
        entry.schema = schema;
        entry.loaded = true;
        entry.fetchedThisRun = entry.fetchedThisRun || fromApi;
    }
    return schema;
}

std::string CategorySchemaCache::Fetch(const std::string& cid, const std::string& itemNumber, bool fetchAfresh,
                                       bool& fromApi, StageContext& context) {
    const std::string path = CachePath(cid);
    std::string schema = path.empty() ? std::string() : ReadFreshFile(path);
    if (schema.empty() || schema.size() < kShortestSchema || fetchAfresh) {
        schema = DecodePage(Get(
            "http://" + context.endpoints.OpenApiToolsHost + "/apitools/ajax_props.do?act=props&cid=" + cid, context));
        if (Cancelled(context))
            return {};
        fromApi = !IsUnusableSchema(schema);
        if (fromApi)
            WriteCacheFile(path, schema);
    }
    if (!IsUnusableSchema(schema))
        return schema;

    fromApi = false;
    std::error_code error;
    if (!path.empty())
        std::filesystem::remove(path, error);
    schema.clear();
    if (!context.endpoints.MakerServiceBase.empty()) {
        // Read in memory by the one expected name; nothing the archive names ever reaches the disk.
        const std::string archive =
            Get(context.endpoints.MakerServiceBase + "down.php?un=" + CategoryDataName(cid), context);
        if (Cancelled(context))
            return {};
        if (const auto text = ZipEntry(archive, cid + ".txt"))
            schema = DecodePage(*text);
        if (!schema.empty())
            WriteCacheFile(path, schema);
    }
    if (schema.empty() && !context.endpoints.CategoryMirrorHost.empty()) {
        schema = GbkToUtf8(
            InflateWholeGzip(Get("http://" + context.endpoints.CategoryMirrorHost + "/cat2.aspx?cid=" + cid, context)));
        if (Cancelled(context))
            return {};
        if (!schema.empty())
            WriteCacheFile(path, schema);
        if (!context.endpoints.MakerServiceBase.empty() && AllDigits(itemNumber))
            Get(context.endpoints.MakerServiceBase + "mem.php?id=" + itemNumber + "&cid=99" + cid, context);
    }
    return schema;
}

std::string CategoryDataName(const std::string& cid) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : cid + ".txt.zip") {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

bool IsUnusableSchema(std::string_view schema) {
    for (const std::string_view marker :
         {"Insufficient isv permissions", "502 Bad Gateway", "登录的错误信息结束", "低版本浏览器升级提醒"})
        if (schema.find(marker) != std::string_view::npos)
            return true;
    return schema.size() < kShortestSchema;
}

std::string CutLongSaleName(std::string_view name) {
    if (TextByteLength(name) <= 16)
        return std::string(name);
    return ToWidth(CutToGbkBytes(ToWidth(name, true), 16), false);
}

namespace {

std::size_t FindExact(std::string_view text, std::string_view needle) {
#ifdef __GLIBC__
    const void* found = memmem(text.data(), text.size(), needle.data(), needle.size());
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
#else
    const auto found =
        std::search(text.begin(), text.end(), std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
#endif
}

}  // namespace

int ExecuteFromHead(RegexObject& regex, std::string_view head, std::string_view text) {
    // The schema's member names are lower case: only letters of the inserted name or value need folding.
    bool letters = false;
    for (const char c : head)
        letters = letters || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const std::string_view names[] = {R"(name_alias":")",   R"(","pid":)",       R"(,"prop_name":")", R"(name":")",
                                      R"(","parent_pid":)", R"(,"parent_vid":)", R"(pid":)"};
    if (letters) {
        std::string rest(head);
        for (const std::string_view name : names)
            rest = ReplaceAll(rest, name, "");
        letters = false;
        for (const char c : rest)
            letters = letters || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    std::size_t first = std::string_view::npos;
    if (letters) {
        first = FindText(text, head, 0, true);
    } else {
        first = FindExact(text, head);
    }
    return first == std::string_view::npos ? 0 : regex.Execute(text.substr(first));
}

void SortSaleValues(ItemWork& item, const StageContext& context) {
    RegexObject markup;
    markup.Create(item.isTmall ? R"~(<li data-value="(.*?)"(.*?)[ae][=n][>"](.*?)[<|"])~"
                               : R"(<li data-value="(.*?)(".*?|".*?\s.*?<a.*?\s.*?)<span>(.*?)</span>)");
    const int count = markup.Execute(item.pageText);
    for (int i = 1; i <= count; ++i) {
        const std::string pv = markup.SubMatchText(i, 1);
        const std::string pid = TextBefore(pv, ":");
        const std::string vid = TextAfter(pv, ":");
        const std::string shown = markup.SubMatchText(i, 3);
        const std::string tail = EscapePattern(pid) +
                                 R"~(,"prop_name":"(.[^"]*?)","sort_order":\d*?,"status":".[^"]*?","vid":)~" +
                                 EscapePattern(vid) + "}";
        const std::string jsonHead = shown + R"(","pid":)" + pid + R"(,"prop_name":")";
        if (!Matches(R"(name_alias":")" + EscapePattern(shown) + R"(","pid":)" + tail,
                     std::string(R"(name_alias":")") + jsonHead, item.categorySchema)) {
            std::string name = shown;
            for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"&quot;", "''"},
                                           {"&lt;", "<"},
                                           {"&gt;", ">"},
                                           {"&rarr;", "→"}})
                name = ReplaceAll(name, from, to);
            if (context.options.zly)
                name = CutLongSaleName(name);
            std::string& list = Matches(R"(pid":)" + tail, R"(pid":)" + pid + R"(,"prop_name":")", item.categorySchema)
                                    ? item.data.propAlias
                                    : item.customValues;
            list += pv + ":" + name + ";";
        }
        item.salePvList += pv + ";";
    }
}

void LoadCategorySchema(ItemWork& item, StageContext& context) {
    if (context.schemas != nullptr) {
        item.categorySchema = context.schemas->Load(item.data.cid, item.itemNumber, context.options.sssx, context);
    } else {
        CategorySchemaCache once(RunDirectory());
        item.categorySchema = once.Load(item.data.cid, item.itemNumber, context.options.sssx, context);
    }
    SortSaleValues(item, context);
}

}  // namespace tallowin
