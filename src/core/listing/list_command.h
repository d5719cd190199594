#pragma once
// "添加到列表": turns the pasted text into item-list rows by the entry mode: single items are resolved from
// their pages, a shop or category is crawled page by page. Runs on the calling thread and reports through
// a ListingHost; no exception leaves these functions.

#include <optional>
#include <string>

#include "listing/address_analysis.h"
#include "listing/crawl_state.h"
#include "listing/listing_host.h"
#include "settings/endpoints.h"

namespace tallowin {

struct AddToListRequest {
    std::string addressBoxText;  // as the box shows it, untrimmed
    EntryMode entryMode = EntryMode::Single;
    std::string pastedAddresses;  // what the multi-address window holds
};

struct ListingSettings {
    Endpoints endpoints;
    // Time limit of the page requests; absent: the requests' own default.
    std::optional<int> requestTimeoutSeconds;
};

// One whole log line as the log box shows it: time stamp, message, "\r\n".
std::string ListingLogLine(const std::string& message);

// The whole command. `state` is the crawl state kept between commands.
void AddToList(const AddToListRequest& request, const ListingSettings& settings, CrawlState& state, ListingHost& host,
               ListingStop& stop);

}  // namespace tallowin
