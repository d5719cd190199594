#include "item_model.h"

#include <cstdint>

#include "item_routes.h"

namespace market {
namespace {

std::uint64_t Mix(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
}

struct ValueName {
    const char* vid;
    const char* name;
};

const ValueName kColourValues[] = {{"28320", "白色"}, {"28341", "黑色"},     {"28326", "红色"},
                                   {"28338", "蓝色"}, {"3232483", "军绿色"}, {"28332", "浅灰色"}};
const ValueName kSizeValues[] = {{"28314", "S"}, {"28315", "M"}, {"28316", "L"}, {"28317", "XL"}};
const char* const kCategories[] = {"50000671", "50010850", "50012027", "121416002", "50013228"};

}  // namespace

MarketItem MarketItemModel(const std::string& itemNumber) {
    const std::uint64_t mix = Mix(itemNumber + "#model");
    MarketItem item;
    item.number = itemNumber;
    item.tmall = MarketItemIsTmall(itemNumber);
    item.title = MarketItemTitle(itemNumber);
    item.cid = kCategories[mix % 5];
    const int colours = 2 + static_cast<int>((mix >> 8) % 3);
    const int sizes = 2 + static_cast<int>((mix >> 16) % 3);
    for (int n = 0; n < colours; ++n) {
        const ValueName& value = kColourValues[(mix + static_cast<std::uint64_t>(n)) % 6];
        MarketSaleValue sale{"1627207", value.vid, value.name, SaleValueKind::Standard,
                             "/pictures/sku/" + itemNumber + "_" + value.vid + ".jpg"};
        if (n == 1) {
            sale.name = std::string(value.name) + "（现货）";
            sale.kind = SaleValueKind::Alias;
        }
        item.saleValues.push_back(sale);
    }
    if ((mix >> 24) % 4 == 0) {
        item.saleValues.push_back({"1627207", "-" + std::to_string(1000 + (mix >> 32) % 9000), "定制拼色",
                                   SaleValueKind::Custom, "/pictures/sku/" + itemNumber + "_custom.jpg"});
    }
    for (int n = 0; n < sizes; ++n) {
        const ValueName& value = kSizeValues[n];
        item.saleValues.push_back({"20509", value.vid, value.name, SaleValueKind::Standard, ""});
    }
    return item;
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
