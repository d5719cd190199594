/*
 * Turns pasted addresses into what a listing crawl needs: the shop host, a category kind and key,
 * and the address of each listing page. AnalyseCategoryAddress returns kinds matching CrawlState's
 * listKind, which ListingPageAddress switches on; both build on ShopPath's base address.
 */
#include "listing/address_analysis.h"

#include "web/text.h"

namespace tallowin {
namespace {

bool Contains(std::string_view text, std::string_view piece) {
    return text.find(piece) != std::string_view::npos;
}

std::string ShopPath(std::string_view shopHost) {
    std::string path = "https://";
    path.append(shopHost).append("/").append(shopHost).append("/");
    return path;
}

}  // namespace

std::string AddressesToResolve(const std::string& addressBoxText, const std::string& pastedAddresses) {
    return addressBoxText == kPastedMarker ? pastedAddresses : addressBoxText;
}

std::string BareItemNumberAddress(std::string_view line, std::string_view taobaoItemHost) {
    // Bounds the digit run so an over-long line of digits is not taken as an item number.
    constexpr std::size_t kMaxDigits = 20;
    if (line.empty() || line.size() > kMaxDigits)
        return {};
    for (const char c : line) {
        if (c < '0' || c > '9')
            return {};
    }
    return "http://" + std::string(taobaoItemHost) + "/item.htm?id=" + std::string(line);
}

std::string ShopHostOf(std::string_view address) {
    std::string host = Trim(TextBetween(address, "https://", "/"));
    if (host.empty())
        host = Trim(TextBetween(address, "http://", "/"));
    return host;
}

CategoryKey AnalyseCategoryAddress(std::string_view address, std::string_view shopHost) {
    CategoryKey result;
    // A lambda so the search address is built only when a kind-3 form matches.
    const auto searchAddress = [&] { return ShopPath(shopHost) + TextAfter(Trim(address), "/"); };
    if (Contains(address, "scid="))
        result = {1, Trim(TextBetween(address, "&scid=", "&"))};
    if (Contains(address, "catId="))
        result = {2, Trim(TextBetween(address, "&catId=", "&"))};
    if (Contains(address, "category-")) {
        std::string key = Trim(TextBetween(address, "category-", "."));
        // The key ends at its first dash: "category-123-4.htm" gives "123".
        if (const std::size_t dash = key.find('-'); dash != std::string::npos)
            key.resize(dash);
        result = {2, key};
    }
    if (Contains(address, "searcy_type") || Contains(address, "categoryp"))
        result = {3, searchAddress()};
    // Tested last, so an address with both "category-" and "scid=" becomes kind 3 whatever the
    // earlier tests set, with "#bd" removed.
    if (Contains(address, "category-") && Contains(address, "scid=")) {
        result = {3, ReplaceAll(searchAddress(), "#bd", "")};
    }
    return result;
}

std::string ShopFirstPageAddress(std::string_view shopHost) {
    return ShopPath(shopHost) + "search.htm?search=y";
}

std::string ListingPageAddress(EntryMode mode, const CrawlState& state, int page) {
    const std::string number = std::to_string(page);
    if (mode == EntryMode::Shop)
        return ShopPath(state.shopHost) + "search.htm?search=y&pageNum=" + number;
    switch (state.listKind) {
        case 1:
            return ShopPath(state.shopHost) + "search.htm?&search=y&scid=" + state.listKey +
                   "&viewType=grid&orderType=_hotsell&pageNum=" + number;
        case 2:
            return ShopPath(state.shopHost) + "search.htm?&search=y&catId=" + state.listKey +
                   "&viewType=grid&orderType=_hotsell&pageNum=" + number;
        default:
            // Kinds 0 and 3 use listKey as a whole address; kind 0 with an empty key yields just
            // "&pageNum=N".
            return state.listKey + "&pageNum=" + number;
    }
}

}  // namespace tallowin
