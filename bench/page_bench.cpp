// Marker extraction and the SKU pattern over item pages of 300 KB and 600 KB; the bytes-per-second figures show
// whether the cost grows linearly with the page.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "item_page.h"
#include "web/regex.h"
#include "web/text.h"

namespace {

// Each page size is built once and kept in a function-static map, with an empty string marking a
// page not built yet. The returned reference stays valid because std::map never moves its nodes.
const std::string& Page(std::int64_t kilobytes) {
    static std::map<std::int64_t, std::string> pages;
    std::string& page = pages[kilobytes];
    if (page.empty()) {
        page = bench::MakeItemPage(static_cast<std::size_t>(kilobytes) * 1024);
    }
    return page;
}

void BM_TextBetweenNearEnd(benchmark::State& state) {
    const std::string& page = Page(state.range(0));
    for (auto _ : state) {
        // MakeItemPage writes the seller block in the page's tail, so this search scans almost the
        // whole page.
        std::string nick = tallowin::TextBetween(page, "#引号sellerNick#引号:#引号", "#引号");
        benchmark::DoNotOptimize(nick);
        // An empty result ends the benchmark with an error, so a missed marker is not reported as
        // a fast run.
        if (nick.empty()) {
            state.SkipWithError("marker not found");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}

void BM_SkuPattern(benchmark::State& state) {
    const std::string& page = Page(state.range(0));
    tallowin::RegexObject sku;
    // Compiled once, outside the timed loop. The pattern captures the colour pair, an optional
    // size pair, the price (matched lazily) and the stock of each SKU map entry.
    sku.Create(R"re(";(\d+:\d+);(\d+:\d+)?;?":\{"price":"(.*?)","stock":"(\d+)")re");
    int matches = 0;
    for (auto _ : state) {
        matches = sku.Execute(page);
        benchmark::DoNotOptimize(matches);
    }
    // The last Execute result is reported as the SKU count, to be checked against the page's one
    // SKU per kilobyte.
    state.counters["skus"] = matches;
    // Counting the page size for every iteration gives a bytes-per-second figure that can be
    // compared across both page sizes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}

BENCHMARK(BM_TextBetweenNearEnd)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkuPattern)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
