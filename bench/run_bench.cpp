// The run's throughput: a 1000-item collection against the sample market with a fixed latency per request and
// a fixed cost per new connection (a handshake round trip). The lower bound, with every connection kept alive,
// is requests x latency / 5 workers; the run should come within 5 % of it on under 0.02 connections per request.
// The run goes once without its journal and once with it (each record appended and synced beside the package), in
// turn for --rounds rounds; the journal's cost is the ratio of the two wall times (budget: at most 2 %).
//   run_bench [--items N] [--latency MS] [--connection-delay MS] [--rounds N]

#include <sys/resource.h>

#include <algorithm>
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
#include "run/run_journal.h"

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

struct Measure {
    double seconds = 0;
    long requests = 0;
    long connections = 0;
    tallowin::RunReport report;
};

Measure RunOnce(market::SampleMarket& server, const tallowin::RunSetup& setup) {
    const long requestsBefore = server.State().requestCount.load();
    const long connectionsBefore = server.State().connectionCount.load();
    CountingHost host;
    Measure measure;
    const auto start = std::chrono::steady_clock::now();
    {
        tallowin::CollectionRun run(setup, host);
        run.Start();
        measure.report = host.Wait();
    }
    measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measure.requests = server.State().requestCount.load() - requestsBefore;
    measure.connections = server.State().connectionCount.load() - connectionsBefore;
    return measure;
}

int main(int argc, char** argv) {
    int items = 1000;
    int latencyMs = 20;
    int connectionDelayMs = 20;
    int rounds = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--items")
            items = std::atoi(argv[i + 1]);
        if (name == "--latency")
            latencyMs = std::atoi(argv[i + 1]);
        if (name == "--connection-delay")
            connectionDelayMs = std::atoi(argv[i + 1]);
        if (name == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    market::MarketOptions marketOptions;
    marketOptions.latencyMs = latencyMs;
    marketOptions.connectionDelayMs = connectionDelayMs;
    market::SampleMarket server(marketOptions);
    if (!server.Start()) {
        std::fprintf(stderr, "run_bench: the sample market did not start\n");
        return 1;
    }
    // The dynamic data comes over TLS, as on the marketplace.
    setenv("TALLOWIN_CA_FILE", server.CaFile().c_str(), 1);
    // Beside the build, on the disk a package goes to (a temporary folder may live in memory, where a sync is free).
    const std::filesystem::path folder = std::filesystem::current_path() / "tallowin-run-bench";
    std::filesystem::create_directories(folder);
    const std::filesystem::path home = folder / "home";
    std::filesystem::create_directories(home);
    setenv("TALLOWIN_HOME", home.c_str(), 1);

    tallowin::SharedOptions options;
    tallowin::RunSetup setup;
    for (int i = 0; i < items; ++i) {
        const std::string id = std::to_string(640000000000LL + i);
        setup.rows.push_back({"bench", "", "", id});
    }
    for (const auto& [key, secret] : market::MarketChannels())
        setup.channels.push_back({key, secret});
    setup.endpoints = server.Endpoints();
    setup.options = &options;
    setup.path = {(folder / "bench.csv").string(), folder.string() + "/", "bench"};

    int failures = 0;
    double withoutJournal = 0;
    double withJournal = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const bool journal : {false, true}) {
            setup.journal = journal;
            const Measure m = RunOnce(server, setup);
            (journal ? withJournal : withoutJournal) += m.seconds;
            const double requestsPerItem = static_cast<double>(m.requests) / items;
            const double connectionsPerRequest = m.requests > 0 ? static_cast<double>(m.connections) / m.requests : 0.0;
            const double bound = requestsPerItem * latencyMs / 1000.0 * items / 5.0;
            const double ratio = m.seconds / bound;
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::printf(
                "journal %s: items %d, latency %d ms, connection delay %d ms, requests per item %.2f, "
                "records %d\n",
                journal ? "on" : "off", items, latencyMs, connectionDelayMs, requestsPerItem, m.report.recordCount);
            std::printf("  requests %ld, connections %ld, connections per request %.4f\n", m.requests, m.connections,
                        connectionsPerRequest);
            std::printf("  wall time %.3f s, lower bound %.3f s, ratio %.3f, peak memory %.1f MiB\n", m.seconds, bound,
                        ratio, usage.ru_maxrss / 1024.0);
            if (!m.report.packageWritten || m.report.recordCount != items) {
                std::printf("FAIL: the package holds %d of %d items\n", m.report.recordCount, items);
                ++failures;
            }
            if (ratio > 1.05) {
                std::printf("FAIL: more than 5 %% above the lower bound\n");
                ++failures;
            }
            if (connectionsPerRequest >= 0.02) {
                std::printf("FAIL: connections are not kept alive\n");
                ++failures;
            }
            if (std::filesystem::exists(tallowin::JournalPathFor(setup.path.csvPath))) {
                std::printf("FAIL: the journal outlived the written package\n");
                ++failures;
            }
        }
    }
    // The journal's own work, without the run around it: as many appends, each written and synced, of the size
    // of an average record. Steadier than the difference of two runs on a busy machine.
    std::error_code ignored;
    const auto packageBytes = std::filesystem::file_size(setup.path.csvPath, ignored);
    const std::string record(ignored ? 10000 : static_cast<std::size_t>(packageBytes) / items, 'x');
    const std::string journalPath = (folder / "alone.journal").string();
    tallowin::RunJournal journal;
    std::string error;
    const auto appendStart = std::chrono::steady_clock::now();
    bool appended = journal.Create(journalPath, setup.path, 5, setup.rows, home.string(), &error);
    for (int i = 0; appended && i < items; ++i)
        appended = journal.Append(i, setup.rows[static_cast<std::size_t>(i)].id, record);
    const double appendSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - appendStart).count();
    journal.Remove();
    if (!appended) {
        std::printf("FAIL: the journal could not be written: %s\n", error.c_str());
        ++failures;
    }
    std::printf(
        "journal alone: %d appends of %zu bytes, each synced, %.3f s (%.3f ms each) = %.2f %% of the "
        "run's wall time without it\n",
        items, record.size(), appendSeconds, appendSeconds * 1000 / items,
        appendSeconds / (withoutJournal / rounds) * 100);

    std::filesystem::remove_all(folder);
    const double cost = withJournal / withoutJournal - 1;
    std::printf(
        "journal: wall time on %.3f s, off %.3f s (%d round%s), on/off ratio %.4f, cost %+.2f %% "
        "(budget 2 %%)\n",
        withJournal / rounds, withoutJournal / rounds, rounds, rounds == 1 ? "" : "s", withJournal / withoutJournal,
        cost * 100);
    return failures == 0 ? 0 : 1;
}
