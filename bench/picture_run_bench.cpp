// A 1000-item collection with every stage on, pictures included (5 main pictures, the swatches of the page and
// 4 description pictures shown in both descriptions per item), against the sample market at a fixed latency.
// Prints the wall time next to the lower bound (requests per item x latency x items / 5 workers), the peak
// memory and the program's processor time per item; fails when the ratio passes 1.05 or the peak passes 200 MiB.
//   picture_run_bench [--items N] [--latency MS]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_market.h"
#include "channels.h"
#include "run/collection_run.h"

int main(int argc, char** argv) {
    int items = 1000;
    int latencyMs = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--items")
            items = std::atoi(argv[i + 1]);
        if (name == "--latency")
            latencyMs = std::atoi(argv[i + 1]);
    }
    market::MarketOptions marketOptions;
    marketOptions.latencyMs = latencyMs;
    bench::BenchMarket server(marketOptions, false);
    if (!server.Start())
        return 1;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tallowin-picture-run-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    tallowin::OptionSnapshot snapshot;
    snapshot.downloadDescPictures = 1;
    snapshot.pictureFailMode = 3;
    snapshot.sjmx = false;
    tallowin::SharedOptions options;
    options.Publish(snapshot);
    tallowin::RunSetup setup;
    for (int i = 0; i < items; ++i) {
        const std::string id = std::to_string(650000000000LL + i);
        setup.rows.push_back({"bench", "", "", id});
    }
    for (const auto& [key, secret] : market::MarketChannels())
        setup.channels.push_back({key, secret});
    setup.endpoints = server.Endpoints();
    setup.options = &options;
    setup.path = {(folder / "bench.csv").string(), folder.string() + "/", "bench"};

    const double cpuBefore = bench::ProcessCpuSeconds();
    const bench::RunResult run = bench::RunToEnd(setup);
    const double cpuSeconds = bench::ProcessCpuSeconds() - cpuBefore;
    const tallowin::RunReport& report = run.report;
    const double seconds = run.seconds;
    long files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "bench"))
        files += entry.is_regular_file() ? 1 : 0;
    std::filesystem::remove_all(folder);

    const double requestsPerItem = static_cast<double>(server.Counts().requests) / items;
    const double bound = requestsPerItem * latencyMs / 1000.0 * items / 5.0;
    const double ratio = seconds / bound;
    const double peakMiB = bench::PeakMemoryMiB();
    std::printf("items %d, latency %d ms, requests per item %.2f, picture files per item %.2f, records %d\n", items,
                latencyMs, requestsPerItem, static_cast<double>(files) / items, report.recordCount);
    std::printf("wall time %.3f s, lower bound %.3f s, ratio %.3f, peak memory %.1f MiB\n", seconds, bound, ratio,
                peakMiB);
    std::printf("processor time of the program %.2f ms per item (the market runs apart)\n", cpuSeconds * 1000 / items);
    if (!report.packageWritten || report.recordCount != items) {
        std::printf("FAIL: the package holds %d of %d items\n", report.recordCount, items);
        return 1;
    }
    if (ratio > 1.05 || peakMiB > 200.0) {
        std::printf("FAIL: over 1.05 of the lower bound or over 200 MiB\n");
        return 1;
    }
    return 0;
}
