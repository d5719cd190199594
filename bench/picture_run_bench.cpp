// A 1000-item collection with every stage on, pictures included (5 main pictures, the swatches of the page and
// 4 description pictures shown in both descriptions per item), against the sample market at a fixed latency.
// Prints the wall time next to the lower bound (requests per item x latency x items / 5 workers) and the peak
// memory; fails when the ratio passes 1.05 or the peak passes 200 MiB.
//   picture_run_bench [--items N] [--latency MS]

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "channels.h"
#include "market.h"
#include "run/collection_run.h"

namespace {

class CountingHost final : public tallowin::RunHost {
public:
    void Log(const std::string&) override {}
    void SelectRow(int) override {}
    void RunEnded(const tallowin::RunReport& report) override {
        std::lock_guard lock(mutex_);
        report_ = report;
        ended_ = true;
        changed_.notify_all();
    }
    tallowin::RunReport Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ended_; });
        return report_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    tallowin::RunReport report_;
    bool ended_ = false;
};

}  // namespace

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
    market::SampleMarket server(marketOptions);
    if (!server.Start()) {
        std::fprintf(stderr, "picture_run_bench: the sample market did not start\n");
        return 1;
    }
    // The dynamic data comes over TLS, as on the marketplace.
    setenv("TALLOWIN_CA_FILE", server.CaFile().c_str(), 1);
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

    CountingHost host;
    const auto start = std::chrono::steady_clock::now();
    tallowin::RunReport report;
    {
        tallowin::CollectionRun run(setup, host);
        run.Start();
        report = host.Wait();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "bench"))
        files += entry.is_regular_file() ? 1 : 0;
    std::filesystem::remove_all(folder);

    const double requestsPerItem = static_cast<double>(server.State().requestCount.load()) / items;
    const double bound = requestsPerItem * latencyMs / 1000.0 * items / 5.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double ratio = seconds / bound;
    const double peakMiB = usage.ru_maxrss / 1024.0;
    std::printf("items %d, latency %d ms, requests per item %.2f, picture files per item %.2f, records %d\n", items,
                latencyMs, requestsPerItem, static_cast<double>(files) / items, report.recordCount);
    std::printf("wall time %.3f s, lower bound %.3f s, ratio %.3f, peak memory %.1f MiB\n", seconds, bound, ratio,
                peakMiB);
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
