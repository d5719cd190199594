// Shop and category listing pages: the linear scans, the page count and the rows.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "listing/listing_page.h"
#include "listing/listing_patterns.h"

// The whole input is one page. Each of the scanner's four match lists must run in order inside the
// page, and the other readers run only to catch faults.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    const tallowin::ListingScanner scanner(page);
    for (const auto& matches : {scanner.ItemsA1(), scanner.PricesB1(), scanner.ItemsA2(), scanner.PricesB2()}) {
        std::size_t previous = 0;
        for (const tallowin::ListingMatch& match : matches) {
            // previous holds the last end, so [2,5) then [4,7) aborts because 4 < 5, while
            // touching matches [2,5) and [5,7) pass.
            if (match.begin < previous || match.end < match.begin || match.end > page.size())
                std::abort();
            previous = match.end;
        }
    }
    tallowin::ReadPageCount(page);
    tallowin::ExtractListingRows(page, "item.shop-market.example");
    tallowin::ListingBody(page);
    return 0;
}
