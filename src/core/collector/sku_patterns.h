#pragma once
// The SKU map patterns of the item page and the per-SKU patterns run over the dynamic data.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallowin {

// Group texts of every match of an item page's SKU map, in page order: key, price and (Tmall) stock.
struct SkuEntry {
    std::string key;
    std::string price;
    std::string stock;
};

inline constexpr std::string_view kTmallSkuPattern =
    R"re(";(.[^"]*?);":{.*?"price":"(.*?)","priceCent":.*?,"skuId":.*?,"stock":(.*?)})re";
inline constexpr std::string_view kTaobaoSkuPattern1 =
    R"re(";(.*?);":\s*?{\s*?"skuId" : ".*?",\s*?"oversold":\s*?"false"\s*?,\s*?"price" : "(.*?)",\s*?"stock" :\s*?".*?"\s*?\s*?})re";
inline constexpr std::string_view kTaobaoSkuPattern2 = R"re(";(.*?);":.*?"price":"(.*?)".*?skuId":)re";
// Follow the SKU key in the patterns over the dynamic data.
inline constexpr std::string_view kDiscountPriceSuffix = R"re(.[^}]*?"price":"(.[^}]*?)")re";
inline constexpr std::string_view kSkuStockSuffix = R"re(;":{[\s\S]*?"stock"\D*(\d*?)[}"])re";

std::vector<SkuEntry> TmallSkus(std::string_view pageText);
// Form 1, or form 2 when form 1 finds nothing.
std::vector<SkuEntry> TaobaoSkus(std::string_view pageText);

// The per-SKU patterns over one text. A key made of digits, ":", ";" and "-" (every key of a well-formed page)
// can only stand inside a run of such characters, so the text's runs are indexed once and each key is looked up
// among them; the suffix is then tried anchored at each place in text order, which gives the pattern's first
// match without rescanning the text once per SKU. Any other key goes through the pattern engine, escaped.
class SkuKeyScanner {
public:
    explicit SkuKeyScanner(std::string_view text);
    std::string FirstGroupAfterKey(std::string_view key, std::string_view suffix) const;

private:
    const std::vector<std::size_t>& Places(std::string_view key) const;

    std::string_view text_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> runs_;  // run text -> its offsets, in order
    // Where each key looked up so far stands (stock and price are asked for the same keys); one thread only.
    mutable std::unordered_map<std::string, std::vector<std::size_t>> places_;
};

// Group 1 of the first match of EscapePattern(key) + suffix in `text` (letter case ignored, "." stopping at a
// line feed); "" when there is none.
std::string FirstGroupAfterKey(std::string_view text, std::string_view key, std::string_view suffix);

}  // namespace tallowin
