// The library of copied items: what its marks and its records cost.
//  - marks: with --library-items items (100,000) in the library, the last copies of a --list-rows (1000) row list,
//    half of them copied, read in one call as the item list does it (budget: under 50 ms); then the time to open
//    that library again, its quick check included;
//  - runs: a --items (1000) item collection against the sample market once without the library and once with it,
//    in turn for --rounds rounds (budget: at most 2 % of the wall time), and the library's own work alone: as many
//    records read from record lines and written, timed to the last on disk.
//   library_bench [--library-items N] [--list-rows N] [--items N] [--latency MS] [--rounds N] [--skip-runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_market.h"
#include "channels.h"
#include "library/copied_library.h"
#include "package/record_layout.h"
#include "run/library_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds elapsed since `start`, as a fraction.
double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The package path cycles through 200 names (number % 200), and every item carries the same two
// SKUs.
tallowin::LibraryItem Stored(long long number, long long at) {
    tallowin::LibraryItem item;
    item.itemNumber = std::to_string(number);
    item.shop = "2200001";
    item.address = "https://item.example/item.htm?id=" + item.itemNumber;
    item.title = "库中的宝贝 " + item.itemNumber;
    item.price = "99.00";
    item.stock = "100";
    item.category = "50010850";
    item.mainPicture = "https://img.example/" + item.itemNumber + ".jpg";
    item.packagePath = "/packages/p" + std::to_string(number % 200) + ".csv";
    item.skus = {{"1627207:28320;20509:28315", "99.00", "50"}, {"1627207:28341;20509:28315", "109.00", "50"}};
    item.copiedAt = at;
    return item;
}

}  // namespace

int main(int argc, char** argv) {
    int libraryItems = 100000;
    int listRows = 1000;
    int items = 1000;
    int latencyMs = 20;
    int rounds = 1;
    bool runs = true;
    // Only --skip-runs stands alone. Every other name takes the next argument through atoi, even
    // an unknown name, and a name given as the last argument ends the parsing. --rounds is kept at
    // 1 or more, because later averages divide by it.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--skip-runs") {
            runs = false;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const int value = std::atoi(argv[++i]);
        if (name == "--library-items")
            libraryItems = value;
        else if (name == "--list-rows")
            listRows = value;
        else if (name == "--items")
            items = value;
        else if (name == "--latency")
            latencyMs = value;
        else if (name == "--rounds")
            rounds = std::max(1, value);
    }
    // The folder is wiped first, so no database from an earlier run is reused. TALLOWIN_HOME is
    // overwritten to point inside it.
    const std::filesystem::path folder = std::filesystem::current_path() / "tallowin-library-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "home");
    setenv("TALLOWIN_HOME", (folder / "home").c_str(), 1);
    int failures = 0;

    // The marks.
    {
        const std::string path = (folder / "marks.db").string();
        auto library = tallowin::CopiedLibrary::Open(
            path, [](const std::string& line) { std::printf("library: %s\n", line.c_str()); });
        const auto fillStart = Clock::now();
        // Only even offsets are stored: the numbers are 600000000000 + 2i, each copied one second
        // after the previous one.
        for (int i = 0; i < libraryItems; ++i)
            library->RecordCopy(Stored(600000000000LL + 2LL * i, 1700000000 + i));
        library->Flush();
        const double fillSeconds = Since(fillStart);
        std::printf("library: %d items with 2 SKUs each written in %.2f s (%.1f us each), file %.1f MiB\n",
                    libraryItems, fillSeconds, fillSeconds * 1e6 / libraryItems,
                    static_cast<double>(std::filesystem::file_size(path)) / (1 << 20));
        // Every other row copied: item numbers alternate between the library's and numbers it never saw.
        std::vector<std::string> numbers;
        // The row numbers run from offset 50000 upward. With the defaults, the even offsets
        // (50000, 50002, …, 50998) are library items, 50998 being item i = 25499. The odd offsets
        // were never written, so 500 of the 1000 rows are found.
        for (int i = 0; i < listRows; ++i)
            numbers.push_back(std::to_string(600000000000LL + i + 50000));
        // The 50 ms budget is checked against the mean of the 20 lookups; the best lookup is only
        // printed.
        double best = 1e9;
        double total = 0;
        const int repeats = 20;
        std::size_t found = 0;
        for (int r = 0; r < repeats; ++r) {
            const auto start = Clock::now();
            found = library->LastCopied(numbers).size();
            const double seconds = Since(start);
            best = std::min(best, seconds);
            total += seconds;
        }
        std::printf("marks: %d rows against %d items: %zu copied, best %.2f ms, mean %.2f ms of %d (budget 50 ms)\n",
                    listRows, libraryItems, found, best * 1000, total * 1000 / repeats, repeats);
        if (found != static_cast<std::size_t>(listRows / 2)) {
            std::printf("FAIL: %zu rows marked, %d expected\n", found, listRows / 2);
            ++failures;
        }
        if (total / repeats > 0.050) {
            std::printf("FAIL: the marks took more than 50 ms\n");
            ++failures;
        }
        // Opened again: its mark is read and every page quick-checked before it is used.
        library.reset();
        const auto openStart = Clock::now();
        library = tallowin::CopiedLibrary::Open(path, nullptr);
        std::printf("open: the library of %d items opened, quick check included, in %.0f ms\n", libraryItems,
                    Since(openStart) * 1000);
        if (!library->Available()) {
            std::printf("FAIL: the library could not be opened again: %s\n", library->Problem().c_str());
            ++failures;
        }
    }

    if (!runs) {
        std::filesystem::remove_all(folder);
        return failures == 0 ? 0 : 1;
    }

    // The runs.
    market::MarketOptions marketOptions;
    marketOptions.latencyMs = latencyMs;
    marketOptions.connectionDelayMs = latencyMs;
    bench::BenchMarket server(marketOptions, true);
    if (!server.Start())
        return 1;
    tallowin::SharedOptions options;
    tallowin::RunSetup setup;
    // The run's items use another range (640000000000 + i) than the marks' library.
    for (int i = 0; i < items; ++i)
        setup.rows.push_back({"bench", "", "", std::to_string(640000000000LL + i)});
    for (const auto& [key, secret] : market::MarketChannels())
        setup.channels.push_back({key, secret});
    setup.endpoints = server.Endpoints();
    setup.options = &options;
    setup.path = {(folder / "bench.csv").string(), folder.string() + "/", "bench"};
    const std::string runLibraryPath = (folder / "run.db").string();
    double without = 0;
    double with = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round runs without the library and then with it, so slow drift over time weighs on
        // both. The library is opened again from the same file for each run with it, so later
        // rounds start with the items of earlier rounds.
        for (const bool on : {false, true}) {
            setup.library = on ? tallowin::CopiedLibrary::Open(runLibraryPath, nullptr) : nullptr;
            const bench::RunResult result = bench::RunToEnd(setup);
            // The flush comes after RunToEnd has returned, so it is outside the wall time counted
            // for the run.
            if (setup.library)
                setup.library->Flush();
            (on ? with : without) += result.seconds;
            std::printf("library %s: %d records, wall time %.3f s\n", on ? "on" : "off", result.report.recordCount,
                        result.seconds);
            if (!result.report.packageWritten || result.report.recordCount != items) {
                std::printf("FAIL: the package holds %d of %d items\n", result.report.recordCount, items);
                ++failures;
            }
            if (on &&
                setup.library->Items({.packagePath = setup.path.csvPath}).size() != static_cast<std::size_t>(items)) {
                std::printf("FAIL: the library does not hold every item of the run\n");
                ++failures;
            }
        }
    }
    setup.library.reset();

    // The library's own work, without the run around it: the package's records read and recorded.
    std::error_code ignored;
    // The average record is the package file's size divided by the item count. If the size can't
    // be read it is 10000 bytes, and max(items, 1) keeps the division away from zero.
    const auto packageBytes = std::filesystem::file_size(setup.path.csvPath, ignored);
    const std::size_t averageRecord =
        ignored ? 10000 : static_cast<std::size_t>(packageBytes) / static_cast<std::size_t>(std::max(items, 1));
    tallowin::ItemData data;
    data.title = "宝贝";
    data.price = "99.00";
    data.num = "100";
    data.cid = "50010850";
    data.skuProps = "99.00:50::1627207:28320;20509:28315;109.00:50::1627207:28341;20509:28315;";
    data.description = std::string(averageRecord, 'x');
    {
        auto library = tallowin::CopiedLibrary::Open((folder / "alone.db").string(), nullptr);
        const auto start = Clock::now();
        // For each item, the record text is assembled, turned back into a library item by
        // CopiedItem and recorded. The final flush is inside the timed span.
        for (int i = 0; i < items; ++i) {
            data.num_id = std::to_string(640000000000LL + i);
            const std::string record = tallowin::AssembleRecord(data, 5, "detail.tmall.com");
            library->RecordCopy(tallowin::CopiedItem(record, 5, setup.rows[static_cast<std::size_t>(i)],
                                                     {"2200001", "https://img.example/a.jpg"}, setup.path.csvPath,
                                                     tallowin::UnixSecondsNow()));
        }
        library->Flush();
        const double seconds = Since(start);
        // The cost is set against the mean off-run. For example, 0.02 s against a mean of 2 s is
        // 1.00 %.
        std::printf(
            "library alone: %d records of about %zu bytes read and written, %.3f s (%.3f ms each) = %.2f %% of the "
            "run's wall time without it\n",
            items, averageRecord, seconds, seconds * 1000 / items, seconds / (without / rounds) * 100);
    }
    std::filesystem::remove_all(folder);
    // Stop returns the processor seconds used by the market's own process.
    const double marketCpu = server.Stop();
    std::printf("the market's own process used %.2f s of processor time\n", marketCpu);
    // Both totals cover the same rounds, so with / without equals the ratio of the means. For
    // example, 10.2 s on against 10.0 s off prints +2.00 %.
    std::printf("library: wall time on %.3f s, off %.3f s (%d round%s), cost %+.2f %% (budget 2 %%)\n", with / rounds,
                without / rounds, rounds, rounds == 1 ? "" : "s", (with / without - 1) * 100);
    return failures == 0 ? 0 : 1;
}
