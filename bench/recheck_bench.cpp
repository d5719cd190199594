// The re-check's throughput: a package of 1000 items, copied from the sample market, checked again against the
// market in its changed mode with a fixed latency per request and a fixed cost per new connection. A re-check asks
// only what price, stock and SKUs need: at most 3 requests an item. Its lower bound, as the copy run's, is
// requests x latency / 5 workers; the re-check should stay within 1.1 x of it. The check writes the update package
// through its journal, as `tallowin-collect --recheck --out` does, or (--no-out) keeps its records for the window's
// "生成更新数据包" without a journal.
//   recheck_bench [--items N] [--latency MS] [--connection-delay MS] [--no-out]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_market.h"
#include "channels.h"
#include "run/collection_run.h"
#include "run/recheck.h"

int main(int argc, char** argv) {
    int items = 1000;
    int latencyMs = 20;
    int connectionDelayMs = 20;
    bool out = true;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--no-out") {
            out = false;
            continue;
        }
        if (i + 1 >= argc)
            break;
        ++i;
        if (name == "--items")
            items = std::atoi(argv[i]);
        if (name == "--latency")
            latencyMs = std::atoi(argv[i]);
        if (name == "--connection-delay")
            connectionDelayMs = std::atoi(argv[i]);
    }
    const std::filesystem::path folder = std::filesystem::current_path() / "tallowin-recheck-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "home");
    setenv("TALLOWIN_HOME", (folder / "home").c_str(), 1);
    tallowin::SharedOptions options;
    std::vector<tallowin::ItemDataChannel> channels;
    for (const auto& [key, secret] : market::MarketChannels())
        channels.push_back({key, secret});

    // The package, copied without latency: only the re-check is measured.
    const std::string package = (folder / "copied.csv").string();
    {
        bench::BenchMarket before(market::MarketOptions{}, false);
        if (!before.Start())
            return 1;
        tallowin::RunSetup copy;
        for (int i = 0; i < items; ++i)
            copy.rows.push_back({"bench", "", "", std::to_string(640000000000LL + i)});
        copy.channels = channels;
        copy.endpoints = before.Endpoints();
        copy.options = &options;
        copy.journal = false;
        copy.path = {package, folder.string() + "/", "copied"};
        const bench::RunResult copied = bench::RunToEnd(copy);
        if (!copied.report.packageWritten) {
            std::printf("FAIL: the package to re-check was not written\n");
            return 1;
        }
        std::printf("copied %d items in %.3f s\n", copied.report.recordCount, copied.seconds);
    }

    market::MarketOptions changed;
    changed.latencyMs = latencyMs;
    changed.connectionDelayMs = connectionDelayMs;
    changed.changedSeed = 11;
    bench::BenchMarket server(changed, true);
    if (!server.Start())
        return 1;
    std::string error;
    tallowin::RunSetup setup;
    setup.recheck = tallowin::Recheck::FromPackage(package, &error);
    if (!setup.recheck) {
        std::printf("FAIL: %s\n", error.c_str());
        return 1;
    }
    setup.channels = channels;
    setup.endpoints = server.Endpoints();
    setup.options = &options;
    if (out)
        setup.path = tallowin::ChosenPackagePath((folder / "updated.csv").string());
    const bench::MarketCounts before = server.Counts();
    const double cpuBefore = bench::ProcessCpuSeconds();
    const bench::RunResult run = bench::RunToEnd(setup);
    const double cpu = bench::ProcessCpuSeconds() - cpuBefore;
    const bench::MarketCounts after = server.Counts();
    const long requests = after.requests - before.requests;
    const long connections = after.connections - before.connections;
    const std::vector<tallowin::RecheckedItem> checks = setup.recheck->Results(run.report.outcomes);

    const double requestsPerItem = static_cast<double>(requests) / items;
    const double bound = requestsPerItem * latencyMs / 1000.0 * items / 5.0;
    const double ratio = run.seconds / bound;
    std::printf("re-check (%s): items %d, latency %d ms, connection delay %d ms, requests per item %.2f\n",
                out ? "update package with its journal" : "no update package", items, latencyMs, connectionDelayMs,
                requestsPerItem);
    std::printf("  requests %ld, connections %ld, update records %d\n", requests, connections,
                setup.recheck->UpdateRecordCount());
    std::printf("  wall time %.3f s, lower bound %.3f s, ratio %.3f, peak memory %.1f MiB\n", run.seconds, bound, ratio,
                bench::PeakMemoryMiB());
    std::printf("  processor time of the program %.2f ms per item (the market runs apart)\n", cpu * 1000 / items);
    std::printf("  %s\n", tallowin::ChangeSummary(checks).c_str());
    server.Stop();

    int failures = 0;
    if (requestsPerItem > 3.0) {
        std::printf("FAIL: more than 3 requests per item\n");
        ++failures;
    }
    if (ratio > 1.1) {
        std::printf("FAIL: more than 10 %% above the lower bound\n");
        ++failures;
    }
    if (out && !run.report.packageWritten) {
        std::printf("FAIL: the update package was not written: %s\n", run.report.error.c_str());
        ++failures;
    }
    const tallowin::ChangeCounts counts = tallowin::CountChanges(checks);
    if (counts.Of(tallowin::ChangeKind::NotChecked) > 0 || counts.Of(tallowin::ChangeKind::Failed) > 0) {
        std::printf("FAIL: items not checked or failed\n");
        ++failures;
    }
    std::filesystem::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
