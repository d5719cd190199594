/*
 * Turns an item address into its number and title. ResolveItemPage fetches and decodes the page,
 * trying a second client when the first answer is empty. ParseItemPage takes the number from the
 * first marker pair that yields non-blank text, and the title from the title element.
 */
#include "listing/item_page.h"

#include <array>
#include <utility>

#include "web/codepage.h"
#include "web/text.h"

namespace tallowin {
namespace {

bool Blank(std::string_view text) {
    return Trim(text).empty();
}

}  // namespace

std::optional<ItemPageInfo> ParseItemPage(std::string_view page) {
    // The item pages of both marketplaces, old and new, carry the number in one of these places.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kIdMarkers{{
        {"itemId:\"", "\","},
        {"itemId:'", "',"},
        {"item_id\" value=\"", "\"/>"},
        {"J_itemId\" value='", "'/>"},
    }};
    ItemPageInfo info;
    // The markers are tried in order and the first with non-blank text between its two ends wins,
    // so a page carrying two forms uses the earlier one.
    for (const auto& [left, right] : kIdMarkers) {
        info.id = TextBetween(page, left, right);
        if (!Blank(info.id))
            break;
    }
    if (Blank(info.id))
        return std::nullopt;
    info.title = TextBetween(page, "<title>", "</title>");
    // A title element written with a space before its '>' is the second try.
    if (info.title.empty())
        info.title = TextBetween(page, "<title >", "</title>");
    if (Blank(info.title))
        return std::nullopt;
    return info;
}

std::optional<ItemPageInfo> ResolveItemPage(const std::string& address, const ItemPageRequest& request) {
    HttpVisitThreadedOptions first;
    first.timeoutSeconds = request.timeoutSeconds;
    first.cancel = request.cancel;
    std::string page = DecodePage(HttpVisitThreaded(address, first));
    // The second request is skipped once the cancel hook reports a stop, so a stopped command does
    // not wait on it.
    if (page.empty() && !(request.cancel && request.cancel())) {
        std::string secondAddress = address;
        XmlHttpVisitExOptions second;
        second.cancel = request.cancel;
        page = DecodePage(XmlHttpVisitEx(secondAddress, second));
    }
    return ParseItemPage(page);
}

}  // namespace tallowin
