/*
 * Serves the item pages and the item gateway. MarketItemPage picks the page form from the hash,
 * writes the head, the title and the off-shelf notice, then appends the detail, sale-value and
 * picture parts of the item model. Each route first passes ItemGate and DelayItem on the state,
 * then checks its own request. /item_get checks a form value signed with the proxy channel's
 * secret, /direct/item accepts digits only, and /router/rest checks a sorted-parameter MD5
 * signature.
 */
#include "item_routes.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "channels.h"
#include "item_model.h"
#include "web/codepage.h"
#include "web/md5.h"

namespace market {
namespace {

const char* const kColours[] = {"红色", "藏青", "米白", "墨绿", "浅灰", "酒红", "卡其"};

// Accepts one to twenty ASCII digits.
bool Digits(const std::string& text) {
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fixed remainders of the number's hash decide which titles get a quoted word and which get a
// character GBK cannot hold. HasNonGbk also keeps those pages in UTF-8.
bool HasQuote(const std::string& itemNumber) {
    return MarketMix(itemNumber) % 7 == 2;
}
bool HasNonGbk(const std::string& itemNumber) {
    return MarketMix(itemNumber) % 5 == 1;
}

// Only double quotes and ampersands are replaced; all other characters pass through.
std::string EscapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"') {
            out += "&quot;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

// Appends whole list items until the text is at least `bytes` long, so it may run past that by
// part of one entry.
std::string Filler(std::size_t bytes) {
    std::string filler;
    for (int n = 0; filler.size() < bytes; ++n) {
        filler += "<li class=\"tm-nav-item\"><a href=\"/cat/" + std::to_string(n) + "\">分类导航 " + std::to_string(n) +
                  "</a></li>\n";
    }
    return filler;
}

// The parts the collecting stages read, written by the modules of their services.
std::string StageMarkup(const std::string& itemNumber, const MarketState& state) {
    const MarketItem item = MarketItemModel(itemNumber, state);
    return DetailMarkup(item, state) + SaleValueMarkup(item, state) + PictureMarkup(item, state);
}

// What the marketplace's page of an item taken off the shelf says instead of the buy buttons.
std::string OffShelfNotice(const std::string& itemNumber, const MarketState& state, const char* notice) {
    // Only an item whose change is NoTitle counts as taken off the shelf.
    if (state.ChangeOf(itemNumber) != ItemChange::NoTitle)
        return {};
    return "<div class=\"tb-off-sale\"><p>" + std::string(notice) + "</p></div>\n";
}

std::string TaobaoPage(const std::string& itemNumber, bool gbk, const MarketState& state) {
    const std::string title = EscapeHtml(MarketServedTitle(itemNumber, state));
    std::string html = "<!DOCTYPE html>\n<html><head>";
    html += gbk ? "<meta charset=\"gbk\">" : "<meta charset=\"utf-8\">";
    html += "\n<title>" + title + "-淘宝网</title>\n</head>\n<body>\n";
    html += "<div class=\"tb-detail-hd\"><h3 class=\"tb-main-title\" data-title=\"" + title + "\">" + title +
            "</h3></div>\n";
    html += "<script>var g_config = { itemId:\"" + itemNumber + "\", sellerId:\"2200001\" };</script>\n";
    html += OffShelfNotice(itemNumber, state, "此宝贝已下架");
    html += StageMarkup(itemNumber, state);
    html += "</body></html>\n";
    // The page is built in UTF-8 and converted last, so the meta charset written above matches the
    // bytes sent.
    return gbk ? tallowin::Utf8ToGbk(html) : html;
}

std::string TmallPage(const std::string& itemNumber, const MarketState& state) {
    const std::string title = MarketServedTitle(itemNumber, state);
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + EscapeHtml(title) +
                       "-tmall.com天猫</title>\n</head>\n<body>\n<div class=\"tm-logo\">天猫Tmall.com</div>\n<ul>\n";
    html += Filler(5200);
    // The title is escaped in <title> but written as it is inside the TShop.Setup JSON.
    html += "</ul>\n<script>TShop.Setup({\"itemDO\":{\"itemId\":\"" + itemNumber + "\",\"title\":\"" + title +
            "\",\"brand\":\"样品\"}});</script>\n";
    html += OffShelfNotice(itemNumber, state, "此商品已下架");
    html += StageMarkup(itemNumber, state);
    html += "</body></html>\n";
    return html;
}

// The gateway's query: every parameter except sign, sorted by name, signed over the raw values.
bool GatewaySignatureOk(const httplib::Request& request, std::string& appKey) {
    appKey = request.get_param_value("app_key");
    std::string secret;
    for (const auto& [key, value] : MarketChannels()) {
        // The app key must equal a channel key of eight characters whose last two are neither "99"
        // nor "88". If none matches, the secret stays empty and the check fails.
        const bool openPlatform = key.size() == 8 && key.substr(6) != "99" && key.substr(6) != "88";
        if (openPlatform && key == appKey)
            secret = value;
    }
    if (secret.empty())
        return false;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [name, value] : request.params) {
        if (name != "sign")
            entries.emplace_back(name, value);
    }
    // stable_sort by name keeps repeated names in request order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The signed text is the secret, then each name followed by its value, then the secret again.
    // For example, a=1 and b=2 give secret+"a1b2"+secret. Its upper-case MD5 hex must equal sign.
    std::string signedText = secret;
    for (const auto& [name, value] : entries)
        signedText += name + value;
    signedText += secret;
    return tallowin::Md5HexUpper(signedText) == request.get_param_value("sign");
}

std::string GatewayError(const std::string& code, const std::string& message) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>" + code + "</code><msg>" + message +
           "</msg></error_response>";
}

// Scans the &-separated pairs for the first one with exactly this name and returns its raw value
// without percent-decoding. Pairs without '=' are skipped, and the result is empty when no pair
// matches.
std::string FormValue(const std::string& body, const std::string& name) {
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.substr(0, equals) == name)
            return pair.substr(equals + 1);
        start = end + 1;
    }
    return {};
}

std::string ProxySecret() {
    for (const auto& [key, value] : MarketChannels()) {
        // Returns the first eight-character channel key ending in "99", or empty when there is
        // none.
        if (key.size() == 8 && key.substr(6) == "99")
            return value;
    }
    return {};
}

}  // namespace

std::string MarketItemTitle(const std::string& itemNumber) {
    const std::uint64_t mix = MarketMix(itemNumber);
    // The colour comes from mix % 7 and the goods word from the quotient; the title ends with the
    // number's last four digits followed by 号.
    std::string title = std::string(kColours[mix % 7]) + kGoods[(mix / 7) % 10];
    if (HasQuote(itemNumber) && !MarketItemIsTmall(itemNumber))
        title += " \"爆款\"";
    if (HasNonGbk(itemNumber))
        title += " 🌸";
    return title + " " + itemNumber.substr(itemNumber.size() > 4 ? itemNumber.size() - 4 : 0) + "号";
}

bool MarketItemIsTmall(const std::string& itemNumber) {
    return MarketMix(itemNumber) % 3 == 0;
}

std::string MarketItemPage(const std::string& itemNumber, const MarketState& state) {
    if (MarketItemIsTmall(itemNumber))
        return TmallPage(itemNumber, state);
    // Non-tmall pages are GBK unless the title carries the non-GBK character.
    return TaobaoPage(itemNumber, !HasNonGbk(itemNumber), state);
}

constexpr const char* kXmlType = "text/xml;charset=utf-8";

void RegisterItemRoutes(httplib::Server& server, MarketState& state) {
    server.Post("/item_get", [&state](const httplib::Request& request, httplib::Response& response) {
        if (state.ItemGate(request, response))
            return;
        const std::string id = FormValue(request.body, "_id");
        // DelayItem is handed a way to build the good answer; when it returns true, the handler
        // stops there.
        if (state.DelayItem(id, response, [&id, &state] { return GoodAnswer{MarketItemPage(id, state), "text/html"}; }))
            return;
        // m must be the MD5 hex of the number followed by the proxy channel's secret.
        if (!Digits(id) || FormValue(request.body, "m") != tallowin::Md5Hex(id + ProxySecret())) {
            response.set_content("{\"error\":\"bad signature\"}", "application/json");
            return;
        }
        response.set_content(MarketItemPage(id, state), "text/html");
    });
    server.Get("/direct/item", [&state](const httplib::Request& request, httplib::Response& response) {
        if (state.ItemGate(request, response))
            return;
        const std::string id = request.get_param_value("id");
        if (state.DelayItem(id, response, [&id, &state] { return GoodAnswer{MarketItemPage(id, state), "text/html"}; }))
            return;
        // A number that is not all digits gets a bare 404.
        if (!Digits(id)) {
            response.status = 404;
            return;
        }
        response.set_content(MarketItemPage(id, state), "text/html");
    });
    server.Get("/router/rest", [&state](const httplib::Request& request, httplib::Response& response) {
        if (state.ItemGate(request, response))
            return;
        const std::string id = request.get_param_value("num_iid");
        if (state.DelayItem(id, response, [&id, &state] { return GoodAnswer{MarketItemXml(id, state), kXmlType}; }))
            return;
        std::string appKey;
        // The checks run in order: signature (code 25), then method, timestamp and v (code 21),
        // then the number (code 41).
        if (!GatewaySignatureOk(request, appKey)) {
            response.set_content(GatewayError("25", "Invalid signature"), "text/xml");
        } else if (request.get_param_value("method") != "taobao.item.get" ||
                   request.get_param_value("timestamp").empty() || request.get_param_value("v") != "2.0") {
            response.set_content(GatewayError("21", "Missing or invalid method, timestamp or version"), "text/xml");
        } else if (!Digits(id)) {
            response.set_content(GatewayError("41", "Invalid arguments:num_iid"), "text/xml");
        } else {
            response.set_content(MarketItemXml(id, state), kXmlType);
        }
    });
}

}  // namespace market
