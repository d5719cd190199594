/*
 * Rewrites an item's price, the prices inside its skuProps and its title by the seller's rules,
 * handling money as whole cents in 64-bit integers. ApplySellerRules runs the three in turn on one
 * item. The price functions hand back their input text unchanged whenever a step cannot be carried
 * out, and the title function reports whether it had to cut.
 */
#include "package/seller_rewrite.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "web/text.h"

namespace tallowin {

namespace {

// Prices up to a billion yuan; a longer number is not a price we rewrite.
constexpr int kPriceWholeDigits = 10;

// Rounds positive cents up to a multiple of `step`: 1234 with step 10 gives (1243 / 10) * 10 =
// 1240.
std::int64_t RoundUpTo(std::int64_t cents, std::int64_t step) {
    return (cents + step - 1) / step * step;
}

// Keeps the whole yuan and sets the cents to `ending`, moving up one yuan if that fell below the
// price: 1234 with 90 gives 1290, and 1295 gives 1390.
std::int64_t RoundUpToEnding(std::int64_t cents, std::int64_t ending) {
    std::int64_t result = cents / 100 * 100 + ending;
    if (result < cents)
        result += 100;
    return result;
}

// Adding 100 before dropping the first digit pads the cents to two digits: 1305 gives "13.05".
// Without decimals, 1300 gives "13" but 1290 still gives "12.90".
std::string CentsText(std::int64_t cents, bool withDecimals) {
    const std::string whole = std::to_string(cents / 100);
    if (!withDecimals && cents % 100 == 0)
        return whole;
    return whole + "." + std::to_string(100 + cents % 100).substr(1);
}

std::string CollapseBlankRuns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out += c;
    }
    return out;
}

std::string TrimTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

std::string ApplyPriceRules(const SellerRules& rules, std::string_view price) {
    if (!rules.PriceRulesOn())
        return std::string(price);
    bool hadPoint = false;
    const std::optional<std::int64_t> source = ParseScaledDecimal(price, 2, kPriceWholeDigits, false, &hadPoint);
    if (!source)
        return std::string(price);

    std::int64_t cents = *source;
    // The multiplier counts ten-thousandths: 1000 cents times 12000, plus 5000 for the half-up
    // rounding, divided by 10000 gives 1200. The guard returns the original text when the product
    // would overflow.
    if (rules.multiplier) {
        const std::int64_t multiplier = *rules.multiplier;
        if (cents > (std::numeric_limits<std::int64_t>::max() - 5000) / multiplier)
            return std::string(price);
        cents = (cents * multiplier + 5000) / 10000;
    }
    cents += rules.addCents;
    // A negative addition can bring the price to zero or below; the original text is kept then.
    if (cents < 1)
        return std::string(price);
    switch (rules.round) {
        case PriceRound::None:
            break;
        case PriceRound::Tenth:
            cents = RoundUpTo(cents, 10);
            break;
        case PriceRound::Whole:
            cents = RoundUpTo(cents, 100);
            break;
        case PriceRound::Ninety:
            cents = RoundUpToEnding(cents, 90);
            break;
        case PriceRound::NinetyNine:
            cents = RoundUpToEnding(cents, 99);
            break;
    }
    return CentsText(cents, hadPoint);
}

std::string ApplySkuPriceRules(const SellerRules& rules, std::string_view skuProps) {
    if (!rules.PriceRulesOn())
        return std::string(skuProps);
    // The key of an entry holds ";" itself (pid:vid pairs), so an entry is recognised by the "::" after its
    // quantity: a ";"-separated piece that holds "::" starts an entry, and its text before the first ":" is the
    // price.
    std::string out;
    out.reserve(skuProps.size() + 16);
    std::size_t at = 0;
    // The `<=` bound and the break at the end let an empty text or a trailing ";" pass through
    // once, so every separator is kept: in "10:5::1:2;3:4" only "10" changes.
    while (at <= skuProps.size()) {
        std::size_t end = skuProps.find(';', at);
        if (end == std::string_view::npos)
            end = skuProps.size();
        const std::string_view piece = skuProps.substr(at, end - at);
        if (piece.find("::") != std::string_view::npos) {
            const std::size_t colon = piece.find(':');
            out += ApplyPriceRules(rules, piece.substr(0, colon));
            // Everything from the first ":" on, quantity and key, is copied as it was.
            out += piece.substr(colon);
        } else {
            out += piece;
        }
        if (end == skuProps.size())
            break;
        out += ';';
        at = end + 1;
    }
    return out;
}

std::string ApplyTitleRules(const SellerRules& rules, std::string_view title, bool* wasCut) {
    if (wasCut)
        *wasCut = false;
    std::string text(title);
    // Each replacement runs on the result of the one before, so a later rule can match text that
    // an earlier rule produced.
    if (!rules.replacements.empty()) {
        for (const auto& [from, to] : rules.replacements)
            text = ReplaceAll(text, from, to);
        // A removed word leaves its blanks behind.
        if (text != title)
            text = Trim(CollapseBlankRuns(text));
    }
    // An empty title stays empty, even when a prefix or suffix is set.
    if (text.empty())
        return text;

    std::string whole = rules.prefix + text + rules.suffix;
    if (!rules.cut || TextByteLength(whole) <= kTitleByteLimit)
        return whole;
    if (wasCut)
        *wasCut = true;
    // This is the room left for the title between the prefix and suffix. When there is no room, or
    // the cut title is nothing but blanks, the whole string is cut from its end instead, which can
    // shorten the suffix.
    const int room = kTitleByteLimit - TextByteLength(rules.prefix) - TextByteLength(rules.suffix);
    if (room > 0) {
        const std::string body = TrimTrailingBlanks(CutToGbkBytes(text, room));
        if (!body.empty())
            return rules.prefix + body + rules.suffix;
    }
    return CutToGbkBytes(whole, kTitleByteLimit);
}

// Changes the item in place; of the three rewrites, only the title's cut is reported.
bool ApplySellerRules(const SellerRules& rules, ItemData& item) {
    item.price = ApplyPriceRules(rules, item.price);
    item.skuProps = ApplySkuPriceRules(rules, item.skuProps);
    bool cut = false;
    item.title = ApplyTitleRules(rules, item.title, &cut);
    return cut;
}

}  // namespace tallowin
