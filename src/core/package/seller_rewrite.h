#pragma once
// The seller's rules applied to an item's values just before its record is assembled. Pure functions: no state,
// no logging; the worker logs what they report.

#include <string>
#include <string_view>

#include "package/item_record.h"
#include "settings/seller_rules.h"

namespace tallowin {

// The price after multiplier, addition and rounding. The product is rounded half up to the cent, the amount is
// added, then the rounding goes up to the next price point at or above. A price that had a decimal point keeps
// two decimals; one without keeps none when the result is whole. Empty or unreadable text, a result below 0.01,
// and any price when no price rule is on, come back unchanged.
std::string ApplyPriceRules(const SellerRules& rules, std::string_view price);

// Every entry price ":" quantity "::" key ";" of a skuProps text with its price rewritten as above; quantities,
// keys and separators stay as they are.
std::string ApplySkuPriceRules(const SellerRules& rules, std::string_view skuProps);

// The title after the replacements (in list order, every occurrence, letter case significant), then the prefix
// and suffix, then the cut to kTitleByteLimit GBK bytes. "" when the replacements leave nothing (the item then
// has no record). The cut shortens the title between prefix and suffix where they leave room, never inside a
// character; `wasCut` tells whether it cut.
std::string ApplyTitleRules(const SellerRules& rules, std::string_view title, bool* wasCut = nullptr);

// All of the above on one item. True when its title was cut.
bool ApplySellerRules(const SellerRules& rules, ItemData& item);

}  // namespace tallowin
