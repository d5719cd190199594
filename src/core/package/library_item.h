#pragma once
// What the copied-items library keeps of an item, and how a record line gives it: the mapping sits beside the
// record layout it reads.

#include <string>
#include <string_view>
#include <vector>

#include "package/sku_value.h"

namespace tallowin {

struct LibraryItem {
    std::string itemNumber;
    std::string shop;  // the seller id, or the shop name, when the page gave one
    std::string address;
    std::string title;
    std::string price;
    std::string stock;
    std::string category;
    std::string mainPicture;  // the address of the first main picture
    std::string packagePath;
    std::vector<SkuValue> skus;  // named (NamedSkus)
    long long copiedAt = 0;      // seconds since 1970, UTC
};

// The values the library keeps from one record line: as the workers build it (quoted fields between "|*|" marks)
// or as a package file holds it (CSV), in layout 4 or 5. Item number, title, price, stock, category and SKUs come
// from the record; shop, address, main picture, package path and time are the caller's. An unreadable line gives
// an item with an empty item number.
LibraryItem LibraryItemFromRecord(std::string_view record, int packageLayout);

// The SKUs of a record's SKU field ("price:stock:outer:pid:vid;pid:vid;...") named by its alias fields
// ("pid:vid:name;" entries).
std::vector<SkuValue> LibrarySkusFrom(std::string_view skuProps, std::string_view aliases);

}  // namespace tallowin
