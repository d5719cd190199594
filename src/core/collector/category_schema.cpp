/*
 * Finds a category's property schema for an item and sorts the item's sale values against it. The
 * schema is looked up first in memory, then in a cache file options/<cid>.txt that is fresh for 30
 * days, then at the open API tools host, then in a zip archive from the maker service, and last at
 * a gzip mirror. A fetched schema is decoded, indexed once, and held in shared pointers across
 * workers, with least-recently-used eviction under a memory limit. `entriesGuard_` guards the
 * entry map, the counters and the log keys, while each entry's `fetching` mutex lets only one
 * worker fetch a given category at a time.
 */
#include "collector/category_schema.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "collector/answers.h"
#include "collector/open_platform.h"
#include "file_write.h"
#include "platform.h"
#include "web/bytes.h"
#include "web/codepage.h"
#include "web/limits.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

// Answers and cache files shorter than this are unusable; a cache file under it is fetched again.
constexpr std::size_t kShortestSchema = 700;
constexpr auto kCacheLifetime = std::chrono::hours(24 * 30);

// An empty text is not digits.
bool AllDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

bool Cancelled(const StageContext& context) {
    return context.cancel && context.cancel();
}

bool RunStopped(const StageContext& context) {
    return context.runStopped && context.runStopped();
}

// The answer's bytes as they came, and whether they were refused at a size limit.
std::string Get(const std::string& address, const StageContext& context, bool& cut) {
    HttpVisitOptions options;
    options.cancel = context.cancel;
    // A login page in place of a schema sends the worker to the category-data service, not the run to a pause.
    PageRequests& requests = context.requests.Unwatched();
    std::string bytes = requests.Visit(address, options);
    cut = cut || requests.LastAnswer().cut;
    return bytes;
}

// The cache file's bytes while it is younger than the cache lifetime and within the schema size limit; "" when
// older, larger or missing.
std::string ReadFreshFile(const std::string& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(FilePath(path), error);
    if (error || written + kCacheLifetime < std::filesystem::file_time_type::clock::now())
        return {};
    std::string bytes;
    return ReadWholeFile(path, bytes, CurrentWorkLimits().schemaBytes) ? bytes : std::string();
}

// Schema files are named by their category number alone.
bool IsSchemaFile(const std::filesystem::path& path) {
    return path.extension() == ".txt" && AllDigits(PathText(path.stem()));
}

// The schema files of the folder beyond `limit` bytes in all, the oldest first, are removed.
void TrimCacheFolder(const std::filesystem::path& folder, std::size_t limit) {
    struct File {
        std::filesystem::path path;
        std::filesystem::file_time_type written;
        std::uintmax_t size;
    };
    std::vector<File> files;
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code fileError;
        if (!IsSchemaFile(entry.path()) || !entry.is_regular_file(fileError))
            continue;
        File file{entry.path(), entry.last_write_time(fileError), entry.file_size(fileError)};
        if (fileError)
            continue;
        total += file.size;
        files.push_back(std::move(file));
    }
    if (total <= limit)
        return;
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.written < b.written; });
    for (const File& file : files) {
        if (total <= limit)
            break;
        if (std::filesystem::remove(file.path, error))
            total -= file.size;
    }
}

// Wide mode maps a space to U+3000 and printable ASCII 0x21 to 0x7E onto U+FF01 to U+FF5E as three
// UTF-8 bytes. Narrow mode reverses this. Other bytes are copied unchanged.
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
            // For example, "A" (0x41) becomes 0xFF21, written as EF BC A1. Narrow mode gives back
            // 0x21 + 0x20 = 0x41.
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

}  // namespace

CategorySchemaCache::CategorySchemaCache(std::string runDirectory) : runDirectory_(std::move(runDirectory)) {}

// An empty path tells callers to skip every file step; an empty cid also gets one.
std::string CategorySchemaCache::CachePath(const std::string& cid) const {
    if (!AllDigits(cid))
        return {};
    return runDirectory_ + "/options/" + cid + ".txt";
}

std::size_t CategorySchemaCache::HeldBytes() const {
    std::lock_guard lock(entriesGuard_);
    return heldBytes_;
}

// Entries are made on first use and never leave the map; only their schema is released. The
// unique_ptr keeps each Entry at a stable address, so references returned here survive later
// inserts made outside the lock.
CategorySchemaCache::Entry& CategorySchemaCache::EntryFor(const std::string& cid) {
    std::lock_guard lock(entriesGuard_);
    std::unique_ptr<Entry>& entry = entries_[cid];
    if (!entry)
        entry = std::make_unique<Entry>();
    return *entry;
}

namespace {

// Counts the schema text plus the index's own memory.
std::size_t HeldSize(const SchemaIndex& schema) {
    return schema.Text()->size() + schema.MemoryBytes();
}

}  // namespace

// Caller holds entriesGuard_. With `fetchAfresh`, a schema not fetched from the API during this
// run is ignored, which forces a fetch. Each hit advances the entry's use stamp.
std::shared_ptr<const SchemaIndex> CategorySchemaCache::HeldLocked(Entry& entry, bool fetchAfresh) {
    if (!entry.schema || (fetchAfresh && !entry.fetchedThisRun))
        return nullptr;
    entry.lastUse = ++uses_;
    return entry.schema;
}

// The limit is read before taking the lock. Eviction never picks the entry just kept, so one
// schema larger than the limit stays alone and the loop ends when no other entry holds one. An
// evicted schema lives on for items still holding its shared pointer. `fetchedThisRun` is only
// ever set, never cleared.
void CategorySchemaCache::Keep(Entry& entry, const std::shared_ptr<const SchemaIndex>& schema, bool fromApi) {
    const std::size_t limit = CurrentWorkLimits().schemaMemoryBytes;
    std::lock_guard lock(entriesGuard_);
    if (entry.schema)
        heldBytes_ -= HeldSize(*entry.schema);
    entry.schema = schema;
    entry.fetchedThisRun = entry.fetchedThisRun || fromApi;
    entry.lastUse = ++uses_;
    heldBytes_ += HeldSize(*schema);
    // The least recently used go first; an item working with one keeps its own share of it.
    while (heldBytes_ > limit) {
        Entry* oldest = nullptr;
        for (auto& [cid, other] : entries_) {
            if (other->schema && other.get() != &entry && (!oldest || other->lastUse < oldest->lastUse))
                oldest = other.get();
        }
        if (!oldest)
            break;
        heldBytes_ -= HeldSize(*oldest->schema);
        oldest->schema.reset();
    }
}

// Each key logs once per cache; the key is recorded under the lock and the message written outside
// it.
void CategorySchemaCache::LogOnce(const std::string& key, const std::string& message, StageContext& context) {
    {
        std::lock_guard lock(entriesGuard_);
        if (!logged_.insert(key).second)
            return;
    }
    if (context.log)
        context.log(message);
}

// An empty cid passes this check, and with no cache path it goes straight to the services.
SchemaLoad CategorySchemaCache::Load(const std::string& cid, const std::string& itemNumber, bool fetchAfresh,
                                     StageContext& context) {
    SchemaLoad load;
    // A category number from a page that is not a number reaches neither a path nor an address.
    if (!cid.empty() && !AllDigits(cid))
        return load;
    Entry& entry = EntryFor(cid);
    // Held: the schema with its index, or a category that gave none (null).
    const auto held = [&]() -> std::optional<std::shared_ptr<const SchemaIndex>> {
        std::lock_guard lock(entriesGuard_);
        if (auto schema = HeldLocked(entry, fetchAfresh))
            return schema;
        if (entry.failedThisRun)
            return std::shared_ptr<const SchemaIndex>();
        return std::nullopt;
    };
    const auto fromHeld = [&](const std::shared_ptr<const SchemaIndex>& schema) {
        if (schema) {
            load.schema = schema->Text();
            load.index = schema;
        }
        return load;
    };
    // First check without the per-entry lock, so held schemas never wait behind another category's
    // fetch.
    if (auto schema = held())
        return fromHeld(*schema);
    std::lock_guard fetching(entry.fetching);
    // Another worker may have fetched it while this one waited.
    if (auto schema = held())
        return fromHeld(*schema);
    if (Cancelled(context))
        return load;
    Fetched fetched = Fetch(cid, itemNumber, fetchAfresh, context);
    // A stopped run records no failure, so a later Load for this cache tries again.
    if (RunStopped(context))
        return load;
    if (fetched.schema.empty()) {
        // Timed out or refused everywhere: the category's later items do not wait for it again.
        {
            std::lock_guard lock(entriesGuard_);
            entry.failedThisRun = true;
        }
        LogOnce(
            "failed:" + cid,
            " 类目 " + cid + " 的属性表本次运行没有取到，该类目以后的宝贝不再请求，属性和销售属性按没有属性表处理\r\n",
            context);
        load.cut = fetched.cut;
        return load;
    }
    load.schema = std::make_shared<const std::string>(std::move(fetched.schema));
    // Read once here for every item of the category.
    load.index = SchemaIndex::Build(load.schema);
    Keep(entry, load.index, fetched.fromApi);
    return load;
}

// A failed write is logged once for the whole cache, not once per category. The folder is trimmed
// after each successful write.
void CategorySchemaCache::WriteCacheFile(const std::string& cid, std::string_view schema, StageContext& context) {
    const std::string path = CachePath(cid);
    if (path.empty())
        return;
    const std::filesystem::path folder = FilePath(path).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string why;
    if (!WriteFileAtomically(path, schema, &why)) {
        LogOnce("write", " 类目属性表无法保存到缓存文件（" + why + "），以后每次运行都要重新下载\r\n", context);
        return;
    }
    TrimCacheFolder(folder, CurrentWorkLimits().schemaCacheBytes);
}

CategorySchemaCache::Fetched CategorySchemaCache::Fetch(const std::string& cid, const std::string& itemNumber,
                                                        bool fetchAfresh, StageContext& context) {
    Fetched fetched;
    const std::size_t limit = CurrentWorkLimits().schemaBytes;
    // A schema past the size limit is no schema: no real category comes near it.
    const auto tooLarge = [&](std::string_view schema) {
        if (schema.size() <= limit)
            return false;
        LogOnce("large:" + cid,
                " 类目 " + cid + " 的属性表有 " + std::to_string(schema.size()) +
                    " 字节，超过限制（MaxSchemaBytes=" + std::to_string(limit) + "），没有采用\r\n",
                context);
        fetched.cut = true;
        return true;
    };
    const std::string path = CachePath(cid);
    std::string bytes = path.empty() ? std::string() : ReadFreshFile(path);
    // The API is asked when there is no fresh file, when the file is shorter than kShortestSchema,
    // or when `fetchAfresh` is set.
    if (bytes.empty() || bytes.size() < kShortestSchema || fetchAfresh) {
        bytes = Get("http://" + context.endpoints.OpenApiToolsHost + "/apitools/ajax_props.do?act=props&cid=" + cid,
                    context, fetched.cut);
        if (Cancelled(context))
            return {};
        fetched.fromApi = !IsUnusableSchema(bytes) && !tooLarge(bytes);
        if (fetched.fromApi) {
            // Decoded with the API answer's content type, falling back to UTF-8, and cached as
            // decoded.
            std::string schema =
                DecodeAnswer(std::move(bytes), context.requests.LastAnswer().contentType, TextEncoding::Utf8);
            WriteCacheFile(cid, schema, context);
            fetched.schema = std::move(schema);
            return fetched;
        }
    } else if (!IsUnusableSchema(bytes)) {
        fetched.schema = DecodeAnswer(std::move(bytes), "", TextEncoding::Utf8);
        return fetched;
    }

    // Reached when the API answer or the cache file was unusable, so the file is removed and the
    // other services are tried.
    fetched.fromApi = false;
    std::error_code error;
    if (!path.empty())
        std::filesystem::remove(FilePath(path), error);
    if (!context.endpoints.MakerServiceBase.empty()) {
        // Read in memory by the one expected name; nothing the archive names ever reaches the disk.
        const std::string archive =
            Get(context.endpoints.MakerServiceBase + "down.php?un=" + CategoryDataName(cid), context, fetched.cut);
        if (Cancelled(context))
            return {};
        ZipFault fault = ZipFault::None;
        // Only the entry named `cid + ".txt"` is read. An archive fault of TooLarge counts as a
        // cut answer.
        if (auto text = ZipEntry(archive, cid + ".txt", &fault); text && !tooLarge(*text)) {
            fetched.schema = DecodeAnswer(std::move(*text), "", TextEncoding::Utf8);
            WriteCacheFile(cid, fetched.schema, context);
        }
        fetched.cut = fetched.cut || fault == ZipFault::TooLarge;
    }
    // The mirror is asked only while there is still no schema. Only a whole inflation under the
    // size limit is used, decoded with GBK as the default.
    if (fetched.schema.empty() && !context.endpoints.CategoryMirrorHost.empty()) {
        InflateEnd end = InflateEnd::Whole;
        std::string inflated = GzipInflate(
            Get("http://" + context.endpoints.CategoryMirrorHost + "/cat2.aspx?cid=" + cid, context, fetched.cut),
            &end);
        if (Cancelled(context))
            return {};
        fetched.cut = fetched.cut || end == InflateEnd::Cut;
        if (end == InflateEnd::Whole && !tooLarge(inflated)) {
            fetched.schema = DecodeAnswer(std::move(inflated), "", TextEncoding::Gbk);
            WriteCacheFile(cid, fetched.schema, context);
        }
        // This request is sent only when the item number is all digits; its answer and its cut
        // flag are both discarded.
        if (!context.endpoints.MakerServiceBase.empty() && AllDigits(itemNumber)) {
            bool ignored = false;
            Get(context.endpoints.MakerServiceBase + "mem.php?id=" + itemNumber + "&cid=99" + cid, context, ignored);
        }
    }
    return fetched;
}

// Lower-case hex of every byte of cid + ".txt.zip", two digits per byte. For example, cid "1"
// gives "312e7478742e7a6970".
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

// An answer is unusable when it is short or holds any of the listed phrases in UTF-8 or GBK. The
// list is built once, on first call.
bool IsUnusableSchema(std::string_view bytes) {
    static const std::vector<std::string> kMarkers = [] {
        std::vector<std::string> markers;
        for (const char* marker :
             {"Insufficient isv permissions", "502 Bad Gateway", "登录的错误信息结束", "低版本浏览器升级提醒"}) {
            markers.emplace_back(marker);
            if (const std::string gbk = Utf8ToGbk(marker); gbk != marker)
                markers.push_back(gbk);
        }
        return markers;
    }();
    if (bytes.size() < kShortestSchema)
        return true;
    for (const std::string& marker : kMarkers)
        if (bytes.find(marker) != std::string_view::npos)
            return true;
    return false;
}

// Names within 16 are kept as they are. Longer ones are widened so every character is full width,
// cut to 16 GBK bytes, then narrowed back. At two GBK bytes per full-width character this leaves
// at most eight characters.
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

// The regex runs only from the first place `head` occurs, and 0 is returned when it occurs
// nowhere. If any letters remain once the schema's member names are removed, the search ignores
// letter case; for example, a shown value "Red" gives a case-ignoring search, while a Chinese
// value gives an exact one.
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

namespace {

// Builds a new regex on every call.
bool Matches(const std::string& pattern, std::string_view head, const std::string& text) {
    RegexObject regex;
    regex.Create(pattern);
    return ExecuteFromHead(regex, head, text) > 0;
}

}  // namespace

// The pattern depends on whether the item is a Tmall page. Group 1 is taken as the value's pv and
// group 3 as its shown text.
std::vector<ShownSaleValue> PageSaleValues(const ItemWork& item) {
    RegexObject markup;
    markup.Create(item.isTmall ? R"~(<li data-value="(.*?)"(.*?)[ae][=n][>"](.*?)[<|"])~"
                               : R"(<li data-value="(.*?)(".*?|".*?\s.*?<a.*?\s.*?)<span>(.*?)</span>)");
    const int count = markup.Execute(item.pageText);
    std::vector<ShownSaleValue> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        values.push_back({markup.SubMatchText(i, 1), markup.SubMatchText(i, 3)});
    return values;
}

// Each pv "pid:vid" whose shown text is not the schema's own alias for it gets a name. For
// example, pv "10:20" shown as "深蓝" goes to propAlias as "10:20:深蓝;" when the schema knows 10:20,
// and to customValues otherwise. Every pv is appended to salePvList either way.
void SortSaleValues(ItemWork& item, const StageContext& context) {
    const std::vector<ShownSaleValue> values =
        item.openPlatform ? OpenPlatformSaleValues(*item.openPlatform) : PageSaleValues(item);
    const SchemaIndex& index = ItemSchemaIndex(item);
    for (const ShownSaleValue& value : values) {
        const std::string& pv = value.pv;
        const std::string pid = TextBefore(pv, ":");
        const std::string vid = TextAfter(pv, ":");
        const std::string& shown = value.shown;
        const std::string tail = EscapePattern(pid) +
                                 R"~(,"prop_name":"(.[^"]*?)","sort_order":\d*?,"status":".[^"]*?","vid":)~" +
                                 EscapePattern(vid) + "}";
        const std::string jsonHead = shown + R"(","pid":)" + pid + R"(,"prop_name":")";
        // nullopt means the index cannot answer, so the schema text is searched with a regex
        // instead.
        std::optional<bool> standard = index.HasNamedValue(shown, pid, vid);
        if (!standard)
            standard = Matches(R"(name_alias":")" + EscapePattern(shown) + R"(","pid":)" + tail,
                               std::string(R"(name_alias":")") + jsonHead, item.Schema());
        if (!*standard) {
            std::string name = shown;
            // "&quot;" becomes two single quotes, not a double quote.
            for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"&quot;", "''"},
                                           {"&lt;", "<"},
                                           {"&gt;", ">"},
                                           {"&rarr;", "→"}})
                name = ReplaceAll(name, from, to);
            if (context.options.zly)
                name = CutLongSaleName(name);
            std::optional<bool> known = index.HasValue(pid, vid);
            if (!known)
                known = Matches(R"(pid":)" + tail, R"(pid":)" + pid + R"(,"prop_name":")", item.Schema());
            std::string& list = *known ? item.data.propAlias : item.customValues;
            list += pv + ":" + name + ";";
        }
        item.salePvList += pv + ";";
    }
}

// Without a shared cache, a one-off cache serves this item only, so nothing it holds or logs
// carries over to other items. `sssx` is passed through as fetchAfresh.
void LoadCategorySchema(ItemWork& item, StageContext& context) {
    SchemaLoad load;
    if (context.schemas != nullptr) {
        load = context.schemas->Load(item.data.cid, item.itemNumber, context.options.sssx, context);
    } else {
        CategorySchemaCache once(RunDirectory());
        load = once.Load(item.data.cid, item.itemNumber, context.options.sssx, context);
    }
    item.categorySchema = load.schema;
    item.schemaIndex = load.index;
    if (load.cut)
        NoteGap(item, "类目属性表（回答超过大小限制，没有采用）");
    // Runs even when no schema was loaded.
    SortSaleValues(item, context);
}

}  // namespace tallowin
