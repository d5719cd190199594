// Every parsing step of the detail and property stages (category, certificate, SKU prices and stock, location,
// mobile price, properties and food fields) over generated item pages of 300 KB and 600 KB with 200 SKUs, Tmall
// and Taobao. The services answer from memory; the per-item time is the CPU figure.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>

#include "collector/detail.h"
#include "collector/properties.h"
#include "item_model.h"
#include "item_page.h"
#include "market.h"

namespace {

// Answers without a network: every plain visit returns `mobile`, and every threaded visit returns
// `sib`, whatever the address or options.
class MemoryRequests final : public tallowin::PageRequests {
public:
    std::string sib;
    std::string mobile;
    std::string Visit(const std::string&, const tallowin::HttpVisitOptions&) override { return mobile; }
    std::string VisitThreaded(const std::string&, const tallowin::HttpVisitThreadedOptions&) override { return sib; }
};

// Replaces the model's sale values with 20 values under property 1627207 and 10 under 20509, which
// give 20 × 10 = 200 combinations. It also appends two extra properties for the food fields to
// parse.
market::MarketItem BigItem(bool tmall) {
    market::MarketItem item = market::MarketItemModel(tmall ? "610000000003" : "610000000001");
    item.tmall = tmall;
    item.saleValues.clear();
    for (int c = 0; c < 20; ++c)
        item.saleValues.push_back(
            {"1627207", std::to_string(28320 + c), "颜色" + std::to_string(c), market::SaleValueKind::Standard, ""});
    for (int s = 0; s < 10; ++s)
        item.saleValues.push_back(
            {"20509", std::to_string(28314 + s), "尺码" + std::to_string(s), market::SaleValueKind::Standard, ""});
    item.props.insert(item.props.end(), {{"配料表", "水,糖"}, {"生产日期", "2015-12-01 至 2015-12-28"}});
    return item;
}

struct Fixture {
    std::string page;
    std::string sib;
    std::string mobile;
};

// Builds each (tmall, kilobytes) fixture once and keeps it in a function-static map. Because
// operator[] default-constructs a missing entry, an empty page means the entry is not built yet.
// The returned reference stays valid because std::map never moves its nodes.
const Fixture& FixtureFor(bool tmall, std::int64_t kilobytes) {
    static std::map<std::pair<bool, std::int64_t>, Fixture> fixtures;
    Fixture& fixture = fixtures[{tmall, kilobytes}];
    if (fixture.page.empty()) {
        market::MarketState state{market::MarketOptions{}};
        state.httpHostPort = "127.0.0.1:1";
        const market::MarketItem item = BigItem(tmall);
        std::string page = "<html><head><meta charset=\"utf-8\"><title>样品-淘宝网</title></head><body>\n";
        page += tmall ? "<div>天猫Tmall</div>\n" : "";
        page += market::DetailMarkup(item, state);
        // The fixed seed makes the description filler the same on every build. The filler grows
        // the page to at least kilobytes × 1024 bytes before the closing tags are added.
        bench::PageRandom random(7);
        bench::AppendDescription(page, static_cast<std::size_t>(kilobytes) * 1024, random);
        fixture.page = page + "</body></html>\n";
        fixture.sib = market::DynamicDataAnswer(item, tmall);
        fixture.mobile = market::MobileDetailAnswer(item);
    }
    return fixture;
}

// Range 0 is the page size in kilobytes, and range 1 chooses the Tmall or the Taobao page.
void BM_DetailParsing(benchmark::State& state) {
    const bool tmall = state.range(1) != 0;
    const Fixture& fixture = FixtureFor(tmall, state.range(0));
    MemoryRequests requests;
    requests.sib = fixture.sib;
    requests.mobile = fixture.mobile;
    const tallowin::Endpoints endpoints = market::EndpointsAt("127.0.0.1:1");
    tallowin::OptionSnapshot options;
    options.zhj = true;
    tallowin::StageContext context{requests, endpoints, options, {}, [](const std::string&) {}};
    std::size_t entries = 0;
    // Each iteration starts from a fresh ItemWork and a fresh copy of the page text, so no step
    // sees the results of an earlier iteration. The copy is timed along with the parsing.
    for (auto _ : state) {
        tallowin::ItemWork item;
        item.itemNumber = "610000000001";
        item.pageText = fixture.page;
        item.isTmall = tmall;
        tallowin::ParseCategory(item, context);
        tallowin::ParseCertificate(item, context);
        tallowin::ParsePricesStockLocation(item, context);
        tallowin::FetchMobileDetail(item, context);
        tallowin::ParseProperties(item, context);
        // The number of ':' characters in skuProps stands in for the count of SKU entries.
        entries = static_cast<std::size_t>(std::count(item.data.skuProps.begin(), item.data.skuProps.end(), ':'));
        benchmark::DoNotOptimize(item.data);
    }
    // If no entry was found, parsing produced nothing, and the run is marked as an error rather
    // than reported as a fast time.
    if (entries == 0)
        state.SkipWithError("no SKU entries");
    state.counters["page_kb"] = static_cast<double>(fixture.page.size()) / 1024.0;
    state.counters["sib_kb"] = static_cast<double>(fixture.sib.size()) / 1024.0;
}

// Each argument pair is {kilobytes, tmall flag}.
BENCHMARK(BM_DetailParsing)
    ->ArgNames({"kb", "tmall"})
    ->Args({300, 1})
    ->Args({600, 1})
    ->Args({300, 0})
    ->Args({600, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
