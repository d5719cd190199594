#pragma once
// One SKU of an item as a record's SKU field gives it, for the re-check's comparison and the library alike.

#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

struct SkuValue {
    // The SKU's sale properties in the record's order, "pid:vid" pairs joined by ";"; once named (NamedSkus), each
    // pair's value is its shown name where the record names it (propAlias, custom values): "1627207:28320;20509:L".
    std::string properties;
    std::string price;
    std::string stock;
    bool operator==(const SkuValue&) const = default;
};

// The entries of a skuProps field as the collector writes it ("price:stock::pid:vid;pid:vid;" each).
std::vector<SkuValue> SkusOf(std::string_view skuProps);

// The SKUs with each pair's value replaced by the shown name an alias entry ("pid:vid:name;") gives it.
std::vector<SkuValue> NamedSkus(std::vector<SkuValue> skus, std::string_view aliases);

}  // namespace tallowin
