// One item's SKU work for items of 1,000 to 100,000 SKUs: the SKU map of a Tmall or a Taobao page with its dynamic
// data, or the open platform's answer, made into the SKU field; the custom values moved to standard ones (option 5);
// the seller's price rules and the record; the re-check's comparison of the SKUs. The services answer from memory.
// Work that grows with the SKUs alone keeps its time per SKU (the per_sku counter) flat from row to row.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "collector/detail.h"
#include "collector/open_platform.h"
#include "collector/sale_properties.h"
#include "item_model.h"
#include "market.h"
#include "package/record_layout.h"
#include "package/seller_rewrite.h"
#include "run/recheck.h"

namespace {

constexpr int kSizes = 100;

class MemoryRequests final : public tallowin::PageRequests {
public:
    std::string sib;
    std::string Visit(const std::string&, const tallowin::HttpVisitOptions&) override { return {}; }
    std::string VisitThreaded(const std::string&, const tallowin::HttpVisitThreadedOptions&) override { return sib; }
};

// skus / 100 colours (every tenth a custom value) with 100 sizes each.
market::MarketItem ItemWithSkus(bool tmall, std::int64_t skus) {
    market::MarketItem item = market::MarketItemModel(tmall ? "610000000003" : "610000000001");
    item.tmall = tmall;
    item.skuForm = 2;
    item.saleValues.clear();
    for (std::int64_t c = 0; c < skus / kSizes; ++c) {
        const bool custom = c % 10 == 9;
        item.saleValues.push_back({"1627207", (custom ? "-" : "") + std::to_string(100000 + c),
                                   "颜色" + std::to_string(c),
                                   custom ? market::SaleValueKind::Custom : market::SaleValueKind::Standard, ""});
    }
    for (int s = 0; s < kSizes; ++s)
        item.saleValues.push_back(
            {"20509", std::to_string(28314 + s), "尺码" + std::to_string(s), market::SaleValueKind::Standard, ""});
    return item;
}

struct Fixture {
    std::string page;
    std::string sib;
    std::string customValues;  // "pid:vid:name;" of the custom colours, as the sale-value stage leaves them
};

const Fixture& FixtureFor(int form, std::int64_t skus) {
    static std::map<std::pair<int, std::int64_t>, Fixture> fixtures;
    Fixture& fixture = fixtures[{form, skus}];
    if (!fixture.page.empty())
        return fixture;
    const market::MarketItem item = ItemWithSkus(form == 1, skus);
    for (const market::MarketSaleValue& value : item.saleValues) {
        if (value.kind == market::SaleValueKind::Custom)
            fixture.customValues += value.pid + ":" + value.vid + ":" + value.name + ";";
    }
    if (form == 2) {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item><title>样品</title>"
            "<num>100</num><price>39.00</price><skus>";
        for (const market::MarketSku& sku : market::MarketSkus(item)) {
            xml += "<sku><price>" + sku.price + "</price><properties>" + sku.key + "</properties><quantity>" +
                   std::to_string(sku.stock) + "</quantity></sku>";
        }
        fixture.page = xml + "</skus></item></item_get_response>";
        return fixture;
    }
    market::MarketState state{market::MarketOptions{}};
    state.httpHostPort = "127.0.0.1:1";
    fixture.page = "<html><head><meta charset=\"utf-8\"><title>样品-淘宝网</title></head><body>\n";
    fixture.page += form == 1 ? "<div>天猫Tmall</div>\n" : "";
    fixture.page += market::DetailMarkup(item, state) + "</body></html>\n";
    fixture.sib = market::DynamicDataAnswer(item, form == 1);
    return fixture;
}

// The SKU field of the page or answer, with the item's custom values moved to standard ones.
tallowin::ItemWork SkuField(const Fixture& fixture, int form, MemoryRequests& requests) {
    const tallowin::Endpoints endpoints = market::EndpointsAt("127.0.0.1:1");
    tallowin::OptionSnapshot options;
    options.zdyzbb = true;
    tallowin::StageContext context{requests, endpoints, options, {}, [](const std::string&) {}};
    tallowin::ItemWork item;
    item.itemNumber = "610000000001";
    item.pageText = fixture.page;
    item.isTmall = form == 1;
    if (form == 2) {
        const std::optional<tallowin::OpenPlatformAnswer> answer = tallowin::ReadOpenPlatformAnswer(item.pageText);
        if (answer && answer->item)
            item.openPlatform = std::make_shared<const tallowin::OpenPlatformItem>(*answer->item);
    }
    tallowin::ParsePricesStockLocation(item, context);
    item.customValues = fixture.customValues;
    tallowin::RewriteCustomSaleProperties(item, context);
    return item;
}

void BM_SkuField(benchmark::State& state) {
    const int form = static_cast<int>(state.range(1));
    const Fixture& fixture = FixtureFor(form, state.range(0));
    MemoryRequests requests;
    requests.sib = fixture.sib;
    std::size_t length = 0;
    for (auto _ : state) {
        const tallowin::ItemWork item = SkuField(fixture, form, requests);
        length = item.data.skuProps.size();
        benchmark::DoNotOptimize(item.data);
    }
    if (length == 0)
        state.SkipWithError("no SKU field");
    state.counters["per_sku"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The seller's price rules on every SKU, the record, and a re-check of the record against itself.
void BM_RecordAndCheck(benchmark::State& state) {
    const Fixture& fixture = FixtureFor(0, state.range(0));
    MemoryRequests requests;
    requests.sib = fixture.sib;
    tallowin::ItemWork item = SkuField(fixture, 0, requests);
    item.data.title = "样品";
    tallowin::SellerRules rules;
    tallowin::ParseSellerRules({"1.3", "5", ".90", "", "", "", false}, &rules);
    for (auto _ : state) {
        tallowin::ItemData data = item.data;
        tallowin::ApplySellerRules(rules, data);
        const std::string record = tallowin::AssembleRecord(data, 5, "127.0.0.1:1");
        const tallowin::ComparedValues values{data.price, data.num, tallowin::SkusOf(data.skuProps)};
        tallowin::RecheckedItem check;
        tallowin::CompareValues(values, values, check);
        benchmark::DoNotOptimize(record);
        benchmark::DoNotOptimize(check);
    }
    state.counters["per_sku"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SkuField)
    ->ArgNames({"skus", "form"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordAndCheck)->ArgName("skus")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
