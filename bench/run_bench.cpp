// The run's throughput: a 1000-item collection against the sample market with a fixed latency per request.
// The lower bound is requests per item x latency x items / 5 workers; the run should come within 10 % of it.
//   run_bench [--items N] [--latency MS]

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
    marketOptions.https = false;
    marketOptions.latencyMs = latencyMs;
    market::SampleMarket server(marketOptions);
    if (!server.Start()) {
        std::fprintf(stderr, "run_bench: the sample market did not start\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tallowin-run-bench";
    std::filesystem::create_directories(folder);

    tallowin::SharedOptions options;
    tallowin::RunSetup setup;
    for (int i = 0; i < items; ++i) {
        const std::string id = std::to_string(640000000000LL + i);
        setup.rows.push_back({"bench", "", "", id});
    }
    for (const auto& [key, secret] : market::MarketChannels())
        setup.channels.push_back({key, secret});
    setup.endpoints.ItemProxyHost = server.HostPort();
    setup.endpoints.DirectItemAddress = server.BaseUrl() + "/direct/item?id=";
    setup.endpoints.OpenApiGateway = server.BaseUrl() + "/router/rest";
    setup.endpoints.MobileDetailHost = server.HostPort();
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
    std::filesystem::remove_all(folder);

    const double requestsPerItem = static_cast<double>(server.State().requestCount.load()) / items;
    const double bound = requestsPerItem * latencyMs / 1000.0 * items / 5.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double ratio = seconds / bound;
    std::printf("items %d, latency %d ms, requests per item %.2f, records %d\n", items, latencyMs, requestsPerItem,
                report.recordCount);
    std::printf("wall time %.3f s, lower bound %.3f s, ratio %.3f, peak memory %.1f MiB\n", seconds, bound, ratio,
                usage.ru_maxrss / 1024.0);
    if (!report.packageWritten || report.recordCount != items) {
        std::printf("FAIL: the package holds %d of %d items\n", report.recordCount, items);
        return 1;
    }
    if (ratio > 1.10) {
        std::printf("FAIL: more than 10 %% above the lower bound\n");
        return 1;
    }
    return 0;
}
