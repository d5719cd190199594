/*
 * Serves the sample shop's item pages, a short link, an index page and its search and category
 * listings, all built from item numbers so the same number always gives the same title and price.
 * ServeListing picks a ListingSpec either from the fixed category table (CategorySpec) or from the
 * market's ShopSetup (ShopOf), ListingHtml renders it in one of two markups, and SendPage converts
 * it to GBK when asked. Shop setups live in a mutex-guarded map keyed by the MarketState's
 * address, shared by SetListingShop, ForgetListingShop and the request threads. Every route first
 * passes a fault key to state.Delay, which may answer in the route's place.
 */
#include "listing_routes.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "item_routes.h"
#include "web/codepage.h"

namespace market {
namespace {

struct ListedItem {
    long long id = 0;
    std::string title;
    // An empty price leaves out the whole price block of the entry.
    std::string price;  // "" shows no price
};

enum class Markup { ItemName, Permalink };

// Everything ListingHtml needs. items stays empty for a page out of range, while pages and total
// are still printed.
struct ListingSpec {
    std::vector<ListedItem> items;
    int page = 1;
    int pages = 1;
    int total = 0;
    Markup markup = Markup::ItemName;
    bool gbk = false;
    int fillerBytes = 0;
};

std::mutex shopMutex;
// A market with no entry here is served a default-constructed ShopSetup.
std::map<const MarketState*, ShopSetup> shops;

// Returns a copy, so the caller keeps using the setup after the lock is released.
ShopSetup ShopOf(const MarketState& state) {
    std::lock_guard lock(shopMutex);
    const auto found = shops.find(&state);
    return found == shops.end() ? ShopSetup{} : found->second;
}

// n is id % 1000 and the good is kGoods[n % 10]. For example, id 520000000203 gives n = 203 and
// the title "样品小店 真丝印花围巾 203号".
std::string ItemTitle(long long id) {
    const int n = static_cast<int>(id % 1000);
    return "样品小店 " + std::string(kGoods[n % 10]) + " " + std::to_string(n) + "号";
}

// The yuan part is 19 + n % 80, and odd n adds ".50". For example, n = 203 gives 19 + 43 = 62 and
// the price "62.50". Prices therefore range from 19.00 to 98.50.
std::string ItemPrice(long long id) {
    const int n = static_cast<int>(id % 1000);
    return std::to_string(19 + n % 80) + "." + (n % 2 ? "50" : "00");
}

// The ids are consecutive from firstId, and the last pricesMissing entries get no price. For
// example, count 4 with pricesMissing 1 blanks only k = 3, and pricesMissing 0 blanks none.
std::vector<ListedItem> Items(long long firstId, int count, int pricesMissing) {
    std::vector<ListedItem> items;
    for (int k = 0; k < count; ++k) {
        const long long id = firstId + k;
        items.push_back({id, ItemTitle(id), k >= count - pricesMissing ? "" : ItemPrice(id)});
    }
    return items;
}

std::string Filler(int bytes) {
    // Plain links without item markup: a backtracking search tries every one of them as a match start.
    std::string filler;
    // Whole blocks are appended until the size reaches bytes, so the result can overshoot by up to
    // one block. Zero or a negative value gives an empty string.
    for (int n = 0; static_cast<int>(filler.size()) < bytes; ++n) {
        filler += "<a href=\"/promo/" + std::to_string(n) + "\" class=\"promo\">热卖活动 " + std::to_string(n) +
                  "</a> <span class=\"tag\">满99包邮</span>\n";
    }
    return filler;
}

std::string ItemNameEntry(const ListedItem& item, const std::string& host) {
    const std::string id = std::to_string(item.id);
    // The title is inserted verbatim into both the img alt and the link text. The two links to the
    // same item differ only in their query strings.
    std::string html = "<dl class=\"item \" data-id=\"" + id + "\">\n<dt class=\"photo\"><a href=\"//" + host +
                       "/item.htm?id=" + id + "&amp;spm=a1z10.3\" target=\"_blank\"><img alt=\"" + item.title +
                       "\" src=\"//" + host + "/pic/" + id + ".jpg\"></a></dt>\n<dd class=\"detail\">\n" +
                       "<a class=\"item-name J_TGoldData\" href=\"//" + host + "/item.htm?id=" + id +
                       "&spm=a1z10.3-c.w4002\" target=\"_blank\">" + item.title + "</a>\n<div class=\"attribute\">";
    if (!item.price.empty()) {
        html += "<div class=\"cprice-area\"><span class=\"symbol\">&yen;</span><span class=\"c-price\">" + item.price +
                " </span></div>";
    }
    return html + "</div>\n</dd>\n</dl>\n";
}

std::string PermalinkEntry(const ListedItem& item, const std::string& host) {
    const std::string address = "http://" + host + "/item.htm?id=" + std::to_string(item.id);
    // The item link is an absolute http address, and the title sits on its own indented line
    // inside the permalink anchor.
    std::string html = "<div class=\"item\">\n<div class=\"pic\"><a href=\"" + address +
                       "\" target=\"_blank\"><img src=\"/pic/" + std::to_string(item.id) +
                       ".jpg\"></a></div>\n<h3 class=\"summary\"><a target=\"_blank\" href=\"" + address +
                       "\" class=\"permalink\" style=\"\">\n      " + item.title + "\n    </a></h3>\n";
    if (!item.price.empty())
        html += "<div class=\"price\"><strong>" + item.price + " 元</strong></div>\n";
    return html + "</div>\n";
}

std::string ListingHtml(const ListingSpec& spec, const std::string& host) {
    // The page text "page/pages" is placed in a span for item-name markup and in a bold element
    // for permalink markup.
    const std::string pageInfo = std::to_string(spec.page) + "/" + std::to_string(spec.pages);
    std::string html = "<!DOCTYPE html>\n<html><head>";
    // This only declares the charset; the bytes are converted to GBK later, in SendPage.
    html += spec.gbk ? "<meta charset=\"gbk\">" : "<meta charset=\"utf-8\">";
    html += "<title>样品小店 - 所有宝贝</title></head>\n<body>\n";
    html += "<div class=\"shop-nav\"><a href=\"/index.htm\">首页</a> <a href=\"/search.htm\">所有宝贝</a></div>\n";
    html += "<div class=\"search-result\">共搜索到<span> " + std::to_string(spec.total) +
            " </span>个符合条件的商品。</div>\n";
    html += "<div class=\"filter\"><a class=\"sort\" href=\"#\">综合排序</a> <a href=\"#\">销量</a> ";
    html += spec.markup == Markup::ItemName ? "<span class=\"page-info\">" + pageInfo + "</span>"
                                            : "<b class=\"ui-page-s-len\">" + pageInfo + "</b>";
    html += "</div>\n<div class=\"shop-hesper-bd grid\">\n";
    for (const ListedItem& item : spec.items) {
        html += spec.markup == Markup::ItemName ? ItemNameEntry(item, host) : PermalinkEntry(item, host);
    }
    // The filler goes after the item grid and before the pagination, so a scan of the whole page
    // has to cross it.
    html += "</div>\n" + Filler(spec.fillerBytes);
    html += "<div class=\"pagination\"><a class=\"next\" href=\"#\">下一页</a> 共" + std::to_string(spec.pages) +
            "页，到第<input type=\"text\" value=\"" + std::to_string(spec.page) + "\">页 <button>确定</button></div>\n";
    html += "<div class=\"footer\"><a href=\"#\">联系客服</a> <a href=\"#\">关于我们</a></div>\n</body></html>\n";
    return html;
}

ListingSpec ShopSpec(const ShopSetup& shop, int page) {
    ListingSpec spec;
    spec.page = page;
    spec.pages = shop.pages;
    // total counts every page, whichever page is asked for. Items start at ShopItemId(page, 0);
    // for example, page 2 starts at 520000000200.
    spec.total = shop.pages * shop.itemsPerPage;
    spec.markup = shop.permalinkMarkup ? Markup::Permalink : Markup::ItemName;
    spec.fillerBytes = shop.fillerBytes;
    if (page >= 1 && page <= shop.pages)
        spec.items = Items(ShopItemId(page, 0), shop.itemsPerPage, shop.pricesMissing);
    return spec;
}

// The shop's categories; nothing for an unknown one.
std::optional<ListingSpec> CategorySpec(const std::string& key, int page) {
    struct Category {
        const char* key;
        int pages;
        int itemsPerPage;
        Markup markup;
        bool gbk;
        int pricesMissing;
    };
    // A key not found here makes CategorySpec return nullopt, and the caller then serves
    // kNoResults.
    static const Category kCategories[] = {
        {"101", 2, 4, Markup::ItemName, false, 0},
        {"202", 1, 3, Markup::Permalink, true, 0},
        {"303", 1, 4, Markup::ItemName, false, 1},
        {"404", 1, 2, Markup::ItemName, false, 0},
    };
    for (const Category& category : kCategories) {
        if (key != category.key)
            continue;
        ListingSpec spec;
        spec.page = page;
        spec.pages = category.pages;
        spec.total = category.pages * category.itemsPerPage;
        spec.markup = category.markup;
        spec.gbk = category.gbk;
        if (page >= 1 && page <= category.pages) {
            // For example, key "303" on page 1 gives a first id of 620000000000 + 303000 + 100 =
            // 620000303100.
            const long long first = 620000000000LL + std::stoll(key) * 1000 + page * 100;
            spec.items = Items(first, category.itemsPerPage, category.pricesMissing);
        }
        return spec;
    }
    return std::nullopt;
}

void SendPage(httplib::Response& response, const std::string& html, bool gbk) {
    // Pages are always composed as UTF-8 text; for GBK the bytes are converted and the header
    // names the charset.
    response.set_content(gbk ? tallowin::Utf8ToGbk(html) : html, gbk ? "text/html; charset=GBK" : "text/html");
}

const char kNoResults[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>样品小店</title></head>\n<body>\n"
    "<div class=\"search-result\">共搜索到<span> 0 </span>个符合条件的商品。</div>\n"
    "<div class=\"no-result\">没有找到相应的店铺宝贝</div>\n</body></html>\n";

// An empty value, a value with a non-digit, or one longer than six digits falls back to page 1. A
// value of "0" yields page 0, which lists no items.
int PageNumber(const httplib::Request& request) {
    const std::string text = request.get_param_value("pageNum");
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return 1;
    return std::stoi(text);
}

std::string DigitsOnly(const std::string& text) {
    // Returns an empty string for anything that is not 1 to 12 decimal digits, which lets the
    // callers use stoll without a check.
    return !text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos ? text : "";
}

void ServeListing(const httplib::Request& request, httplib::Response& response, MarketState& state) {
    // This is the second path segment captured by the route pattern; the first segment is ignored.
    const std::string file = request.matches[2];
    std::string category;
    if (file.rfind("category-", 0) == 0) {
        // The number ends at the first '-' or '.'. So "category-404.htm" gives "404", and
        // "category-303-2.htm" gives "303" while the page still comes from pageNum.
        category = DigitsOnly(file.substr(9, file.find_first_of("-.", 9) - 9));
    } else if (request.has_param("scid")) {
        category = DigitsOnly(request.get_param_value("scid"));
    } else if (request.has_param("catId")) {
        category = DigitsOnly(request.get_param_value("catId"));
    } else if (file != "search.htm") {
        response.status = 404;
        return;
    }
    const int page = PageNumber(request);
    // The key embeds the page number, so a fault can be set on a single page.
    const std::string key =
        category.empty() ? "shop-page-" + std::to_string(page) : "category-" + category + "-" + std::to_string(page);
    if (state.Delay(key, response))
        return;
    // This repeats the branch conditions above, so a category address whose number fails
    // DigitsOnly gets the no-results page instead of the shop listing.
    const bool searchesCategory =
        file.rfind("category-", 0) == 0 || request.has_param("scid") || request.has_param("catId");
    if (searchesCategory) {
        const std::optional<ListingSpec> spec = category.empty() ? std::nullopt : CategorySpec(category, page);
        if (!spec) {
            SendPage(response, kNoResults, false);
            return;
        }
        SendPage(response, ListingHtml(*spec, state.httpHostPort), spec->gbk);
        return;
    }
    SendPage(response, ListingHtml(ShopSpec(ShopOf(state), page), state.httpHostPort), false);
}

struct ItemPageStyle {
    // Only the first "{id}" is replaced.
    const char* idMarker;  // with {id} standing for the number
    const char* titleTag;  // "<title>" or "<title >"
    const char* suffix;
    bool gbk;
};

std::string ItemPageHtml(long long id, const std::string& title) {
    const ItemPageStyle styles[] = {
        {"var g_config = {\n  itemId:\"{id}\",\n  sellerId:\"2200001\",\n  shopId:\"100001\"\n};", "<title>", "-淘宝网",
         false},
        {"TShop.Setup({ itemId:'{id}', sellerId:'2200002' });", "<title>", "-淘宝网", false},
        {"<input type=\"hidden\" name=\"item_id\" value=\"{id}\"/>", "<title>", "-tmall.com天猫", true},
        {"<input type=\"hidden\" id=\"J_itemId\" value='{id}'/>", "<title >", "-tmall.com天猫", true},
    };
    // The styles are chosen by exact id, and the later checks take precedence. Every other id,
    // including all shop and category items, uses style 0.
    std::size_t style = 0;
    if (id == kQuotedItemId)
        style = 1;
    if (id == kTmallItemId)
        style = 2;
    if (id == kTmallOldItemId)
        style = 3;
    const ItemPageStyle& s = styles[style];
    std::string marker = s.idMarker;
    marker.replace(marker.find("{id}"), 4, std::to_string(id));
    std::string html = "<!DOCTYPE html>\n<html><head>";
    html +=
        s.gbk ? "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">" : "<meta charset=\"utf-8\">";
    // An empty title leaves the title element empty, with no suffix.
    html += std::string(s.titleTag) + (title.empty() ? "" : title + s.suffix) + "</title>\n";
    html += "<script>\n" + marker + "\n</script></head>\n<body>\n<div class=\"tb-detail-hd\"><h1>" + title +
            "</h1></div>\n</body></html>\n";
    return html;
}

void ServeItem(const httplib::Request& request, httplib::Response& response, MarketState& state) {
    // A missing or non-numeric id is answered with 404 before Delay, so it neither counts as a
    // request nor meets a fault.
    const std::string id = DigitsOnly(request.get_param_value("id"));
    if (id.empty()) {
        response.status = 404;
        response.set_content("<html><body>宝贝不存在</body></html>", "text/html");
        return;
    }
    if (state.Delay("item-" + id, response))
        return;
    const long long number = std::stoll(id);
    const std::string title = number == kUntitledItemId ? "" : ItemTitle(number);
    // GBK is used exactly for styles 2 and 3, the ones whose meta tag declares GBK.
    const bool gbk = number == kTmallItemId || number == kTmallOldItemId;
    SendPage(response, ItemPageHtml(number, title), gbk);
}

}  // namespace

// The id is page * 100 + position above the base; for example, page 3, position 4 gives
// 520000000304.
long long ShopItemId(int page, int position) {
    return 520000000000LL + page * 100LL + position;
}

void SetListingShop(MarketState& state, const ShopSetup& shop) {
    std::lock_guard lock(shopMutex);
    // This replaces any earlier setup for the same market.
    shops[&state] = shop;
}

void ForgetListingShop(const MarketState& state) {
    std::lock_guard lock(shopMutex);
    shops.erase(&state);
}

// This renders without Delay or SendPage, so the result is UTF-8 text with no latency or fault
// applied.
std::string ShopListingPage(const ShopSetup& shop, int page, const std::string& itemHost) {
    return ListingHtml(ShopSpec(shop, page), itemHost);
}

void RegisterListingRoutes(httplib::Server& server, MarketState& state) {
    server.Get("/item.htm", [&state](const httplib::Request& request, httplib::Response& response) {
        ServeItem(request, response, state);
    });
    // The path itself is the fault key. The redirect targets the plain-http item page of
    // kTmallItemId.
    server.Get(kShortLinkPath, [&state](const httplib::Request&, httplib::Response& response) {
        if (state.Delay(kShortLinkPath, response))
            return;
        response.set_redirect("http://" + state.httpHostPort + "/item.htm?id=" + std::to_string(kTmallItemId));
    });
    server.Get("/index.htm", [&state](const httplib::Request&, httplib::Response& response) {
        // The links use the HTTPS host and cover each category addressing form that ServeListing
        // handles: scid, catId, a category file with a page suffix, and a category file with scid.
        const std::string base = "https://" + state.httpsHostPort + "/";
        SendPage(response,
                 "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>样品小店 首页</title></head>\n<body>\n"
                 "<h1>样品小店</h1>\n<ul class=\"cats\">\n"
                 "<li><a href=\"" +
                     base +
                     "search.htm?spm=a1z10.1&scid=101&from=nav\">上衣</a></li>\n"
                     "<li><a href=\"" +
                     base +
                     "search.htm?spm=a1z10.1&catId=202&from=nav\">箱包</a></li>\n"
                     "<li><a href=\"" +
                     base +
                     "category-303-2.htm\">家居</a></li>\n"
                     "<li><a href=\"" +
                     base +
                     "category-404.htm?scid=404#bd\">户外</a></li>\n"
                     "</ul>\n</body></html>\n",
                 false);
    });
    // This matches any two-segment path whose last segment ends in ".htm"; ServeListing answers
    // 404 for file names it does not know.
    server.Get(R"(/([^/]+)/([^/]+\.htm))", [&state](const httplib::Request& request, httplib::Response& response) {
        ServeListing(request, response, state);
    });
}

}  // namespace market
