/*
 * Builds and sends the request for one item's raw data through a channel chosen by the ending of
 * its key. KindOf picks the kind, and FetchItemData switches on it. The item proxy gets a POST
 * whose body carries an MD5 of number and secret. The direct address gets a threaded GET with the
 * number appended. The open platform gets a signed GET built by OpenApiRequestUrl. Each path
 * returns empty when the endpoint it needs is not configured. AdvanceChannelCursor is the rotation
 * a worker uses over its channels.
 */
#include "collector/item_fetch.h"

#include <algorithm>
#include <cstdio>

#include "web/md5.h"

namespace tallowin {

// This is sent as the "fields" parameter: signed raw, then percent-encoded in the query, so commas
// become %2C and the trailing blank becomes %20.
const char* const kOpenApiItemFields =
    "prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,input_str,input_pids,"
    "seller_cids,props,input_pids,input_str,property_alias,sku,outer_id,approve_status,has_discount,has_invoice,"
    "has_warranty,has_showcase,valid_thru,list_time,modified,delist_time,postage_id,location,freight_payer,post_fee,"
    "express_fee,ems_fee,has_warranty,item_weight,item_size,features,food_security,wireless_desc ";

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

ChannelKind KindOf(const ItemDataChannel& channel) {
    // "99" is checked before "88"; any other ending, including a key shorter than two characters,
    // means the open platform.
    if (EndsWith(channel.key, "99"))
        return ChannelKind::ItemProxy;
    if (EndsWith(channel.key, "88"))
        return ChannelKind::DirectAddress;
    return ChannelKind::OpenPlatform;
}

// With 3 channels the cursor runs 0→1, 1→2, 2→3, 3→1. A cursor out of range, such as 3 after the
// list shrank to 2, restarts at 1.
int AdvanceChannelCursor(int cursor, int channelCount) {
    if (channelCount <= 0)
        return 0;
    if (cursor >= channelCount || cursor < 0)
        cursor = 0;
    return cursor + 1;
}

std::string ItemProxyBody(std::string_view itemNumber, std::string_view secret) {
    // For number 123 and secret s the body is "_id=123&m=" followed by the MD5 hex of "123s"; the
    // number goes in unencoded.
    std::string signed_text(itemNumber);
    signed_text += secret;
    return "_id=" + std::string(itemNumber) + "&m=" + Md5Hex(signed_text);
}

std::string OpenApiTimestamp(const std::tm& local) {
    // The buffer easily holds the 19-character text; snprintf would cut anything longer rather
    // than overrun.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Encoding works byte by byte with upper-case hex: a space becomes %20, a comma %2C, and each byte
// of a multibyte character gets its own %XX.
std::string PercentEncode(std::string_view value) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' || byte == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::string OpenApiRequestUrl(std::string_view gateway, std::string_view appKey, std::string_view appSecret,
                              std::string_view session, std::string_view format, std::string_view signMethod,
                              std::string_view method, const OpenApiParameters& parameters, const std::tm& local) {
    // Without key or secret no address is built, and FetchItemData then returns empty without a
    // request.
    if (appKey.empty() || appSecret.empty())
        return {};
    // The caller's list is copied, so the fixed entries are added to the copy only.
    OpenApiParameters entries = parameters;
    entries.emplace_back("app_key", appKey);
    entries.emplace_back("format", format.empty() ? std::string_view("xml") : format);
    entries.emplace_back("sign_method", signMethod.empty() ? std::string_view("md5") : signMethod);
    entries.emplace_back("v", "2.0");
    entries.emplace_back("method", method);
    // FetchItemData passes an empty session; the erase below drops it, so it is neither signed nor
    // sent.
    entries.emplace_back("session", session);
    entries.emplace_back("timestamp", OpenApiTimestamp(local));
    // Entries of equal name keep their order, as the gateway's own exchange sort does.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The erase runs after the sort. Entries with an empty name or value appear in neither the
    // signature nor the query.
    std::erase_if(entries, [](const auto& entry) { return entry.first.empty() || entry.second.empty(); });

    // The signature covers secret, then each name and raw value in sorted order, then secret
    // again. For secret S and entries a=1, b=2 the signed text is "Sa1b2S" and the query is
    // "a=1&b=2".
    std::string signedText(appSecret);
    std::string query;
    for (const auto& [name, value] : entries) {
        signedText += name;
        signedText += value;
        if (!query.empty())
            query += '&';
        query += PercentEncode(name) + "=" + PercentEncode(value);
    }
    signedText += appSecret;
    // The sign goes last, outside the sorted entries.
    return std::string(gateway) + "?" + query + "&sign=" + Md5HexUpper(signedText);
}

std::string OpenApiRequestUrl(std::string_view gateway, std::string_view appKey, std::string_view appSecret,
                              std::string_view session, std::string_view format, std::string_view signMethod,
                              std::string_view method, const OpenApiParameters& parameters) {
    // The timestamp is local time, not UTC.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return OpenApiRequestUrl(gateway, appKey, appSecret, session, format, signMethod, method, parameters, local);
}

std::string FetchItemData(const std::string& itemNumber, const ItemDataChannel& channel, const Endpoints& endpoints,
                          PageRequests& requests, const CancelHook& cancel) {
    switch (KindOf(channel)) {
        case ChannelKind::ItemProxy: {
            // Each case checks its own endpoint; a missing one yields the same empty answer as a
            // failed request.
            if (endpoints.ItemProxyHost.empty())
                return {};
            HttpVisitOptions options;
            options.method = "POST";
            options.postData = ItemProxyBody(itemNumber, channel.secret);
            options.cancel = cancel;
            return requests.Visit("http://" + endpoints.ItemProxyHost + "/item_get", options);
        }
        case ChannelKind::DirectAddress: {
            if (endpoints.DirectItemAddress.empty())
                return {};
            HttpVisitThreadedOptions options;
            options.cancel = cancel;
            return requests.VisitThreaded(endpoints.DirectItemAddress + itemNumber, options);
        }
        case ChannelKind::OpenPlatform: {
            const std::string address =
                OpenApiRequestUrl(endpoints.OpenApiGateway, channel.key, channel.secret, "", "xml", "md5",
                                  "taobao.item.get", {{"fields", kOpenApiItemFields}, {"num_iid", itemNumber}});
            // The gateway is checked after building, so an empty key or secret and an empty
            // gateway end alike.
            if (address.empty() || endpoints.OpenApiGateway.empty())
                return {};
            HttpVisitOptions options;
            options.cancel = cancel;
            return requests.Visit(address, options);
        }
    }
    // This line is reached only for a value outside the three kinds.
    return {};
}

}  // namespace tallowin
