/*
 * Derives a made-up item from its number alone. MarketMix hashes the number with a suffix, and bit
 * ranges of the hash pick the category, sale values, prices, stock and page forms. The "#model"
 * hash drives category and sale values, and the "#detail" hash drives prices and forms. The
 * two-argument MarketItemModel starts from that base and applies the state's change for the
 * number. It keeps colours before sizes, which MarketSkus relies on.
 */
#include "item_model.h"

#include <algorithm>
#include <cstdint>

#include "item_routes.h"

namespace market {
namespace {

struct ValueName {
    const char* vid;
    const char* name;
};

const ValueName kColourValues[] = {{"28320", "白色"}, {"28341", "黑色"},     {"28326", "红色"},
                                   {"28338", "蓝色"}, {"3232483", "军绿色"}, {"28332", "浅灰色"}};
const ValueName kSizeValues[] = {{"28314", "S"}, {"28315", "M"}, {"28316", "L"}, {"28317", "XL"}};
const char* const kCategories[] = {"50000671", "50010850", "50012027", "121416002", "50013228"};

}  // namespace

// 64-bit FNV-1a over the bytes; unsigned multiplication wraps modulo 2^64.
std::uint64_t MarketMix(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
}

MarketItem MarketItemModel(const std::string& itemNumber) {
    const std::uint64_t mix = MarketMix(itemNumber + "#model");
    MarketItem item;
    item.number = itemNumber;
    item.tmall = MarketItemIsTmall(itemNumber);
    item.title = MarketItemTitle(itemNumber);
    item.cid = kCategories[mix % 5];
    // Two to four colours and two to four sizes.
    const int colours = 2 + static_cast<int>((mix >> 8) % 3);
    const int sizes = 2 + static_cast<int>((mix >> 16) % 3);
    for (int n = 0; n < colours; ++n) {
        // Colours are consecutive entries of the six, wrapping around, so at most four picks never
        // repeat.
        const ValueName& value = kColourValues[(mix + static_cast<std::uint64_t>(n)) % 6];
        MarketSaleValue sale{"1627207", value.vid, value.name, SaleValueKind::Standard,
                             "/pictures/sku/" + itemNumber + "_" + value.vid + ".jpg"};
        // The second colour is always renamed and marked Alias.
        if (n == 1) {
            sale.name = std::string(value.name) + "（现货）";
            sale.kind = SaleValueKind::Alias;
        }
        item.saleValues.push_back(sale);
    }
    // One time in four, a Custom colour with a vid from -1000 to -9999 is appended after the
    // standard colours and still before the sizes.
    if ((mix >> 24) % 4 == 0) {
        item.saleValues.push_back({"1627207", "-" + std::to_string(1000 + (mix >> 32) % 9000), "定制拼色",
                                   SaleValueKind::Custom, "/pictures/sku/" + itemNumber + "_custom.jpg"});
    }
    for (int n = 0; n < sizes; ++n) {
        // Sizes are always the first `sizes` entries, starting at S.
        const ValueName& value = kSizeValues[n];
        item.saleValues.push_back({"20509", value.vid, value.name, SaleValueKind::Standard, ""});
    }
    const char* const kRegions[] = {"浙江杭州", "黑龙江哈尔滨", "上海", "内蒙古呼和浩特", "广东广州"};
    const std::uint64_t detail = MarketMix(itemNumber + "#detail");
    // The price runs from 39 to 238 with ".00". mobilePrice uses the same offset from 29, so it is
    // 10 lower. When bit 8 is set it becomes a range up to the price.
    item.price = std::to_string(39 + detail % 200) + ".00";
    item.mobilePrice = (detail >> 8) % 2 == 0 ? std::to_string(29 + detail % 200) + ".00"
                                              : std::to_string(29 + detail % 200) + ".00-" + item.price;
    // Quantity runs from 100 to 999.
    item.quantity = 100 + static_cast<int>((detail >> 12) % 900);
    item.region = kRegions[(detail >> 20) % 5];
    item.skuForm = 1 + static_cast<int>((detail >> 24) % 2);
    item.wholeSibUrl = (detail >> 26) % 2 == 0;
    item.quantityForm = static_cast<int>((detail >> 28) % 3);
    item.sendCity = (detail >> 31) % 2 == 0;
    item.currentSib = (detail >> 44) % 2 == 0;
    // One item in three gets a certificate code; one in three gets the extra food props, and half
    // of those also get a production date.
    if ((detail >> 33) % 3 == 0)
        item.certificate = "20190116061" + std::to_string(10000 + (detail >> 36) % 90000);
    item.props = {{"品牌", "样品"},
                  {"材质", "棉;麻"},
                  {"适用季节", "春,夏,秋"},
                  {"规格", "1米,,2米,3米"},
                  {"屏幕尺寸", "12\\\" 屏"}};
    if ((detail >> 40) % 3 == 0) {
        item.props.insert(item.props.end(), {{"厂名", "样品食品厂"},
                                             {"厂址", "浙江杭州"},
                                             {"配料表", "水,糖"},
                                             {"保质期", "180天"},
                                             {"生产许可证编号", "SC1 2345 678"}});
        if ((detail >> 42) % 2 == 0)
            item.props.push_back({"生产日期", "2015-12-01 至 2015-12-28"});
    }
    return item;
}

MarketItem MarketItemModel(const std::string& itemNumber, const MarketState& state) {
    MarketItem item = MarketItemModel(itemNumber);
    const ItemChange change = state.ChangeOf(itemNumber);
    // Adds a rise of 5 to 24 to the price and the same rise to mobilePrice. A range's upper end is
    // rebuilt from the new price. std::stoi reads "88.00-120.00" as 88.
    if (change == ItemChange::Price || change == ItemChange::PriceAndStock) {
        const int rise = 5 + static_cast<int>(MarketMix(itemNumber + "#rise") % 20);
        item.price = std::to_string(std::stoi(item.price) + rise) + ".00";
        const bool range = item.mobilePrice.find('-') != std::string::npos;
        item.mobilePrice = std::to_string(std::stoi(item.mobilePrice) + rise) + ".00" + (range ? "-" + item.price : "");
    }
    if (change == ItemChange::Stock || change == ItemChange::PriceAndStock) {
        // Adds 50 to the item stock and 7 to every SKU's stock through stockShift.
        item.quantity += 50;
        item.stockShift = 7;
    }
    // Colours change, not sizes: the SKUs go colour by colour, so the last colour's SKUs are the last ones, and the
    // other SKUs keep their places, prices and stock.
    const auto firstSize = std::find_if(item.saleValues.begin(), item.saleValues.end(),
                                        [](const MarketSaleValue& value) { return value.pid == "20509"; });
    // Inserts the first entry of kColourValues that is not already among the colours, just before
    // the sizes. With all six present, nothing is added.
    if (change == ItemChange::SkuAdded) {
        for (const ValueName& colour : kColourValues) {
            const bool had = std::any_of(item.saleValues.begin(), firstSize,
                                         [&colour](const MarketSaleValue& value) { return value.vid == colour.vid; });
            if (!had) {
                item.saleValues.insert(firstSize, {"1627207", colour.vid, colour.name, SaleValueKind::Standard,
                                                   "/pictures/sku/" + itemNumber + "_" + colour.vid + ".jpg"});
                break;
            }
        }
    }
    // Removes the last colour, which may be the Custom one, and only when at least two colours
    // exist, so one always remains.
    if (change == ItemChange::SkuRemoved && firstSize - item.saleValues.begin() > 1)
        item.saleValues.erase(firstSize - 1);
    return item;
}

std::string MarketServedTitle(const std::string& itemNumber, const MarketState& state) {
    // A NoTitle change serves an empty title; every other case serves the model title.
    return state.ChangeOf(itemNumber) == ItemChange::NoTitle ? std::string() : MarketItemTitle(itemNumber);
}

std::vector<MarketSaleValue> MarketStandardSaleValues() {
    std::vector<MarketSaleValue> values;
    for (const ValueName& value : kColourValues)
        values.push_back({"1627207", value.vid, value.name, SaleValueKind::Standard, ""});
    for (const ValueName& value : kSizeValues)
        values.push_back({"20509", value.vid, value.name, SaleValueKind::Standard, ""});
    return values;
}

}  // namespace market
