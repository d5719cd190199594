#pragma once
// What the sample market knows of one made-up item, derived from its number alone, so that the item page,
// the dynamic-data and mobile services, the category schema and the pictures all tell the same story.
// Each page part is written by the route module that serves its service:
//   DetailMarkup     (detail_markup.cpp)      category, SKU map, prices, stock, location markers
//   SaleValueMarkup  (sale_markup.cpp)        the <li data-value> sale values, with swatch pictures
//   PictureMarkup    (picture_markup.cpp)     main pictures and the description address

#include <cstdint>
#include <string>
#include <utility>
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

    // Prices, stock, location and properties (detail_markup.cpp, detail_routes.cpp).
    std::string price;        // the page's price
    std::string mobilePrice;  // the mobile detail's discounted price: "88.00" or a range "88.00-120.00"
    int quantity = 0;         // the item's stock
    std::string region;       // 浙江杭州, 黑龙江哈尔滨, 上海, ...
    int skuForm = 1;          // Taobao SKU map form 1 or 2
    bool wholeSibUrl = true;  // Taobao: the sib address under its own name, else the bare address only
    int quantityForm = 0;     // Taobao: 0 "stock" with 8 blanks, 1 with 36 blanks, 2 "sellableQuantity"
    bool sendCity = true;     // Taobao: location as \u-escaped sendCity, else as location:'...'
    std::string certificate;  // CCC code; empty: none
    std::vector<std::pair<std::string, std::string>> props;  // name, value as the mobile detail writes them
    int stockShift = 0;  // added to every SKU's stock (the changed mode's stock change)
    // The dynamic data in the marketplace's current shape: each SKU key under "originalPrice", "dynStock"."sku" and
    // "promotion"."promoData" in turn, one SKU without a promotion; else the older shape of one entry per section.
    bool currentSib = false;
};

// One sale-property combination of an item.
struct MarketSku {
    std::string key;  // pid:vid pairs joined by ";"
    std::string price;
    std::string discountPrice;  // what the discount option collects: the promotion price, or `price` without one
    bool promoted = true;       // the current-shape answer lists a promotion for the SKU
    int stock = 0;
};

// Every colour with every size, in page order. Tmall writes a custom value's pair with a negative pid.
std::vector<MarketSku> MarketSkus(const MarketItem& item);

// The dynamic-data service's answer (Taobao sib, or the Tmall variant asked with its modules list) and the
// mobile detail service's answer.
std::string DynamicDataAnswer(const MarketItem& item, bool tmallModules);
std::string MobileDetailAnswer(const MarketItem& item);
// A SKU map block of the item's page (Tmall or Taobao form), for pages and benchmarks.
std::string SkuMapMarkup(const MarketItem& item);

MarketItem MarketItemModel(const std::string& itemNumber);
// The item as the market serves it now: the model with the changed mode's change, if any (MarketState::ChangeOf).
MarketItem MarketItemModel(const std::string& itemNumber, const MarketState& state);
// The title the item's pages and answers carry now: "" for an item whose change is NoTitle.
std::string MarketServedTitle(const std::string& itemNumber, const MarketState& state);

// A stable hash (FNV-1a) that every made-up property of an item is drawn from.
std::uint64_t MarketMix(const std::string& text);
// Every standard sale value the model's categories know (colours, then sizes), under their standard names.
std::vector<MarketSaleValue> MarketStandardSaleValues();

// Page parts, each "" until its service exists. `tmall` picks the markup form of the page they go into.
std::string DetailMarkup(const MarketItem& item, const MarketState& state);
std::string SaleValueMarkup(const MarketItem& item, const MarketState& state);
std::string PictureMarkup(const MarketItem& item, const MarketState& state);

}  // namespace market
