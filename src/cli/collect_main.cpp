// tallowin-collect: one collection run without the window, for batch use.
//   tallowin-collect --list FILE --out CSV [--failed FILE]
// Reads an item list file, fetches the channel list, collects with the saved options, writes the package and
// prints the log lines. Exit 0 when the package was written (whatever failed inside), 1 when start-up failed or the
// package could not be written, 2 on bad arguments. Ctrl+C stops the run and writes the records collected so far.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "listing/list_file.h"
#include "run/collection_run.h"
#include "run/run_texts.h"
#include "settings/channel_list.h"
#include "settings/endpoints.h"
#include "settings/options_file.h"
#include "settings/seller_rules.h"
#include "web/text.h"

namespace {

using namespace tallowin;

volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) {
    interrupted = 1;
}

std::string WithoutLineBreak(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

class ConsoleHost final : public RunHost {
public:
    void Log(const std::string& line) override {
        std::lock_guard lock(mutex_);
        std::cout << WithoutLineBreak(line) << std::endl;
    }
    void SelectRow(int /*row*/) override {}
    void RunEnded(const RunReport& report) override {
        std::lock_guard lock(mutex_);
        report_ = report;
        ended_ = true;
        changed_.notify_all();
    }
    // Waits for the end; false when interrupted first.
    bool WaitEnded() {
        std::unique_lock lock(mutex_);
        while (!ended_) {
            if (interrupted)
                return false;
            changed_.wait_for(lock, std::chrono::milliseconds(200));
        }
        return true;
    }
    RunReport Report() {
        std::lock_guard lock(mutex_);
        return report_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    RunReport report_;
    bool ended_ = false;
};

struct Arguments {
    std::string list;
    std::string out;
    std::string failed;
};

bool ParseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (name == "--list") {
            arguments.list = value;
        } else if (name == "--out") {
            arguments.out = value;
        } else if (name == "--failed") {
            arguments.failed = value;
        } else {
            return false;
        }
    }
    return !arguments.list.empty() && !arguments.out.empty();
}

int Fail(int code, const std::string& reason) {
    std::cerr << "tallowin-collect: " << reason << std::endl;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments)) {
        return Fail(2, "usage: tallowin-collect --list FILE --out CSV [--failed FILE]");
    }
    std::vector<ItemRow> listed;
    std::string error;
    if (!ReadListFile(arguments.list, listed, &error))
        return Fail(2, error);
    if (static_cast<int>(listed.size()) > kRowLimit)
        return Fail(2, std::string(kRowLimitMessage));
    const PackagePath path = ChosenPackagePath(arguments.out);
    if (path.packageName.empty())
        return Fail(2, std::string(kBadFileNameMessage) + " " + arguments.out);

    const std::string runDirectory = RunDirectory();
    const Endpoints endpoints = LoadEndpoints(runDirectory);
    SharedOptions options;
    options.Publish(LoadOptions(OptionsFilePath(runDirectory), OptionSnapshot{}));

    const ChannelAnswer channels = ConfigFetch(endpoints, endpoints.ClientToken);
    for (const std::string& problem : channels.problems)
        std::cout << problem << std::endl;
    if (!channels.ok)
        return Fail(1, std::string(kConfigFailureMessage));

    ConsoleHost host;
    RunSetup setup;
    setup.rows = RowsWithNumber(listed);
    setup.channels = channels.channels;
    setup.endpoints = endpoints;
    setup.options = &options;
    setup.rules = LoadSellerRules(OptionsFilePath(runDirectory), &setup.ruleProblems);
    setup.path = path;
    host.Log(NowText() + std::string(kPreparingMessage));

    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    CollectionRun run(setup, host);
    run.Start();
    if (!host.WaitEnded())
        run.Stop(true);
    run.Join();
    const RunReport report = host.Report();

    if (!arguments.failed.empty()) {
        const std::set<int> written(report.writtenRows.begin(), report.writtenRows.end());
        std::vector<ItemRow> failed;
        for (std::size_t row = 0; row < setup.rows.size(); ++row) {
            if (written.count(static_cast<int>(row)) == 0)
                failed.push_back(setup.rows[row]);
        }
        if (!WriteListFile(arguments.failed, failed, &error))
            return Fail(1, error);
    }
    if (!report.packageWritten)
        return Fail(1, report.error.empty() ? "no package written" : report.error);
    return 0;
}
