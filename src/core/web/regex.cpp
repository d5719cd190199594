#include "web/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>

#include "thread_owned.h"

namespace tallowin {

static_assert(std::is_same_v<PCRE2_SIZE, std::size_t>, "match spans are kept as std::size_t");

struct CompiledPattern {
    pcre2_code* code = nullptr;
    std::uint32_t groupCount = 0;
    std::string text;  // the pattern as written, to name it when its search runs out of budget

    CompiledPattern() = default;
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;
    ~CompiledPattern() { pcre2_code_free(code); }
};

namespace {

// One step budget per pcre2_match call: a page built to make a pattern backtrack without end costs at most
// this much, and then counts as "no further match".
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::uint32_t kDepthLimit = 250'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;

enum class Facility : std::uint8_t { kScript, kPerl };

struct CacheKey {
    std::string pattern;
    std::uint32_t options;
    Facility facility;
    auto operator<=>(const CacheKey&) const = default;
};

// The old engine's line ends for "^" and "$" when multi-line: "\r" as well as "\n" (and so both sides of
// "\r\n"). PCRE2 ties them to the newline convention, which would also stop "." at "\r"; so the anchors are
// widened by look-arounds instead. Escapes, classes, \Q..\E and comments are copied as they are.
std::string WithCarriageReturnLineEnds(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    std::size_t i = 0;
    auto copyThrough = [&](std::string_view end) {
        const std::size_t found = pattern.find(end, i);
        const std::size_t stop = found == std::string_view::npos ? pattern.size() : found + end.size();
        out.append(pattern.substr(i, stop - i));
        i = stop;
    };
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\\') {
            if (pattern.substr(i, 2) == "\\Q") {
                copyThrough("\\E");
                continue;
            }
            // "\cX" takes the character after it too.
            const std::size_t length = pattern.substr(i, 2) == "\\c" ? 3 : 2;
            out.append(pattern.substr(i, length));
            i += length;
            continue;
        }
        if (inClass) {
            if (c == '[' &&
                (pattern.substr(i, 2) == "[:" || pattern.substr(i, 2) == "[." || pattern.substr(i, 2) == "[=")) {
                const std::string close = std::string(1, pattern[i + 1]) + "]";
                copyThrough(close);
                continue;
            }
            inClass = c != ']';
            out += c;
            ++i;
            continue;
        }
        if (pattern.substr(i, 3) == "(?#") {
            copyThrough(")");
            continue;
        }
        if (c == '[') {
            inClass = true;
            out += c;
            ++i;
            if (i < pattern.size() && pattern[i] == '^') {
                out += '^';
                ++i;
            }
            continue;
        }
        if (c == '^') {
            out += "(?:^|(?<=\\r))";
        } else if (c == '$') {
            out += "(?:$|(?=\\r))";
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

// What the old script engine's pattern language needs from PCRE2: "." stops only at "\n", and "^"/"$" see
// lines at "\n" and "\r" (above), a last line end included; "$" without multi-line is the very end;
// "\uXXXX" escapes; "[]" and "[^]"; a back reference to a group that did not take part matches the empty text. No
// PCRE2_UCP: "\d", "\s", "\w" and "\b" stay ASCII like that engine's classes.
std::shared_ptr<const CompiledPattern> Compile(std::string_view pattern, std::uint32_t options, Facility facility) {
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr) {
        return nullptr;
    }
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (facility == Facility::kScript) {
        options |= PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_ALT_CIRCUMFLEX | PCRE2_DOLLAR_ENDONLY |
                   PCRE2_MATCH_UNSET_BACKREF;
        pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
    }
    std::string widened;
    if (facility == Facility::kScript && (options & PCRE2_MULTILINE) != 0) {
        widened = WithCarriageReturnLineEnds(pattern);
        pattern = widened;
    }
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                     &errorOffset, context);
    pcre2_compile_context_free(context);
    if (code == nullptr) {
        return nullptr;
    }
    auto compiled = std::make_shared<CompiledPattern>();
    compiled->code = code;
    compiled->text = std::string(pattern);
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &compiled->groupCount);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // where it fails (no JIT here) the interpreter serves
    return compiled;
}

// The collector sets the same few patterns item after item; compiling (and JIT-compiling) each time would
// cost more than the match itself.
std::shared_ptr<const CompiledPattern> CompileCached(std::string_view pattern, std::uint32_t options,
                                                     Facility facility) {
    constexpr std::size_t kCacheSize = 64;
    auto& cache = ThreadOwned<std::map<CacheKey, std::shared_ptr<const CompiledPattern>>>();
    CacheKey cacheKey{std::string(pattern), options, facility};
    if (auto found = cache.find(cacheKey); found != cache.end()) {
        return found->second;
    }
    auto compiled = Compile(pattern, options, facility);
    if (cache.size() >= kCacheSize) {
        cache.clear();
    }
    cache.emplace(std::move(cacheKey), compiled);
    return compiled;
}

// Limits and a JIT stack per thread, shared by every match on it.
class MatchEnvironment {
public:
    MatchEnvironment() {
        context_ = pcre2_match_context_create(nullptr);
        if (context_ == nullptr) {
            return;
        }
        pcre2_set_match_limit(context_, kMatchLimit);
        pcre2_set_depth_limit(context_, kDepthLimit);
        pcre2_set_heap_limit(context_, kHeapLimitKiB);
        jitStack_ = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
        if (jitStack_ != nullptr) {
            pcre2_jit_stack_assign(context_, nullptr, jitStack_);
        }
    }
    ~MatchEnvironment() {
        pcre2_jit_stack_free(jitStack_);
        pcre2_match_context_free(context_);
    }
    MatchEnvironment(const MatchEnvironment&) = delete;
    MatchEnvironment& operator=(const MatchEnvironment&) = delete;
    pcre2_match_context* context() const { return context_; }

private:
    pcre2_match_context* context_ = nullptr;
    pcre2_jit_stack* jitStack_ = nullptr;
};

pcre2_match_context* ThreadMatchContext() {
    MatchEnvironment& environment = ThreadOwned<MatchEnvironment>();
    return environment.context();
}

std::size_t NextCharacter(std::string_view text, std::size_t position) {
    ++position;
    while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) {
        ++position;
    }
    return position;
}

}  // namespace

RegexBudgetTally& ThisThreadRegexBudget() {
    return ThreadOwned<RegexBudgetTally>();
}

namespace {

// Runs the pattern over the text, first match only or all of them, and hands each match's spans (pairs of
// start and end, PCRE2_UNSET for a group that did not take part) to `onMatch`. After an empty match the next
// search starts one character later, so an empty-matching pattern still ends. A match-limit hit, like any
// other matching error, ends the search with the matches found so far, and is counted in the thread's tally.
template <typename OnMatch>
void ForEachMatch(const CompiledPattern& pattern, std::string_view text, bool global, OnMatch&& onMatch) {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(pattern.code, nullptr);
    if (data == nullptr) {
        return;
    }
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    pcre2_match_context* context = ThreadMatchContext();
    const std::size_t spanCount = (pattern.groupCount + 1) * 2;
    std::size_t start = 0;
    const std::uint32_t options = 0;
    while (start <= text.size()) {
        int rc = pcre2_match(pattern.code, subject, text.size(), start, options, data, context);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            rc = pcre2_match(pattern.code, subject, text.size(), start, options | PCRE2_NO_JIT, data, context);
        }
        if (rc < 0) {
            if (rc != PCRE2_ERROR_NOMATCH) {
                // The budget (or another matching error) ended the search: the matches so far may not be all.
                RegexBudgetTally& tally = ThisThreadRegexBudget();
                ++tally.exhausted;
                tally.lastPattern = pattern.text;
            }
            break;
        }
        const PCRE2_SIZE* spans = pcre2_get_ovector_pointer(data);
        onMatch(spans, spanCount);
        if (!global) {
            break;
        }
        const std::size_t end = spans[1];
        if (end < spans[0]) {
            break;  // \K in a lookahead can end a match before its start; do not loop on it
        }
        start = end == spans[0] ? NextCharacter(text, end) : end;
    }
    pcre2_match_data_free(data);
}

std::string Span(std::string_view text, const PCRE2_SIZE* spans, std::size_t index) {
    const PCRE2_SIZE begin = spans[2 * index];
    const PCRE2_SIZE end = spans[2 * index + 1];
    if (begin == PCRE2_UNSET || end == PCRE2_UNSET || end < begin || end > text.size()) {
        return {};
    }
    return std::string(text.substr(begin, end - begin));
}

// "$$", "$&", "$`", "$'" and "$n"/"$nn" as the script engine reads them: "$nn" when that group exists,
// else "$n" when that one exists, else the "$" stays as it is.
void AppendExpansion(std::string& out, std::string_view replacement, std::string_view text, const PCRE2_SIZE* spans,
                     std::uint32_t groupCount) {
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c != '$' || i + 1 >= replacement.size()) {
            out += c;
            continue;
        }
        const char next = replacement[i + 1];
        if (next == '$') {
            out += '$';
            ++i;
        } else if (next == '&') {
            out += Span(text, spans, 0);
            ++i;
        } else if (next == '`') {
            out += text.substr(0, spans[0]);
            ++i;
        } else if (next == '\'') {
            out += text.substr(std::min<std::size_t>(spans[1], text.size()));
            ++i;
        } else if (next >= '0' && next <= '9') {
            const unsigned one = static_cast<unsigned>(next - '0');
            const bool hasSecond = i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9';
            const unsigned two = hasSecond ? one * 10 + static_cast<unsigned>(replacement[i + 2] - '0') : 0;
            if (hasSecond && two >= 1 && two <= groupCount) {
                out += Span(text, spans, two);
                i += 2;
            } else if (one >= 1 && one <= groupCount) {
                out += Span(text, spans, one);
                ++i;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
}

std::string ReplaceMatches(const CompiledPattern& pattern, std::string_view text, std::string_view replacement,
                           bool global) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    ForEachMatch(pattern, text, global, [&](const PCRE2_SIZE* spans, std::size_t) {
        if (spans[0] < copied || spans[1] < spans[0]) {
            return;  // only \K tricks produce such spans; leave that stretch as it is
        }
        out.append(text.substr(copied, spans[0] - copied));
        AppendExpansion(out, replacement, text, spans, pattern.groupCount);
        copied = spans[1];
    });
    out.append(text.substr(copied));
    return out;
}

}  // namespace

// ---- RegexObject ----

bool RegexObject::Create(std::string_view pattern, bool ignoreCase, bool multiLine, bool global) {
    std::uint32_t options = 0;
    if (ignoreCase) {
        options |= PCRE2_CASELESS;
    }
    if (multiLine) {
        options |= PCRE2_MULTILINE;
    }
    pattern_ = CompileCached(pattern, options, Facility::kScript);
    patternText_.assign(pattern);
    global_ = global;
    subject_.clear();
    subjectBase_ = 0;
    spans_.clear();
    matchCount_ = 0;
    return true;
}

std::string RegexObject::GetPattern() const {
    return patternText_;
}

std::string RegexObject::Replace(std::string_view text, std::string_view replacement) const {
    if (pattern_ == nullptr) {
        return std::string(text);
    }
    return ReplaceMatches(*pattern_, text, replacement, global_);
}

int RegexObject::Execute(std::string_view text) {
    subject_.clear();
    subjectBase_ = 0;
    spans_.clear();
    matchCount_ = 0;
    if (pattern_ != nullptr) {
        ForEachMatch(*pattern_, text, global_, [&](const PCRE2_SIZE* spans, std::size_t spanCount) {
            spans_.insert(spans_.end(), spans, spans + spanCount);
            ++matchCount_;
        });
    }
    if (keepWholeSubject_) {
        subject_.assign(text);
        return matchCount_;
    }
    // Only the stretch the matches cover is kept: a long page searched for a few short values is not copied.
    PCRE2_SIZE low = PCRE2_UNSET;
    PCRE2_SIZE high = 0;
    for (const PCRE2_SIZE span : spans_) {
        if (span != PCRE2_UNSET && span <= text.size()) {
            low = std::min(low, span);
            high = std::max(high, span);
        }
    }
    if (low == PCRE2_UNSET)
        return matchCount_;
    subjectBase_ = low;
    subject_.assign(text.substr(low, high - low));
    for (PCRE2_SIZE& span : spans_) {
        if (span != PCRE2_UNSET)
            span = span >= low ? span - low : PCRE2_UNSET;
    }
    return matchCount_;
}

int RegexObject::MatchCount() const {
    return matchCount_;
}

std::string RegexObject::MatchText(int i) const {
    return SpanText(i, 0, nullptr);
}

std::string RegexObject::SubMatchText(int i, int j) const {
    return j < 1 ? std::string() : SpanText(i, j, nullptr);
}

std::string RegexObject::SpanText(int i, int j, std::size_t* offset) const {
    if (pattern_ == nullptr || i < 1 || i > matchCount_ || j < 0 ||
        static_cast<std::uint32_t>(j) > pattern_->groupCount) {
        return {};
    }
    const std::size_t perMatch = pattern_->groupCount + 1;
    const PCRE2_SIZE* spans = spans_.data() + static_cast<std::size_t>(i - 1) * perMatch * 2;
    if (offset != nullptr) {
        // A group that did not take part sits where its match starts.
        const PCRE2_SIZE begin = spans[2 * static_cast<std::size_t>(j)];
        *offset = subjectBase_ + (begin == PCRE2_UNSET ? spans[0] : begin);
    }
    return Span(subject_, spans, static_cast<std::size_t>(j));
}

int RegexObject::SubMatchCount() const {
    if (pattern_ == nullptr || matchCount_ == 0) {
        return 0;
    }
    return static_cast<int>(pattern_->groupCount);
}

// ---- RegexObjectEx ----

bool RegexObjectEx::Search(std::string_view pattern, std::string_view text, bool caseSensitive, bool multiLine,
                           bool global) {
    object_.Create(pattern, !caseSensitive, multiLine, global);
    object_.keepWholeSubject_ = true;  // Replace works over the whole text
    object_.Execute(text);
    return object_.pattern_ != nullptr;
}

std::string RegexObjectEx::GetPattern() const {
    return object_.GetPattern();
}

std::string RegexObjectEx::Replace(std::string_view replacement) const {
    return object_.Replace(object_.subject_, replacement);
}

int RegexObjectEx::MatchCount() const {
    return object_.MatchCount();
}

std::string RegexObjectEx::MatchText(int i, std::size_t* offset) const {
    return object_.SpanText(i, 0, offset);
}

std::string RegexObjectEx::SubMatchText(int i, int j, std::size_t* offset) const {
    return j < 1 ? std::string() : object_.SpanText(i, j, offset);
}

int RegexObjectEx::SubMatchCount() const {
    return object_.SubMatchCount();
}

// ---- PerlRegex ----

PerlRegex::PerlRegex(std::string_view pattern)
    : pattern_(CompileCached(pattern, PCRE2_CASELESS | PCRE2_DOTALL, Facility::kPerl)) {}

std::vector<RegexMatch> PerlRegex::SearchAll(std::string_view text) const {
    std::vector<RegexMatch> matches;
    if (pattern_ == nullptr) {
        return matches;
    }
    ForEachMatch(*pattern_, text, true, [&](const PCRE2_SIZE* spans, std::size_t) {
        RegexMatch match;
        match.text = Span(text, spans, 0);
        match.offset = spans[0];
        match.groups.reserve(pattern_->groupCount);
        for (std::uint32_t g = 1; g <= pattern_->groupCount; ++g) {
            match.groups.push_back(Span(text, spans, g));
        }
        matches.push_back(std::move(match));
    });
    return matches;
}

std::string PerlRegex::ReplaceAll(std::string_view text, std::string_view replacement) const {
    if (pattern_ == nullptr) {
        return std::string(text);
    }
    return ReplaceMatches(*pattern_, text, replacement, true);
}

// ---- escaping ----

std::string EscapePattern(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() * 2);
    for (const char c : literal) {
        switch (c) {
            case '\\':
            case '^':
            case '$':
            case '.':
            case '|':
            case '?':
            case '*':
            case '+':
            case '(':
            case ')':
            case '[':
            case ']':
            case '{':
            case '}':
            case '/':
            case '-':
                out += '\\';
                out += c;
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string EscapeReplacement(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    for (const char c : literal) {
        if (c == '$') {
            out += '$';
        }
        out += c;
    }
    return out;
}

}  // namespace tallowin
