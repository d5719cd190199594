#pragma once
// The SKU map patterns of the item page and the per-SKU patterns run over the dynamic data.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "web/http.h"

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
// is found with the page's other keys in one pass over the text (a multi-key automaton), so the cost grows with
// the text and the keys, never with their product; the suffix is then tried anchored at each place in text order,
// which gives the pattern's first match. Any other key goes through the pattern engine, escaped.
class SkuKeyScanner {
public:
    // `keys` are the keys that will be asked for; others are found by a scan of their own when asked.
    // `cancel` ends the pass early (the places found so far stand).
    SkuKeyScanner(std::string_view text, const std::vector<std::string_view>& keys, const CancelHook& cancel = {});
    std::string FirstGroupAfterKey(std::string_view key, std::string_view suffix) const;

private:
    const std::vector<std::size_t>& Places(std::string_view key) const;

    std::string_view text_;
    // Where each plain key stands in the text, in text order; one thread only.
    mutable std::unordered_map<std::string, std::vector<std::size_t>> places_;
};

// Group 1 of the first match of EscapePattern(key) + suffix in `text` (letter case ignored, "." stopping at a
// line feed); "" when there is none.
std::string FirstGroupAfterKey(std::string_view text, std::string_view key, std::string_view suffix);

}  // namespace tallowin
