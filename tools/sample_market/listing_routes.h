#pragma once
// The sample market's shop: item pages, short links and the shop's search pages.
//
// The shop is reached on the market's own host ("https://127.0.0.1:PORT/index.htm"); its search pages live under
// "/" + that host + "/search.htm" the way the marketplace addresses them. One shop is served at a time; tests pick
// its shape with SetListingShop. Categories:
//   scid=101       two pages, item-name markup
//   catId=202      one GBK page, permalink markup
//   catId=303      one page whose last item has no price (also "category-303-2.htm")
//   category-404   one page, reached through "category-404.htm?scid=404"
// Any other search address ("search.htm?searcy_type=item...") lists the shop itself.
// Fault keys for MarketState::SetFault: "item-" + item number, "shop-page-" + page, "category-" + key + "-" + page.

#include <string>

#include "market.h"

namespace market {

struct ShopSetup {
    int pages = 3;  // the page count the page information names
    int itemsPerPage = 5;
    bool permalinkMarkup = false;  // the older markup (permalink links, "元" prices) instead of item-name links
    int pricesMissing = 0;         // items at the end of every page that show no price
    int fillerBytes = 0;           // links without item markup added to every page, about this many bytes
};
void SetListingShop(MarketState& state, const ShopSetup& shop);
// Drops the shop of a market that ends, so that a later market at the same address starts with the default.
void ForgetListingShop(const MarketState& state);

// Page `page` of the shop's search listing as served (UTF-8 text); item links point at `itemHost`.
std::string ShopListingPage(const ShopSetup& shop, int page, const std::string& itemHost);

// Item numbers of the shop's listing (page 1-based, position 0-based) and of the single-item pages.
long long ShopItemId(int page, int position);
inline constexpr long long kTaobaoItemId = 610000000001;    // UTF-8, itemId:"..."
inline constexpr long long kQuotedItemId = 610000000002;    // UTF-8, itemId:'...'
inline constexpr long long kTmallItemId = 610000000003;     // GBK, item_id" value="..."
inline constexpr long long kTmallOldItemId = 610000000004;  // GBK, J_itemId" value='...'
inline constexpr long long kUntitledItemId = 610000000005;  // markers but an empty title
inline constexpr const char* kShortLinkPath = "/h.5TqK2z";  // redirects to kTmallItemId

}  // namespace market
