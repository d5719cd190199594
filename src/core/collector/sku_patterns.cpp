#include "collector/sku_patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "web/regex.h"

namespace tallowin {
namespace {

std::vector<SkuEntry> RunSkuPattern(std::string_view pattern, std::string_view pageText, bool withStock) {
    RegexObject sku;
    sku.Create(pattern);
    const int count = sku.Execute(pageText);
    std::vector<SkuEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        entries.push_back({sku.SubMatchText(i, 1), sku.SubMatchText(i, 2), withStock ? sku.SubMatchText(i, 3) : ""});
    return entries;
}

bool PlainKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ':' || c == ';' || c == '-';
    });
}

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The suffix compiled anchored, with the options RegexObject gives its patterns (letter case ignored,
// multi-line, "." stopping at a line feed). Null when the engine rejects it.
const pcre2_code* AnchoredSuffix(std::string_view suffix) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<pcre2_code, CodeFree>, std::less<>> compiled;
    std::lock_guard lock(mutex);
    auto found = compiled.find(suffix);
    if (found == compiled.end()) {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
        pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
        const std::uint32_t options = PCRE2_ANCHORED | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX |
                                      PCRE2_ALLOW_EMPTY_CLASS | PCRE2_ALT_CIRCUMFLEX | PCRE2_DOLLAR_ENDONLY |
                                      PCRE2_MATCH_UNSET_BACKREF | PCRE2_CASELESS | PCRE2_MULTILINE;
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(suffix.data()), suffix.size(), options, &error,
                                         &errorOffset, context);
        pcre2_compile_context_free(context);
        if (code != nullptr)
            pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        found = compiled.emplace(std::string(suffix), std::unique_ptr<pcre2_code, CodeFree>(code)).first;
    }
    return found->second.get();
}

// Group 1 of the suffix tried at `offset` only; nullopt when it does not match there.
std::optional<std::string> GroupAt(const pcre2_code* code, std::string_view text, std::size_t offset) {
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    int rc = pcre2_match(code, subject, text.size(), offset, 0, data.get(), nullptr);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code, subject, text.size(), offset, PCRE2_NO_JIT, data.get(), nullptr);
    if (rc < 0)
        return std::nullopt;
    const PCRE2_SIZE* spans = pcre2_get_ovector_pointer(data.get());
    if (rc < 2 || spans[2] == PCRE2_UNSET || spans[3] < spans[2])
        return std::string();
    return std::string(text.substr(spans[2], spans[3] - spans[2]));
}

}  // namespace

std::vector<SkuEntry> TmallSkus(std::string_view pageText) {
    return RunSkuPattern(kTmallSkuPattern, pageText, true);
}

std::vector<SkuEntry> TaobaoSkus(std::string_view pageText) {
    std::vector<SkuEntry> entries = RunSkuPattern(kTaobaoSkuPattern1, pageText, false);
    if (entries.empty())
        entries = RunSkuPattern(kTaobaoSkuPattern2, pageText, false);
    return entries;
}

bool PlainCharacter(char c) {
    return (c >= '0' && c <= '9') || c == ':' || c == ';' || c == '-';
}

SkuKeyScanner::SkuKeyScanner(std::string_view text) : text_(text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (!PlainCharacter(text[at])) {
            ++at;
            continue;
        }
        const std::size_t begin = at;
        while (at < text.size() && PlainCharacter(text[at]))
            ++at;
        runs_[text.substr(begin, at - begin)].push_back(begin);
    }
}

const std::vector<std::size_t>& SkuKeyScanner::Places(std::string_view key) const {
    const auto cached = places_.find(std::string(key));
    if (cached != places_.end())
        return cached->second;
    std::vector<std::size_t> places;
    for (const auto& [run, offsets] : runs_) {
        if (run.size() < key.size())
            continue;
        for (std::size_t at = run.find(key); at != std::string_view::npos; at = run.find(key, at + 1)) {
            for (const std::size_t offset : offsets)
                places.push_back(offset + at);
        }
    }
    std::sort(places.begin(), places.end());
    return places_.emplace(std::string(key), std::move(places)).first->second;
}

std::string SkuKeyScanner::FirstGroupAfterKey(std::string_view key, std::string_view suffix) const {
    if (const pcre2_code* code = PlainKey(key) ? AnchoredSuffix(suffix) : nullptr) {
        for (const std::size_t place : Places(key)) {
            if (std::optional<std::string> group = GroupAt(code, text_, place + key.size()))
                return *group;
        }
        return {};
    }
    return tallowin::FirstGroupAfterKey(text_, key, suffix);
}

std::string FirstGroupAfterKey(std::string_view text, std::string_view key, std::string_view suffix) {
    if (PlainKey(key))
        return SkuKeyScanner(text).FirstGroupAfterKey(key, suffix);
    RegexObject object;
    object.Create(EscapePattern(key) + std::string(suffix));
    if (object.Execute(text) == 0)
        return {};
    return object.SubMatchText(1, 1);
}

}  // namespace tallowin
