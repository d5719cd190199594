/*
 * Converts the [RULES] texts of the options file into SellerRules and back. LoadSellerRulesText
 * reads the raw strings. ParseRules checks each one, turning prices into fixed-point integers
 * (multiplier in ten-thousandths, add in cents); every bad entry yields one readable problem and
 * stays off. ProblemNamer decides whether a problem also names the file key: LoadSellerRules uses
 * the keyed form, and ParseSellerRules the plain one for texts not read from the file.
 * SaveSellerRules validates first and only then rewrites the whole file, quoting values the reader
 * would alter. DescribeSellerRules turns parsed rules back into a log line.
 */
#include "settings/seller_rules.h"

#include <filesystem>
#include <system_error>

#include "file_write.h"
#include "platform.h"
#include "settings/ini_file.h"
#include "web/codepage.h"
#include "web/text.h"

namespace tallowin {

namespace {

// Key names inside [RULES], shared by loading and saving.
constexpr std::string_view kMultiplierKey = "price_multiplier";
constexpr std::string_view kAddKey = "price_add";
constexpr std::string_view kRoundKey = "price_round";
constexpr std::string_view kReplaceKey = "title_replace";
constexpr std::string_view kPrefixKey = "title_prefix";
constexpr std::string_view kSuffixKey = "title_suffix";
constexpr std::string_view kCutKey = "title_cut";

constexpr std::string_view kReplaceSeparator = "||";

// The labels of the settings tab, as the seller sees the rules.
constexpr std::string_view kMultiplierLabel = "价格倍数";
constexpr std::string_view kAddLabel = "再加";
constexpr std::string_view kRoundLabel = "向上取整";
constexpr std::string_view kReplaceLabel = "标题删除/替换";
constexpr std::string_view kPrefixLabel = "标题前缀";
constexpr std::string_view kSuffixLabel = "标题后缀";

// A problem names the setting by its label; one read from the file also names its key there, for whoever edits it.
struct ProblemNamer {
    bool withKey = false;
    std::string operator()(std::string_view key, std::string_view label, std::string_view value,
                           std::string_view why) const {
        std::string text(label);
        if (withKey)
            text += "（options.ini [RULES] " + std::string(key) + "）";
        return text + "“" + std::string(value) + "”" + std::string(why);
    }
};

// Declared here because ParseSellerRules, defined before the second anonymous namespace, calls it.
std::vector<std::string> ParseRules(const SellerRulesText& text, SellerRules* rules, ProblemNamer Named);

// The INI reader trims blanks around a value and drops one pair of enclosing quotes; a value that would lose
// something that way is written inside quotes.
std::string IniValue(const std::string& value) {
    if (value.empty())
        return value;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const bool quotedLook =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (blank(value.front()) || blank(value.back()) || quotedLook)
        return "\"" + value + "\"";
    return value;
}

}  // namespace

std::optional<std::int64_t> ParseScaledDecimal(std::string_view text, int decimals, int maxWholeDigits, bool allowSign,
                                               bool* hadPoint) {
    bool negative = false;
    // The sign is stripped before the digit checks, so "+" alone leaves an empty whole part and is
    // rejected.
    if (allowSign && !text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        for (const char c : part) {
            if (c < '0' || c > '9')
                return false;
        }
        return true;
    };
    // Worked rejections: ".5" (empty whole part) and "12345" with maxWholeDigits 4. The digit cap
    // also bounds the result; 9 whole digits plus 2 decimals stays far inside int64.
    if (whole.empty() || static_cast<int>(whole.size()) > maxWholeDigits || !digits(whole))
        return std::nullopt;
    // A point must be followed by 1..decimals digits, so "1." and "1.234" with decimals 2 are both
    // rejected.
    if (point != std::string_view::npos &&
        (fraction.empty() || static_cast<int>(fraction.size()) > decimals || !digits(fraction)))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : whole)
        value = value * 10 + (c - '0');
    // Missing fraction digits are padded with zeros. With decimals 2: "39.5" gives 3950, "39"
    // gives 3900 and "-2.00" gives -200.
    for (int i = 0; i < decimals; ++i)
        value = value * 10 + (i < static_cast<int>(fraction.size()) ? fraction[static_cast<std::size_t>(i)] - '0' : 0);
    // hadPoint is written only on success; a rejected text leaves it untouched.
    if (hadPoint)
        *hadPoint = point != std::string_view::npos;
    return negative ? -value : value;
}

// Only entries made entirely of spaces, tabs or line breaks are dropped. The kept entries are not
// trimmed.
std::vector<std::string> TitleReplaceEntries(std::string_view titleReplace) {
    std::vector<std::string> entries;
    for (std::string& entry : SplitText(titleReplace, kReplaceSeparator)) {
        if (entry.find_first_not_of(" \t\r\n") != std::string::npos)
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> ParseSellerRules(const SellerRulesText& text, SellerRules* rules) {
    return ParseRules(text, rules, ProblemNamer{});
}

namespace {

std::vector<std::string> ParseRules(const SellerRulesText& text, SellerRules* rules, ProblemNamer Named) {
    std::vector<std::string> problems;
    // Starts from default rules, so any rejected entry simply stays off.
    SellerRules parsed;

    if (!text.priceMultiplier.empty()) {
        // Four decimals, under 10000: "1.3" gives 13000. "0" parses but fails the positive check;
        // "10000" fails the digit limit.
        const std::optional<std::int64_t> multiplier = ParseScaledDecimal(text.priceMultiplier, 4, 4, false);
        if (multiplier && *multiplier > 0) {
            parsed.multiplier = multiplier;
        } else {
            problems.push_back(
                Named(kMultiplierKey, kMultiplierLabel, text.priceMultiplier, "不是正数（最多4位小数，小于10000）"));
        }
    }
    if (!text.priceAdd.empty()) {
        // Cents, sign allowed: "-2.5" gives -250.
        const std::optional<std::int64_t> add = ParseScaledDecimal(text.priceAdd, 2, 9, true);
        if (add) {
            parsed.addCents = *add;
        } else {
            problems.push_back(Named(kAddKey, kAddLabel, text.priceAdd, "不是金额（最多2位小数）"));
        }
    }
    if (!text.priceRound.empty()) {
        // kRounds must stay index-parallel to kPriceRoundTexts, because a match at index i picks
        // kRounds[i].
        constexpr PriceRound kRounds[] = {PriceRound::None, PriceRound::Tenth, PriceRound::Whole, PriceRound::Ninety,
                                          PriceRound::NinetyNine};
        bool known = false;
        for (std::size_t i = 0; i < std::size(kPriceRoundTexts); ++i) {
            if (text.priceRound == kPriceRoundTexts[i]) {
                parsed.round = kRounds[i];
                known = true;
            }
        }
        if (!known)
            problems.push_back(Named(kRoundKey, kRoundLabel, text.priceRound, "不是 none、0.1、1、.90、.99 之一"));
    }

    std::vector<std::pair<std::string, std::string>> replacements;
    // The replacement list is all-or-nothing: one entry with an empty old word discards the whole
    // list, but every such entry is still named.
    bool replaceValid = true;
    for (const std::string& entry : TitleReplaceEntries(text.titleReplace)) {
        // The split is at the first '='. "a=b=c" gives ("a","b=c"), "a" gives ("a",""), and "=b"
        // is rejected.
        const std::size_t equals = entry.find('=');
        std::string from = entry.substr(0, equals);
        if (from.empty()) {
            problems.push_back(Named(kReplaceKey, kReplaceLabel, entry, "没有要替换的词"));
            replaceValid = false;
            continue;
        }
        replacements.emplace_back(std::move(from), equals == std::string::npos ? "" : entry.substr(equals + 1));
    }
    if (replaceValid)
        parsed.replacements = std::move(replacements);

    // The file is GBK: text it cannot hold would come back as "?".
    const std::pair<std::string_view, const std::string*> texts[] = {
        {kReplaceKey, &text.titleReplace}, {kPrefixKey, &text.titlePrefix}, {kSuffixKey, &text.titleSuffix}};
    // A title_replace text that cannot be stored in GBK clears the replacements. The prefix and
    // suffix are each taken only if they fit on their own.
    bool gbk = true;
    for (const auto& [key, value] : texts) {
        if (!FitsGbk(*value)) {
            problems.push_back(Named(key,
                                     key == kPrefixKey   ? kPrefixLabel
                                     : key == kSuffixKey ? kSuffixLabel
                                                         : kReplaceLabel,
                                     *value, "含有GBK无法保存的字符"));
            gbk = false;
        }
    }
    if (!gbk)
        parsed.replacements.clear();
    if (FitsGbk(text.titlePrefix))
        parsed.prefix = text.titlePrefix;
    if (FitsGbk(text.titleSuffix))
        parsed.suffix = text.titleSuffix;
    // The cut flag has no text to validate, so it is always taken.
    parsed.cut = text.titleCut;

    // With rules null, the call only validates; SaveSellerRules relies on this.
    if (rules)
        *rules = std::move(parsed);
    return problems;
}

}  // namespace

SellerRulesText LoadSellerRulesText(const std::string& optionsFilePath) {
    const IniDocument file = ReadIniFile(optionsFilePath);
    SellerRulesText text;
    text.priceMultiplier = file.Get(kRulesSection, kMultiplierKey);
    text.priceAdd = file.Get(kRulesSection, kAddKey);
    text.priceRound = file.Get(kRulesSection, kRoundKey);
    text.titleReplace = file.Get(kRulesSection, kReplaceKey);
    text.titlePrefix = file.Get(kRulesSection, kPrefixKey);
    text.titleSuffix = file.Get(kRulesSection, kSuffixKey);
    // Only an exact "1" turns cutting on. Other keys come back as read, so a missing key gives an
    // empty, off rule.
    text.titleCut = file.Get(kRulesSection, kCutKey) == "1";
    return text;
}

SellerRules LoadSellerRules(const std::string& optionsFilePath, std::vector<std::string>* problems) {
    SellerRules rules;
    std::vector<std::string> found = ParseRules(LoadSellerRulesText(optionsFilePath), &rules, ProblemNamer{true});
    if (problems)
        *problems = std::move(found);
    return rules;
}

bool SaveSellerRules(const std::string& optionsFilePath, const SellerRulesText& text, std::string* error) {
    // Validation runs before any file access, so invalid input never touches the file. The
    // problems are joined into one message.
    const std::vector<std::string> problems = ParseSellerRules(text, nullptr);
    if (!problems.empty()) {
        if (error) {
            *error = "卖家规则没有保存，请改正：";
            for (std::size_t i = 0; i < problems.size(); ++i)
                *error += (i == 0 ? "" : "；") + problems[i];
        }
        return false;
    }
    bool readable = false;
    IniDocument file = ReadIniFile(optionsFilePath, &readable);
    std::error_code status;
    // An existing file that cannot be read is refused rather than replaced by one holding only
    // [RULES]. A missing file starts from an empty document.
    if (!readable && std::filesystem::exists(FilePath(optionsFilePath), status)) {
        if (error)
            *error = "无法读取 " + optionsFilePath;
        return false;
    }
    // Free texts go through IniValue. price_round is written as is, with empty written as "none".
    // title_cut is written as "1" or "0".
    file.Set(kRulesSection, kMultiplierKey, IniValue(text.priceMultiplier));
    file.Set(kRulesSection, kAddKey, IniValue(text.priceAdd));
    file.Set(kRulesSection, kRoundKey, text.priceRound.empty() ? "none" : text.priceRound);
    file.Set(kRulesSection, kReplaceKey, IniValue(text.titleReplace));
    file.Set(kRulesSection, kPrefixKey, IniValue(text.titlePrefix));
    file.Set(kRulesSection, kSuffixKey, IniValue(text.titleSuffix));
    file.Set(kRulesSection, kCutKey, text.titleCut ? "1" : "0");
    // The whole document read above, other sections included, is converted to GBK and written in a
    // single call.
    return WriteFileAtomically(optionsFilePath, Utf8ToGbk(file.Text()), error);
}

std::string DescribeSellerRules(const SellerRules& rules) {
    if (!rules.AnyOn())
        return "卖家规则：未启用";
    std::string text = "卖家规则：";
    if (rules.PriceRulesOn()) {
        text += "价格";
        if (rules.multiplier) {
            // Worked case: 13000 gives whole 1; 10000+3000 gives "13000", cut to "3000", then
            // trailing zeros are trimmed to "3", so "1.3". 20000 trims to an empty fraction and
            // shows "2".
            const std::int64_t whole = *rules.multiplier / 10000;
            std::string fraction = std::to_string(10000 + *rules.multiplier % 10000).substr(1);
            while (!fraction.empty() && fraction.back() == '0')
                fraction.pop_back();
            text += " 乘以" + std::to_string(whole) + (fraction.empty() ? "" : "." + fraction);
        }
        if (rules.addCents != 0) {
            // The sign is handled in the word, and the amount is built from the absolute cents:
            // -250 becomes 减2.50, and 5 becomes 加0.05 because 100+5 keeps the leading zero.
            const std::int64_t cents = rules.addCents < 0 ? -rules.addCents : rules.addCents;
            const std::string amount = std::to_string(cents / 100) + "." + std::to_string(100 + cents % 100).substr(1);
            text += (rules.addCents < 0 ? " 减" : " 加") + amount;
        }
        switch (rules.round) {
            case PriceRound::None:
                break;
            case PriceRound::Tenth:
                text += " 向上取整到0.1元";
                break;
            case PriceRound::Whole:
                text += " 向上取整到1元";
                break;
            case PriceRound::Ninety:
                text += " 向上取整到.90";
                break;
            case PriceRound::NinetyNine:
                text += " 向上取整到.99";
                break;
        }
        text += "；";
    }
    if (rules.TitleRulesOn()) {
        text += "标题";
        if (!rules.replacements.empty())
            text += " 替换/删除" + std::to_string(rules.replacements.size()) + "条";
        if (!rules.prefix.empty())
            text += " 前缀“" + rules.prefix + "”";
        if (!rules.suffix.empty())
            text += " 后缀“" + rules.suffix + "”";
        if (rules.cut)
            text += " 截断到" + std::to_string(kTitleByteLimit) + "字节";
        text += "；";
    }
    return text;
}

}  // namespace tallowin
