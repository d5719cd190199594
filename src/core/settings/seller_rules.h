#pragma once
// The seller's rules: price mark-up and rounding, title rewriting. Kept in options.ini section [RULES] (GBK like
// the rest of the file); a missing section or key means that rule is off, so a file without the section changes
// nothing in the package.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowin {

inline constexpr std::string_view kRulesSection = "RULES";

// The rules as the file and the settings tab hold them: one text per key.
struct SellerRulesText {
    std::string priceMultiplier;  // price_multiplier: decimal, empty = none
    std::string priceAdd;         // price_add: decimal, may be negative, empty = 0
    std::string priceRound;       // price_round: "none", "0.1", "1", ".90" or ".99"; empty = none
    std::string titleReplace;     // title_replace: entries joined by "||", each "old=new" or "old"
    std::string titlePrefix;      // title_prefix
    std::string titleSuffix;      // title_suffix
    bool titleCut = false;        // title_cut: "1" on, anything else off
};

enum class PriceRound { None, Tenth, Whole, Ninety, NinetyNine };

inline constexpr int kTitleByteLimit = 60;

// The rules ready to apply. Prices are worked in whole cents; the multiplier in ten-thousandths.
struct SellerRules {
    std::optional<std::int64_t> multiplier;  // 13000 for 1.3
    std::int64_t addCents = 0;
    PriceRound round = PriceRound::None;
    std::vector<std::pair<std::string, std::string>> replacements;  // old, new ("" removes)
    std::string prefix;
    std::string suffix;
    bool cut = false;

    bool PriceRulesOn() const { return multiplier.has_value() || addCents != 0 || round != PriceRound::None; }
    bool TitleRulesOn() const { return !replacements.empty() || !prefix.empty() || !suffix.empty() || cut; }
    bool AnyOn() const { return PriceRulesOn() || TitleRulesOn(); }
};

// The texts of price_round, in the order the settings tab lists them.
inline constexpr std::string_view kPriceRoundTexts[] = {"none", "0.1", "1", ".90", ".99"};

// Decimal text ("39", "39.5", "-2.00") as an integer in units of 10^-decimals: at most `maxWholeDigits` digits
// before the point and `decimals` after it, a sign only when allowed; nullopt for anything else. `hadPoint` tells
// whether the text had a decimal point.
std::optional<std::int64_t> ParseScaledDecimal(std::string_view text, int decimals, int maxWholeDigits, bool allowSign,
                                               bool* hadPoint = nullptr);

// The entries of a title_replace text ("||"-separated); blank entries are dropped.
std::vector<std::string> TitleReplaceEntries(std::string_view titleReplace);

// Reads the texts into rules. Every entry that is not valid is named in the result (key, value and why) and
// left off in `rules`; an empty result means every entry was taken.
std::vector<std::string> ParseSellerRules(const SellerRulesText& text, SellerRules* rules);

// The [RULES] section of the options file; missing keys read as off.
SellerRulesText LoadSellerRulesText(const std::string& optionsFilePath);

// The rules a run uses: the file's section parsed, invalid entries off and named in `problems`.
SellerRules LoadSellerRules(const std::string& optionsFilePath, std::vector<std::string>* problems = nullptr);

// Writes every key of the section in one write of the whole file. Refuses (false, nothing written, `error`
// naming the invalid entries) when any entry is invalid; false with the reason when the write failed.
bool SaveSellerRules(const std::string& optionsFilePath, const SellerRulesText& text, std::string* error);

// One log line body (without time stamp and line end) naming the rules that are on.
std::string DescribeSellerRules(const SellerRules& rules);

}  // namespace tallowin
