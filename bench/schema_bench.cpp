// The sale values (20) and property ids (30 properties) of one item against category schemas of 250 KB, 500 KB
// and 1 MB, with the schema's index built once as a run builds it per category; and the index's build alone. The
// times show how the two steps and the build grow with the schema.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "collector/category_schema.h"
#include "collector/property_ids.h"
#include "collector/schema_index.h"
#include "schema_routes.h"

namespace {

// Both visits return an empty string, so the stages touch no network and any page they ask for
// comes back empty.
struct NoRequests final : tallowin::PageRequests {
    std::string Visit(const std::string&, const tallowin::HttpVisitOptions&) override { return {}; }
    std::string VisitThreaded(const std::string&, const tallowin::HttpVisitThreadedOptions&) override { return {}; }
};

// Builds one item: a schema padded to `kilobytes`×1024 bytes with its index, 20 sale values in the
// page text, and 30 properties.
tallowin::ItemWork MakeItem(std::int64_t kilobytes) {
    tallowin::ItemWork item;
    item.categorySchema = std::make_shared<const std::string>(
        market::MarketCategorySchema("50000671", static_cast<std::size_t>(kilobytes) * 1024));
    // The index is built here, outside the timed loop, so the first benchmark times lookups only;
    // BM_SchemaIndexBuild times the build.
    item.schemaIndex = tallowin::SchemaIndex::Build(item.categorySchema);
    const char* colours[][2] = {{"28320", "白色"}, {"28341", "黑色（现货）"}, {"28326", "红色"},
                                {"28338", "蓝色"}, {"3232483", "军绿色"},     {"28332", "浅灰色"}};
    for (int n = 0; n < 20; ++n) {
        // Values 16–19 get "-" ids and made-up names, e.g. n=17 gives "1627207:-1017"; the first
        // 16 cycle through the six colours, so n=7 uses colours[1].
        const bool custom = n >= 16;
        const std::string pv =
            custom ? "1627207:-" + std::to_string(1000 + n) : std::string("1627207:") + colours[n % 6][0];
        const std::string name = custom ? "定制拼色" + std::to_string(n) : colours[n % 6][1];
        item.pageText += "<li data-value=\"" + pv + "\">\n<a href=\"#\"><span>" + name + "</span></a></li>\n";
    }
    // Thirteen fixed properties, 材质 among them twice, plus the 17 numbered ones below, 30 in all.
    item.propsText =
        "材质:棉;品牌:简素;风格:通勤(OL);适用对象:男/女;净含量:500g;重量(g):500g;书名:山海经;系列:春风;型号:X1;"
        "颜色分类:白色;尺码:M;材质:麻;货号:A1;";
    for (int n = 0; n < 17; ++n)
        item.propsText += "附加属性" + std::to_string(n * 7) + ":取值" + std::to_string(n) + ";";
    return item;
}

void BM_SaleValuesAndPropertyIds(benchmark::State& state) {
    const tallowin::ItemWork prepared = MakeItem(state.range(0));
    NoRequests requests;
    const tallowin::Endpoints endpoints;
    tallowin::StageContext context{requests, endpoints, {}, {}, [](const std::string&) {}};
    for (auto _ : state) {
        // The prepared item is copied on each pass so every pass starts from the same input; the
        // copy's time is included in the measurement.
        tallowin::ItemWork item = prepared;
        tallowin::SortSaleValues(item, context);
        tallowin::ConvertProperties(item, context);
        benchmark::DoNotOptimize(item.data.cateProps);
    }
    // Throughput is counted against the schema's size, not the item's 20 values.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(prepared.Schema().size()));
}

void BM_SchemaIndexBuild(benchmark::State& state) {
    const auto schema = std::make_shared<const std::string>(
        market::MarketCategorySchema("50000671", static_cast<std::size_t>(state.range(0)) * 1024));
    for (auto _ : state)
        benchmark::DoNotOptimize(tallowin::SchemaIndex::Build(schema));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(schema->size()));
}

}  // namespace

BENCHMARK(BM_SaleValuesAndPropertyIds)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
// The build is also timed at 4000 KB, beyond the sizes the two steps use.
BENCHMARK(BM_SchemaIndexBuild)->Arg(500)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
