// tallowin-collect: one collection run without the window, for batch use. --help lists the exit codes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <optional>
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

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitNothingToCollect = 3;
constexpr int kExitInterrupted = 4;
constexpr int kExitBlocked = 5;

constexpr const char* kUsage = "usage: tallowin-collect --list FILE --out CSV [--failed FILE]";

constexpr const char* kHelp = R"(usage: tallowin-collect --list FILE --out CSV [--failed FILE]

Collects the rows of an item list file (the list format "导出列表" writes) with the options of the run
directory's options file, writes the package to CSV with its picture folder beside it, and prints the log
lines. --failed FILE receives, in the same list format, every row that is not in the written package.
The output paths are checked before anything is fetched; a missing output folder is made.

SIGINT, SIGTERM, SIGHUP and a closed standard output stop the run: the items collected so far are
written to the package and the other rows to --failed.

exit codes:
  0  the package was written and every row was tried (rows that failed are in --failed)
  1  start-up failed (no channel list) or the package could not be written (every row is then in --failed)
  2  bad arguments: an unknown option or missing value, a list that cannot be read, more than 1000 rows,
     or an output path that cannot be used
  3  nothing to collect: the list holds no row with an item number; nothing was fetched or written
  4  interrupted: the package holds the items collected until then, the other rows are in --failed
  5  blocked: the marketplace answered with a login, verification or access-denied page (a marker of
     options/blockers.ini); no further row was claimed, the items in hand were finished and written
     to the package, the other rows are in --failed, the blocked one among them. Log in (the window's
     login window) or wait, then collect the --failed list.
)";

std::atomic<bool> interrupted{false};
void OnInterrupt(int) {
    interrupted = true;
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
        // Nobody reads the log any more (`| head`): the run stops as on Ctrl+C.
        if (!std::cout)
            interrupted = true;
    }
    void SelectRow(int /*row*/) override {}
    // Without a window to log in, a block page ends the run as an interruption does.
    void RunBlocked(const BlockNotice& notice) override {
        std::lock_guard lock(mutex_);
        if (!blocked_)
            notice_ = notice;
        blocked_ = true;
        changed_.notify_all();
    }
    std::optional<BlockNotice> Blocked() {
        std::lock_guard lock(mutex_);
        return blocked_ ? std::optional(notice_) : std::nullopt;
    }
    void RunEnded(const RunReport& report) override {
        std::lock_guard lock(mutex_);
        report_ = report;
        ended_ = true;
        changed_.notify_all();
    }
    // Waits for the end; false when interrupted first, or blocked while `blockEnds`.
    bool WaitEnded(bool blockEnds) {
        std::unique_lock lock(mutex_);
        while (!ended_) {
            if (interrupted || (blocked_ && blockEnds))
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
    bool blocked_ = false;
    BlockNotice notice_;
};

struct Arguments {
    std::string list;
    std::string out;
    std::string failed;
    bool help = false;
};

bool ParseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            arguments.help = true;
            return true;
        }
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

void HandleInterruptions() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#ifdef SIGHUP
    std::signal(SIGHUP, OnInterrupt);
#endif
#ifdef SIGPIPE
    // A closed output shows as a failed write of the log instead (ConsoleHost::Log).
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    HandleInterruptions();
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments))
        return Fail(kExitBadArguments, kUsage);
    if (arguments.help) {
        std::cout << kHelp;
        return kExitWritten;
    }

    ConsoleHost host;
    std::vector<ItemRow> listed;
    std::string error;
    int skippedLines = 0;
    if (!ReadListFile(arguments.list, listed, &error, &skippedLines))
        return Fail(kExitBadArguments, error);
    if (skippedLines > 0)
        host.Log(NowText() + SkippedLinesMessage(skippedLines));
    if (static_cast<int>(listed.size()) > kRowLimit)
        return Fail(kExitBadArguments, std::string(kRowLimitMessage));
    const std::vector<ItemRow> rows = RowsWithNumber(listed);
    if (rows.size() < listed.size())
        host.Log(NowText() + RowsWithoutNumberMessage(static_cast<int>(listed.size() - rows.size())));
    if (rows.empty())
        return Fail(kExitNothingToCollect, std::string(kNoRowsMessage) + " " + arguments.list);

    const PackagePath path = ChosenPackagePath(arguments.out);
    if (path.packageName.empty())
        return Fail(kExitBadArguments, std::string(kBadFileNameMessage) + " " + arguments.out);
    if (const std::string reason = PrepareOutputPaths({arguments.list, arguments.out, arguments.failed}, path);
        !reason.empty()) {
        return Fail(kExitBadArguments, reason);
    }

    const std::string runDirectory = RunDirectory();
    const Endpoints endpoints = LoadEndpoints(runDirectory);
    SharedOptions options;
    options.Publish(LoadOptions(OptionsFilePath(runDirectory), OptionSnapshot{}));

    const ChannelAnswer channels = ConfigFetch(endpoints, endpoints.ClientToken, [] { return interrupted.load(); });
    for (const std::string& problem : channels.problems)
        host.Log(problem);
    if (!channels.ok) {
        std::string reason(kConfigFailureMessage);
        if (!channels.problems.empty())
            reason += "（" + channels.problems.back() + "）";
        return Fail(kExitFailed, reason);
    }

    RunSetup setup;
    setup.rows = rows;
    setup.channels = channels.channels;
    setup.endpoints = endpoints;
    setup.options = &options;
    setup.rules = LoadSellerRules(OptionsFilePath(runDirectory), &setup.ruleProblems);
    setup.path = path;
    host.Log(NowText() + std::string(kPreparingMessage));

    bool stopped = false;
    RunReport report;
    {
        CollectionRun run(setup, host);
        run.Start();
        bool ended = host.WaitEnded(true);
        if (!ended && !interrupted) {
            // Blocked: the items in hand are finished and written, no further row is asked for.
            run.StopClaiming();
            ended = host.WaitEnded(false);
        }
        if (!ended)
            stopped = run.Stop(true);
        run.Join();
        report = host.Report();
    }

    // A row is done only when its record reached a written package.
    const std::set<int> written =
        report.packageWritten ? std::set<int>(report.writtenRows.begin(), report.writtenRows.end()) : std::set<int>();
    if (!arguments.failed.empty()) {
        std::vector<ItemRow> failed;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (written.count(static_cast<int>(row)) == 0)
                failed.push_back(rows[row]);
        }
        if (!WriteListFile(arguments.failed, failed, &error))
            return Fail(kExitFailed, error);
    }
    if (!report.packageWritten)
        return Fail(kExitFailed, report.error.empty() ? "没有写出数据包" : report.error);
    if (const std::optional<BlockNotice> blocked = host.Blocked()) {
        return Fail(kExitBlocked, "市场返回了" + blocked->kind + "（标记 " + blocked->marker +
                                      "），停止采集（blocked）：数据包写入了 " + std::to_string(written.size()) + "/" +
                                      std::to_string(rows.size()) + " 个宝贝" +
                                      (arguments.failed.empty() ? "" : "，其余的在 " + arguments.failed));
    }
    if (stopped) {
        return Fail(kExitInterrupted, "运行被中断：数据包写入了 " + std::to_string(written.size()) + "/" +
                                          std::to_string(rows.size()) + " 个宝贝" +
                                          (arguments.failed.empty() ? "" : "，其余的在 " + arguments.failed));
    }
    return kExitWritten;
}
