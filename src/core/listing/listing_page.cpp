/*
 * Reads the listing pages of a shop or category. ReadPageCount takes the item count and the total
 * from the page information of the first page. ExtractListingRows cuts a page down with
 * ListingBody, runs the ListingScanner patterns on the rest and turns their matches into rows. The
 * first item pattern is used whenever it finds anything; otherwise the second item pattern
 * applies, with its own price pattern.
 */
#include "listing/listing_page.h"

#include <climits>
#include <cmath>

#include "listing/listing_patterns.h"
#include "web/text.h"

namespace tallowin {
namespace {

// A text read as a number the lenient way: leading blanks, sign, digits, one decimal point; the rest ignored.
double ReadNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    double sign = 1;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        sign = text[at++] == '-' ? -1 : 1;
    double value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10 + (text[at] - '0');
    // Digits after the point are added at falling scales, so " 12.5x" reads 12, then 0.5, for
    // 12.5; text without digits reads 0.
    if (at < text.size() && text[at] == '.') {
        double scale = 0.1;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
            value += (text[at] - '0') * scale;
        }
    }
    return sign * value;
}

}  // namespace

PageCountInfo ReadPageCount(std::string_view firstPage) {
    PageCountInfo info;
    info.itemCount = Trim(TextBetween(firstPage, "共搜索到<span>", "</span>个符合条件的商品。"));
    std::string pageInfo;
    for (const auto& [left, right] :
         {std::pair{"<span class=\"page-info\">", "</span>"}, std::pair{"<span class=page-info>", "</span>"},
          std::pair{"<b class=\"ui-page-s-len\">", "</b>"}, std::pair{"<b class=ui-page-s-len>", "</b>"}}) {
        pageInfo = TextBetween(firstPage, left, right);
        if (!pageInfo.empty())
            break;
    }
    // The total is what follows the '/' of the page information: "1/40" gives pageText "40".
    info.pageText = TextAfter(pageInfo, "/");
    // The lenient read takes "40页" as 40; values of INT_MAX or more are capped before the
    // conversion to int.
    const double value = ReadNumber(info.pageText);
    // A page count below one (negative, or a fraction) names no page either.
    if (std::fabs(value) > 0.0000001 && value >= 1)
        info.pages = value >= INT_MAX ? INT_MAX : static_cast<int>(value);
    return info;
}

std::string_view ListingBody(std::string_view page) {
    // The cut at "到第" comes first, so a "排序" after that point is never used as the start.
    if (const std::size_t cut = page.find("到第"); cut != std::string_view::npos)
        page = page.substr(0, cut);
    if (const std::size_t sort = page.find("排序"); sort != std::string_view::npos)
        page = page.substr(sort);
    return page;
}

std::vector<ItemRow> ExtractListingRows(std::string_view page, std::string_view taobaoItemHost) {
    const ListingScanner scanner(ListingBody(page));
    std::vector<ListingMatch> items = scanner.ItemsA1();
    std::vector<ListingMatch> prices;
    if (items.empty()) {
        items = scanner.ItemsA2();
        prices = scanner.PricesB2();
    } else {
        prices = scanner.PricesB1();
    }
    std::vector<ItemRow> rows;
    rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string id = items[i].group1;
        // The id stops at the first '&', so "123&ns=1" gives "123". An item left with an empty id
        // is dropped, but prices are still paired by its position i, not by the row count.
        if (const std::size_t amp = id.find('&'); amp != std::string::npos)
            id.resize(amp);
        if (id.empty())
            continue;
        ItemRow row;
        row.title = items[i].group2;
        if (i < prices.size())
            row.price = prices[i].group1;
        // The address is built from the item host and the id, not taken from the page.
        row.address = "http://" + std::string(taobaoItemHost) + "/item.htm?id=" + id;
        row.id = std::move(id);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tallowin
