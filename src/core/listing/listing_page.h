#pragma once
// Reading a shop's search pages: how many pages there are, and the items one page lists.

#include <string>
#include <string_view>
#include <vector>

#include "listing/item_row.h"

namespace tallowin {

struct PageCountInfo {
    std::string itemCount;  // "共搜索到" figure, trimmed; may be empty
    std::string pageText;   // what follows the "/" of the page information, as written
    int pages = 0;          // pageText read as a number; 0 when it names no page
};
PageCountInfo ReadPageCount(std::string_view firstPage);

// One row per listed item with a non-empty item number, in page order. Prices are paired with items by
// position only; an item past the last price gets an empty price.
std::vector<ItemRow> ExtractListingRows(std::string_view page, std::string_view taobaoItemHost);

// The part of a page the item patterns look at: cut before the first "到第", then from the first "排序".
std::string_view ListingBody(std::string_view page);

}  // namespace tallowin
