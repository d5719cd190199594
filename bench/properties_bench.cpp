// One item's property list of 1,000 to 100,000 values turned into the category's ids: values the schema lists,
// values of known properties outside their list and properties the schema does not know (a random id each), with a
// brand and a few model entries, against a category schema of 250 KB with its index, as a run has it. The time per
// value (the per_value counter) stays flat from row to row.

#include <benchmark/benchmark.h>

#include <string>

#include "collector/property_ids.h"
#include "collector/schema_index.h"
#include "schema_routes.h"

namespace {

struct NoRequests final : tallowin::PageRequests {
    std::string Visit(const std::string&, const tallowin::HttpVisitOptions&) override { return {}; }
    std::string VisitThreaded(const std::string&, const tallowin::HttpVisitThreadedOptions&) override { return {}; }
};

tallowin::ItemWork ItemWithValues(std::int64_t values) {
    tallowin::ItemWork item;
    item.categorySchema = std::make_shared<const std::string>(market::MarketCategorySchema("50000671", 250 * 1024));
    item.schemaIndex = tallowin::SchemaIndex::Build(item.categorySchema);
    item.pageText = "<li data-value=\"1627207:28320\">\n<a href=\"#\"><span>白色</span></a></li>\n";
    // Model entries nest into the brand's group, which is rewritten for each: an item has a few.
    item.propsText = "品牌:简素;型号:X1;系列:春风;品名:短袖;";
    for (std::int64_t n = 4; n < values; ++n) {
        const std::string number = std::to_string(n);
        switch (n % 3) {
            case 0:
                item.propsText += "材质:棉;";
                break;
            case 1:
                item.propsText += "材质:混纺" + number + ";";
                break;
            default:
                item.propsText += "附加属性" + std::to_string(n % 997) + ":取值" + number + ";";
                break;
        }
    }
    return item;
}

void BM_ConvertProperties(benchmark::State& state) {
    const tallowin::ItemWork prepared = ItemWithValues(state.range(0));
    NoRequests requests;
    const tallowin::Endpoints endpoints;
    tallowin::StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
    for (auto _ : state) {
        tallowin::ItemWork item = prepared;
        tallowin::ConvertProperties(item, context);
        benchmark::DoNotOptimize(item.data.cateProps);
    }
    state.counters["per_value"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ConvertProperties)->ArgName("values")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
