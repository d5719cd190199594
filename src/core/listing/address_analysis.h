#pragma once
// What a pasted shop or category address names, and the addresses of its listing pages.

#include <string>
#include <string_view>

#include "listing/crawl_state.h"
#include "listing/entry_mode.h"

namespace tallowin {

// The addresses a single-item command reads: the address box's text unless it shows the marker.
std::string AddressesToResolve(const std::string& addressBoxText, const std::string& pastedAddresses);

// A line that is a bare item number (decimal digits only, as "复制宝贝ID" copies them) names the item page
// "http://" + taobaoItemHost + "/item.htm?id=" + number; "" for any other line.
std::string BareItemNumberAddress(std::string_view line, std::string_view taobaoItemHost);

// Host part of an address: between "https://" (else "http://") and the next "/", trimmed; "" without that "/".
std::string ShopHostOf(std::string_view address);

struct CategoryKey {
    int kind = 0;
    std::string key;
};
// The category a pasted address names, by the marketplace's address forms, checked in order; a later form that
// applies replaces an earlier one. An empty key means the address names no category.
CategoryKey AnalyseCategoryAddress(std::string_view address, std::string_view shopHost);

// Listing-page addresses.
std::string ShopFirstPageAddress(std::string_view shopHost);
std::string ListingPageAddress(EntryMode mode, const CrawlState& state, int page);

}  // namespace tallowin
