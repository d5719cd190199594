#pragma once
// A single item address resolved by reading its page.

#include <optional>
#include <string>
#include <string_view>

#include "web/http.h"

namespace tallowin {

struct ItemPageInfo {
    std::string id;     // as found on the page
    std::string title;  // the whole title element, site suffix included
};

// Item number and title from a decoded item page; nothing when either is missing.
std::optional<ItemPageInfo> ParseItemPage(std::string_view page);

struct ItemPageRequest {
    std::optional<int> timeoutSeconds;  // the first request's time limit; absent: its default
    CancelHook cancel;
};
// Fetches the page behind `address` (a second client when the first answer is empty) and parses it.
std::optional<ItemPageInfo> ResolveItemPage(const std::string& address, const ItemPageRequest& request = {});

}  // namespace tallowin
