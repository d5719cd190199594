/*
 * Checks one titled item for fields the stages left empty, pairs each with the markers that should
 * have found it, and tallies those misses across a run. MissingFields uses the open-platform
 * markers when the item came from that answer, and otherwise the page markers for the kind of page
 * isTmall selects. A worker passes each result to LayoutTally::AddItem under its mutex. Lines,
 * called at the run's end, names only fields missing on at least half the titled items and on
 * kLeastMissingItems or more.
 */
#include "collector/layout_diagnosis.h"

#include "collector/open_platform.h"
#include "collector/properties.h"
#include "collector/sku_patterns.h"
#include "web/text.h"

namespace tallowin {
namespace {

void Miss(std::vector<FieldMiss>& misses, LayoutField field, std::vector<std::string> markers) {
    misses.push_back({field, std::move(markers)});
}

// The main-picture check reads the page itself rather than a data field. It holds when at least
// one thumbnail address lies between that kind of page's opening marker and its size suffix.
bool HasPictureAddress(const ItemWork& item) {
    std::vector<std::string> addresses;
    if (item.isTmall)
        return TextBetweenAll(item.pageText, R"(<a href="#"><img src=")", "_60x60q90.jpg", addresses) > 0;
    return TextBetweenAll(item.pageText, R"(<img data-src=")", "_50x50.jpg", addresses) > 0;
}

}  // namespace

std::string_view LayoutFieldText(LayoutField field) {
    switch (field) {
        case LayoutField::Cid:
            return "类目（cid）";
        case LayoutField::Price:
            return "价格";
        case LayoutField::Num:
            return "库存";
        case LayoutField::SkuMap:
            return "SKU 表";
        case LayoutField::Location:
            return "所在地";
        case LayoutField::Properties:
            return "宝贝属性";
        case LayoutField::Description:
            return "宝贝描述";
        case LayoutField::MainPictures:
            return "宝贝主图";
        case LayoutField::SearchBudget:
            return "完整的搜索结果（超出步数限制）";
    }
    // Reached only for a value outside the enumerators, such as a cast from an out-of-range index.
    return "";
}

namespace {

// The open platform's answer holds its fields in elements of their own names.
std::vector<FieldMiss> MissingOpenPlatformFields(const ItemWork& item) {
    std::vector<FieldMiss> misses;
    const ItemData& data = item.data;
    // Dereferenced without a check: callers reach this only through MissingFields, which tests
    // openPlatform first.
    const OpenPlatformItem& open = *item.openPlatform;
    if (data.cid.empty())
        Miss(misses, LayoutField::Cid, {"<cid>"});
    if (data.price.empty())
        Miss(misses, LayoutField::Price, {"<price>"});
    if (data.num.empty())
        Miss(misses, LayoutField::Num, {"<num>"});
    if (data.skuProps.empty())
        Miss(misses, LayoutField::SkuMap, {"<skus>"});
    if (data.location_state.empty())
        Miss(misses, LayoutField::Location, {"<location>"});
    // Properties and main pictures are tested on the answer's own lists rather than on the
    // record's fields.
    if (open.properties.empty())
        Miss(misses, LayoutField::Properties, {"<props_name>"});
    if (data.description.empty())
        Miss(misses, LayoutField::Description, {"<desc>"});
    if (open.pictures.empty())
        Miss(misses, LayoutField::MainPictures, {"<item_imgs>"});
    return misses;
}

}  // namespace

// The markers as the stages write them, with #引号 shown as the double quote it stands for.
std::vector<FieldMiss> MissingFields(const ItemWork& item) {
    if (item.openPlatform)
        return MissingOpenPlatformFields(item);
    std::vector<FieldMiss> misses;
    const ItemData& data = item.data;
    const bool tmall = item.isTmall;
    if (data.cid.empty())
        Miss(misses, LayoutField::Cid, {"item%5f", "data-catid=\""});
    if (data.price.empty())
        Miss(misses, LayoutField::Price, {tmall ? "reservePrice\":\"" : "current_price\" value= \""});
    // Taobao's stock and location come from the dynamic data: an answer that never came is no layout change.
    const bool dynamicData = tmall || !item.sibText.empty();
    if (data.num.empty() && dynamicData) {
        Miss(misses, LayoutField::Num,
             tmall ? std::vector<std::string>{"quantity\":"}
                   : std::vector<std::string>{"stock\":        \"", "stock\":(36 个空格)\"", "sellableQuantity\":"});
    }
    if (data.skuProps.empty()) {
        Miss(misses, LayoutField::SkuMap,
             tmall ? std::vector<std::string>{std::string(kTmallSkuPattern)}
                   : std::vector<std::string>{std::string(kTaobaoSkuPattern1), std::string(kTaobaoSkuPattern2)});
    }
    if (data.location_state.empty() && dynamicData) {
        Miss(misses, LayoutField::Location,
             tmall ? std::vector<std::string>{"region\" value=\""}
                   : std::vector<std::string>{"sendCity\":\"", "location:'"});
    }
    // Properties count as missing only when the mobile detail came and yielded no property list;
    // with no mobile text the field is not judged.
    if (!item.mobileText.empty() && PropertyList(item.mobileText).empty())
        Miss(misses, LayoutField::Properties, {"\"props\":…,\"descInfo"});
    if (data.description.empty()) {
        Miss(misses, LayoutField::Description,
             tmall ? std::vector<std::string>{"descUrl\":\"", "var desc='"}
                   : std::vector<std::string>{"tfsContent : '"});
    }
    if (!HasPictureAddress(item)) {
        Miss(misses, LayoutField::MainPictures,
             {tmall ? "<a href=\"#\"><img src=\"…_60x60q90.jpg" : "<img data-src=\"…_50x50.jpg"});
    }
    return misses;
}

// Every titled item adds to the denominator, even one with no misses, so the half test in Lines is
// against all titled items.
void LayoutTally::AddItem(const std::vector<FieldMiss>& misses) {
    std::lock_guard lock(mutex_);
    ++titledItems_;
    for (const FieldMiss& miss : misses) {
        // The enum's value indexes both arrays, so LayoutField's order and kLayoutFieldCount must
        // agree. As a set, markers_ keeps each marker once however many items missed it.
        const auto index = static_cast<std::size_t>(miss.field);
        ++missing_[index];
        markers_[index].insert(miss.markers.begin(), miss.markers.end());
    }
}

std::vector<std::string> LayoutTally::Lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < kLayoutFieldCount; ++index) {
        const int missing = missing_[index];
        // Example: with 10 titled items, a field missing on 5 is named (2*5=10 is not below 10)
        // and one missing on 4 is not. With 4 titled items, 2 misses pass the half test but fall
        // short of the least of 3.
        if (missing < kLeastMissingItems || 2 * missing < titledItems_)
            continue;
        std::string markers;
        // Markers are joined by two spaces, in the set's sorted order.
        for (const std::string& marker : markers_[index])
            markers += (markers.empty() ? "" : "  ") + marker;
        lines.push_back("页面布局可能已变：" + std::string(LayoutFieldText(static_cast<LayoutField>(index))) + " 在 " +
                        std::to_string(missing) + "/" + std::to_string(titledItems_) +
                        " 个有标题的宝贝上没有找到，没有找到的标记：" + markers);
    }
    return lines;
}

}  // namespace tallowin
