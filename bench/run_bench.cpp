// The run's throughput: a 1000-item collection against the sample market with a fixed latency per request and
// a fixed cost per new connection (a handshake round trip). The lower bound, with every connection kept alive,
// is requests x latency / 5 workers; the run should come within 5 % of it (--goal: another ratio, as 1.10 for a
// 5 ms latency, where the machine's own wake-ups weigh more) on under 0.02 connections per request.
// The run goes once without its journal and once with it (each record appended and synced beside the package), in
// turn for --rounds rounds; the journal's cost is the ratio of the two wall times (budget: at most 2 %).
// The market runs as a process of its own (--market-here: in this one), so that the processor time printed per
// item, in all and for each part of an item's work, is the program's own.
//   run_bench [--items N] [--latency MS] [--connection-delay MS] [--rounds N] [--goal RATIO] [--market-here]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_market.h"
#include "channels.h"
#include "collector/collector_worker.h"
#include "run/collection_run.h"
#include "run/run_journal.h"

constexpr int kWorkers = 5;  // the run's workers

struct Measure {
    bench::RunResult run;
    long requests = 0;
    long connections = 0;
    double cpuSeconds = 0;  // this process's, the market's left out when it runs as its own process
    std::vector<tallowin::PartCpuTime> parts;
};

Measure RunOnce(bench::BenchMarket& server, const tallowin::RunSetup& setup) {
    const bench::MarketCounts before = server.Counts();
    const std::vector<tallowin::PartCpuTime> partsBefore = tallowin::ItemPartCpuTimes();
    const double cpuBefore = bench::ProcessCpuSeconds();
    Measure measure;
    measure.run = bench::RunToEnd(setup);
    measure.cpuSeconds = bench::ProcessCpuSeconds() - cpuBefore;
    const bench::MarketCounts after = server.Counts();
    measure.requests = after.requests - before.requests;
    measure.connections = after.connections - before.connections;
    measure.parts = tallowin::ItemPartCpuTimes();
    for (std::size_t i = 0; i < measure.parts.size() && i < partsBefore.size(); ++i)
        measure.parts[i].seconds -= partsBefore[i].seconds;
    return measure;
}

int main(int argc, char** argv) {
    int items = 1000;
    int latencyMs = 20;
    int connectionDelayMs = 20;
    int rounds = 1;
    double goal = 1.05;
    bool marketHere = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--market-here") {
            marketHere = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (name == "--items")
            items = std::atoi(argv[i + 1]);
        if (name == "--latency")
            latencyMs = std::atoi(argv[i + 1]);
        if (name == "--connection-delay")
            connectionDelayMs = std::atoi(argv[i + 1]);
        if (name == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--goal")
            goal = std::atof(argv[i + 1]);
        ++i;
    }
    market::MarketOptions marketOptions;
    marketOptions.latencyMs = latencyMs;
    marketOptions.connectionDelayMs = connectionDelayMs;
    bench::BenchMarket server(marketOptions, !marketHere);
    if (!server.Start())
        return 1;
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
            const tallowin::RunReport& report = m.run.report;
            (journal ? withJournal : withoutJournal) += m.run.seconds;
            const double requestsPerItem = static_cast<double>(m.requests) / items;
            const double connectionsPerRequest = m.requests > 0 ? static_cast<double>(m.connections) / m.requests : 0.0;
            const double bound = requestsPerItem * latencyMs / 1000.0 * items / kWorkers;
            const double ratio = m.run.seconds / bound;
            std::printf(
                "journal %s: items %d, latency %d ms, connection delay %d ms, requests per item %.2f, "
                "records %d\n",
                journal ? "on" : "off", items, latencyMs, connectionDelayMs, requestsPerItem, report.recordCount);
            std::printf("  requests %ld, connections %ld, connections per request %.4f\n", m.requests, m.connections,
                        connectionsPerRequest);
            std::printf("  wall time %.3f s, lower bound %.3f s, ratio %.3f, peak memory %.1f MiB\n", m.run.seconds,
                        bound, ratio, bench::PeakMemoryMiB());
            std::printf("  processor time of the program %.2f ms per item (%s)\n", m.cpuSeconds * 1000 / items,
                        marketHere ? "the market's included: it runs in this process" : "the market runs apart");
            for (const tallowin::PartCpuTime& part : m.parts)
                std::printf("    %-28s %7.3f ms per item\n", part.part.c_str(), part.seconds * 1000 / items);
            if (!report.packageWritten || report.recordCount != items) {
                std::printf("FAIL: the package holds %d of %d items\n", report.recordCount, items);
                ++failures;
            }
            if (ratio > goal) {
                std::printf("FAIL: above %.2f of the lower bound\n", goal);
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
    // of an average record, from five threads as the workers append. Steadier than the difference of two runs on a
    // busy machine.
    std::error_code ignored;
    const auto packageBytes = std::filesystem::file_size(setup.path.csvPath, ignored);
    const std::string record(ignored ? 10000 : static_cast<std::size_t>(packageBytes) / items, 'x');
    const std::string journalPath = (folder / "alone.journal").string();
    tallowin::RunJournal journal;
    std::string error;
    const auto appendStart = std::chrono::steady_clock::now();
    std::atomic<bool> appended = journal.Create(journalPath, setup.path, 5, setup.rows, home.string(), &error);
    std::vector<std::thread> appenders;
    for (int t = 0; t < kWorkers; ++t) {
        appenders.emplace_back([&, t] {
            for (int i = t; appended && i < items; i += kWorkers) {
                if (!journal.Append(i, setup.rows[static_cast<std::size_t>(i)].id, record))
                    appended = false;
            }
        });
    }
    for (std::thread& appender : appenders)
        appender.join();
    const double appendSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - appendStart).count();
    journal.Remove();
    if (!appended) {
        std::printf("FAIL: the journal could not be written: %s\n", error.c_str());
        ++failures;
    }
    std::printf(
        "journal alone: %d appends of %zu bytes from %d threads, each synced, %.3f s (%.3f ms each) = %.2f %% of "
        "the run's wall time without it\n",
        items, record.size(), kWorkers, appendSeconds, appendSeconds * 1000 / items,
        appendSeconds / (withoutJournal / rounds) * 100);

    std::filesystem::remove_all(folder);
    const double marketCpu = server.Stop();
    if (!marketHere)
        std::printf("the market's own process used %.2f s of processor time\n", marketCpu);
    const double cost = withJournal / withoutJournal - 1;
    std::printf(
        "journal: wall time on %.3f s, off %.3f s (%d round%s), on/off ratio %.4f, cost %+.2f %% "
        "(budget 2 %%)\n",
        withJournal / rounds, withoutJournal / rounds, rounds, rounds == 1 ? "" : "s", withJournal / withoutJournal,
        cost * 100);
    return failures == 0 ? 0 : 1;
}
