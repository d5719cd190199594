// The pattern work of reading one listing page (item and price matches, pairing, rows) on pages of 100 KB,
// 1 MB and 4 MB. The page is the sample market's listing with plain links filling it up, the markup that makes
// a backtracking search retry from every "<a". Growth from one size to the next should be close to linear.

#include <benchmark/benchmark.h>

#include <string>

#include "listing/listing_page.h"
#include "listing/listing_patterns.h"
#include "listing_routes.h"
#include "web/regex.h"

namespace {

std::string PageOfSize(std::size_t bytes) {
    market::ShopSetup shop;
    shop.pages = 40;
    shop.itemsPerPage = 60;
    const std::size_t bare = market::ShopListingPage(shop, 1, "127.0.0.1:8080").size();
    shop.fillerBytes = bytes > bare ? static_cast<int>(bytes - bare) : 0;
    return market::ShopListingPage(shop, 1, "127.0.0.1:8080");
}

void CrawlPagePatterns(benchmark::State& state) {
    const std::string page = PageOfSize(static_cast<std::size_t>(state.range(0)));
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto found = tallowin::ExtractListingRows(page, "127.0.0.1:8080");
        rows = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["page_kb"] = static_cast<double>(page.size()) / 1024;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(CrawlPagePatterns)->Arg(100 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// The same item pattern through the backtracking engine, for comparison on the small page only.
void CrawlPageBacktrackingReference(benchmark::State& state) {
    const std::string page = PageOfSize(static_cast<std::size_t>(state.range(0)));
    const std::string body(tallowin::ListingBody(page));
    const tallowin::PerlRegex items{std::string(tallowin::kItemPatternA1)};
    std::size_t matches = 0;
    for (auto _ : state) {
        const auto found = items.SearchAll(body);
        matches = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(CrawlPageBacktrackingReference)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
