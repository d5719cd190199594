/*
 * Sets an item's title and resets the record fields that take fixed values. ParseTitle uses the
 * open platform's title as it stands, or finds the title in the page and replaces its HTML
 * entities. SetFixedValues puts constants into some fields and clears the rest, including the SKU
 * field and sale-property list that later stages fill.
 */
#include "collector/detail_title.h"

#include <array>
#include <utility>

#include "collector/open_platform.h"
#include "web/text.h"

namespace tallowin {

std::string ReplaceTitleEntities(std::string_view text) {
    // "&amp;" is replaced first, so "&amp;lt;" becomes "&lt;" and then "<" in the same call.
    static const std::array<std::pair<std::string_view, std::string_view>, 12> kEntities = {{
        {"&amp;", "&"},
        {"&apos;", "'"},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&middot;", "·"},
        {"&rsquo;", "’"},
        {"&mdash;", "—"},
        {"&lsquo;", "‘"},
        {"&quot;", "\""},
        {"&ldquo;", "“"},
        {"&rdquo;", "”"},
        {"&deg;", "°"},
    }};
    std::string result(text);
    for (const auto& [entity, replacement] : kEntities)
        result = ReplaceAll(result, entity, replacement);
    return result;
}

std::string FindTitle(std::string_view pageText) {
    std::string title = TextBetween(pageText, "<title>", "-淘宝网</title>");
    if (title.empty())
        title = TextBetweenFrom(pageText, "title#引号:#引号", "\"", 5000, true);
    return ReplaceTitleEntities(title);
}

void ParseTitle(ItemWork& item, StageContext& /*context*/) {
    // The open platform's title skips entity replacement.
    item.data.title = item.openPlatform ? item.openPlatform->title : FindTitle(item.pageText);
}

void SetFixedValues(ItemWork& item, StageContext& /*context*/) {
    ItemData& data = item.data;
    data.features.clear();
    data.item_size.clear();
    data.item_weight.clear();
    data.valid_thru = "7";
    data.freight_payer = "0";
    data.list_time.clear();
    data.modified.clear();
    data.upload_fail_msg = "200";
    // The field must start empty, because the SKU pass puts its entries in front of whatever the
    // field already holds.
    data.skuProps.clear();
    item.salePvList.clear();
}

}  // namespace tallowin
