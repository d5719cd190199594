#pragma once
// Two pattern facilities over UTF-8 text, both on PCRE2.
//
// RegexObject / RegexObjectEx: the ECMAScript-like facility. "." stops at a line feed, "^"/"$" work per line
// when multi-line, letter case folded when asked. Match and group numbers start at 1.
//
// PerlRegex: the second facility: letter case ignored, "." also matches line breaks; finds every
// non-overlapping match with its groups; replaces every match.
//
// A pattern the engine rejects gives 0 matches and empty texts, never a crash.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

struct CompiledPattern;  // PCRE2 code and match data; shared between copies

struct RegexMatch {
    std::string text;
    std::size_t offset = 0;           // byte offset of the match in the searched text
    std::vector<std::string> groups;  // group 1 first; an unmatched group is ""
};

class RegexObject {
public:
    // Never fails here; returns false only when no engine could be made (kept for the callers' contract).
    bool Create(std::string_view pattern, bool ignoreCase = true, bool multiLine = true, bool global = true);
    std::string GetPattern() const;
    // Every match (or the first, when not global) replaced; "$1".."$99", "$&", "$`", "$'" in `replacement` name
    // groups, the match and the text before or after it; "$$" is one "$"; any other "$" stays as it is.
    std::string Replace(std::string_view text, std::string_view replacement) const;
    int Execute(std::string_view text);
    int MatchCount() const;
    std::string MatchText(int i) const;
    std::string SubMatchText(int i, int j) const;
    int SubMatchCount() const;

private:
    friend class RegexObjectEx;
    // Group j of match i (j = 0: the whole match) and, when asked, its byte offset in the searched text.
    std::string SpanText(int i, int j, std::size_t* offset) const;

    std::shared_ptr<const CompiledPattern> pattern_;  // null before Create and for a rejected pattern
    std::string patternText_;
    bool global_ = true;
    std::string subject_;          // the stretch of the last Execute's text its matches cover (all of it for Ex)
    std::size_t subjectBase_ = 0;  // where subject_ starts in that text
    bool keepWholeSubject_ = false;
    std::vector<std::size_t> spans_;  // start/end pairs per match: the match, then each group
    int matchCount_ = 0;
};

class RegexObjectEx {
public:
    // Compiles and searches at once, keeping a copy of the text; false when the pattern is rejected.
    bool Search(std::string_view pattern, std::string_view text, bool caseSensitive = false, bool multiLine = true,
                bool global = true);
    std::string GetPattern() const;
    std::string Replace(std::string_view replacement) const;  // over the kept text, which stays as it is
    int MatchCount() const;
    std::string MatchText(int i, std::size_t* offset = nullptr) const;
    std::string SubMatchText(int i, int j, std::size_t* offset = nullptr) const;
    int SubMatchCount() const;

private:
    RegexObject object_;  // keeps the searched text
};

class PerlRegex {
public:
    PerlRegex() = default;
    explicit PerlRegex(std::string_view pattern);
    bool ok() const { return pattern_ != nullptr; }
    std::vector<RegexMatch> SearchAll(std::string_view text) const;
    std::string ReplaceAll(std::string_view text, std::string_view replacement) const;

private:
    std::shared_ptr<const CompiledPattern> pattern_;
};

// Searches of this thread that a step budget (or another matching error) ended early, so that their results
// may be short. Whoever cares resets it before its work and reads it after.
struct RegexBudgetTally {
    int exhausted = 0;
    std::string lastPattern;  // the last such search's pattern
};
RegexBudgetTally& ThisThreadRegexBudget();

// Literal text escaped so that it matches itself inside a pattern of either facility.
std::string EscapePattern(std::string_view literal);

// Literal text made safe as a replacement of either facility ("$" doubled), so that it is inserted as it is.
std::string EscapeReplacement(std::string_view literal);

}  // namespace tallowin
