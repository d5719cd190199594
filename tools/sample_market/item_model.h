#pragma once
// What the sample market knows of one made-up item, derived from its number alone, so that the item page,
// the dynamic-data and mobile services, the category schema and the pictures all tell the same story.
// Each page part is written by the route module that serves its service:
//   DetailMarkup     (detail_markup.cpp)      category, SKU map, prices, stock, location markers
//   SaleValueMarkup  (sale_markup.cpp)        the <li data-value> sale values, with swatch pictures
//   PictureMarkup    (picture_markup.cpp)     main pictures and the description address

#include <string>
#include <vector>

#include "market.h"

namespace market {

enum class SaleValueKind {
    Standard,  // the category knows the value under the name the page shows
    Alias,     // the category knows the value under another name
    Custom     // the category does not know the value
};

struct MarketSaleValue {
    std::string pid;
    std::string vid;
    std::string name;  // as the page shows it
    SaleValueKind kind = SaleValueKind::Standard;
    std::string picturePath;  // "/pictures/..." on the market; empty: no swatch
};

struct MarketItem {
    std::string number;
    bool tmall = false;
    std::string title;                        // UTF-8, as a shop owner reads it
    std::string cid;                          // the leaf category
    std::vector<MarketSaleValue> saleValues;  // page order: colours (pid 1627207), then sizes (pid 20509)
};

MarketItem MarketItemModel(const std::string& itemNumber);
// Every standard sale value the model's categories know (colours, then sizes), under their standard names.
std::vector<MarketSaleValue> MarketStandardSaleValues();

// Page parts, each "" until its service exists. `tmall` picks the markup form of the page they go into.
std::string DetailMarkup(const MarketItem& item, const MarketState& state);
std::string SaleValueMarkup(const MarketItem& item, const MarketState& state);
std::string PictureMarkup(const MarketItem& item, const MarketState& state);

}  // namespace market
