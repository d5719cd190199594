/*
 * Renders an item's sale values as the SKU block of the item page. It opens one <ul> per run of
 * values sharing a pid, HTML-escapes each name, and adds a title attribute for Tmall items.
 */
#include "item_model.h"
#include "web/text.h"

namespace market {
namespace {

std::string Html(const std::string& text) {
    // Ampersands are escaped first so the entities added afterwards are not escaped again.
    std::string out = tallowin::ReplaceAll(text, "&", "&amp;");
    out = tallowin::ReplaceAll(out, "\"", "&quot;");
    out = tallowin::ReplaceAll(out, "<", "&lt;");
    return tallowin::ReplaceAll(out, ">", "&gt;");
}

}  // namespace

// Tmall shows the name in the title attribute, Taobao only in the <span>; a swatch picture sits in the <a> style.
std::string SaleValueMarkup(const MarketItem& item, const MarketState& state) {
    std::string markup = "<div class=\"tb-sku\">\n";
    std::string pid;
    for (const MarketSaleValue& value : item.saleValues) {
        // A new <ul> opens whenever the pid differs from the previous value's, so values of one
        // property share a list only when adjacent.
        if (value.pid != pid) {
            markup += (pid.empty() ? "" : "</ul>\n") + std::string("<ul data-property=\"") + value.pid + "\">\n";
            pid = value.pid;
        }
        const std::string name = Html(value.name);
        markup += "<li data-value=\"" + value.pid + ":" + value.vid + "\"";
        if (item.tmall)
            markup += " title=\"" + name + "\"";
        markup += ">\n<a href=\"#\"";
        if (!value.picturePath.empty())
            markup += " style=\"background:url(//" + state.httpHostPort + value.picturePath +
                      "_30x30.jpg) center no-repeat;\"";
        markup += "><span>" + name + "</span></a></li>\n";
    }
    // With no values only the empty div is returned, since no <ul> was opened.
    return markup + (pid.empty() ? "" : "</ul>\n") + "</div>\n";
}

}  // namespace market
