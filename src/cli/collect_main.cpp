// tallowin-collect: one collection run without the window, for batch use. --help lists the exit codes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_write.h"
#include "library/copied_library.h"
#include "listing/list_file.h"
#include "platform.h"
#include "run/collection_run.h"
#include "run/library_run.h"
#include "run/picture_retry.h"
#include "run/recheck.h"
#include "run/run_finish.h"
#include "run/run_journal.h"
#include "run/run_progress.h"
#include "run/run_setup.h"
#include "run/run_texts.h"
#include "settings/channel_list.h"
#include "settings/endpoints.h"
#include "settings/options_file.h"
#include "web/csv_cell.h"
#include "web/text.h"

#ifdef _WIN32
#include <io.h>
// Maps the POSIX name onto the Windows runtime's function, so the terminal checks below compile on
// both platforms.
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace {

using namespace tallowin;

// Process exit codes. Their values follow the table printed by --help.
constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitNothingToCollect = 3;
constexpr int kExitInterrupted = 4;
constexpr int kExitBlocked = 5;
constexpr int kExitChecksFailed = 6;

// Printed to standard error through Fail when the arguments do not parse (exit 2).
constexpr const char* kUsage =
    "usage: tallowin-collect --list FILE --out CSV [--failed FILE] [--report FILE] [--quiet] [--resume]\n"
    "                        [--skip-copied] [--library FILE]\n"
    "       tallowin-collect --retry-pictures CSV\n"
    "       tallowin-collect --recheck PACKAGE.csv --report CHANGES.csv [--out UPDATED.csv] [--quiet] [--library FILE]";

// Printed whole to standard output by --help or -h, which then exits 0 without doing anything
// else.
constexpr const char* kHelp =
    R"(usage: tallowin-collect --list FILE --out CSV [--failed FILE] [--report FILE] [--quiet] [--resume]
                        [--skip-copied] [--library FILE]
       tallowin-collect --retry-pictures CSV
       tallowin-collect --recheck PACKAGE.csv --report CHANGES.csv [--out UPDATED.csv] [--quiet] [--library FILE]

Collects the rows of an item list file (the list format "导出列表" writes) with the options of the run
directory's options file, writes the package to CSV with its picture folder beside it, and prints the log
lines. --failed FILE receives, in the same list format, every row that is not in the written package.
The output paths are checked before anything is fetched; a missing output folder is made.

  --report FILE  writes one CSV line per row (UTF-8, with a header line): item number, outcome
                 (written or failed), reason, seconds spent on the item, requests made for it, detail.
                 reasons: written        the record is in the package
                          incomplete     the record is in the package without some of its fields: a
                                         price, a category, a main picture, or an answer cut at a limit,
                                         one that did not come or came cut (the detail names them)
                          no-page        the channel gave no page (no connection, an error status, an
                                         empty or oversized answer)
                          timeout        the item page's request, or the whole item, ran out of time
                                         (endpoints.ini [limits] MaxItemSeconds)
                          blocked        the answer was a login, verification or access-denied page
                          no-title       a page came but held no title (its layout may have changed)
                          channel-error  the channel answered with an error (the detail gives its code
                                         and message)
                          stopped        the run was stopped before the item was finished or begun
                          not-written    collected, but the package could not be written
  --quiet        no progress display. Otherwise standard error shows one progress line (done/total,
                 items per minute, time left), updated in place when it is a terminal, else one line
                 every 50 items.
  --resume       continues the run whose journal is beside --out (CSV + ".journal"): the items in the
                 journal are not fetched again and the package holds every item once. --list may then be
                 left out; when given it must hold the journal's rows.
  --skip-copied  leaves out the rows whose item is in the library of copied items, as the option
                 "跳过已采集的宝贝" of the options file does; the log says how many.
  --library FILE the library of copied items to use instead of the run directory's
                 options/library.db. The items of a written package are recorded there, with its path,
                 once it is written. A file that is not the program's library, or is damaged or
                 read-only, is left as it was and said in the log.

  --retry-pictures CSV
                 fetches again the pictures that did not come when the package CSV was written (the list
                 CSV + ".failed-pictures" beside it names them) into its picture folder, rewrites the
                 records whose descriptions still named them by their online address (the package is
                 checked and replaced whole), and keeps in the list only what failed again. Exit 0 when
                 the package and the list are as they should be, whatever still failed; 1 when the
                 package or the list could not be read or written.

  --recheck PACKAGE.csv
                 fetches every item of a written package again, with only the requests that price,
                 stock and SKUs need (at most 3 an item: no pictures, schema or description), compares
                 them with the package's values and writes --report CHANGES.csv: one CSV line per item
                 (UTF-8, with a header line): item number, title, kinds joined by "+", old and new
                 price, old and new stock, SKUs added, SKUs removed (their property keys), detail.
                 kinds: unchanged, price, stock, skus (SKUs added or removed), gone (the marketplace's
                        not-found answer, or a page that says the item is off the shelf), blocked,
                        failed (no answer, an error, a page without its title, or a price, stock or SKU
                        not read; the detail says why, and the item gets no update record),
                        not-checked
                 The seller's rules of the options file go on the current prices first, as on a copy.
                 --out UPDATED.csv writes the update package: the items whose price, stock or SKUs
                 changed, each as its package record with the current values, in the package's layout;
                 the pictures the records name are copied from the package's picture folder, not fetched.
                 Each check is kept in the library (options/library.db, or --library FILE). Exit codes as for a run; 0 when
                 the report (and the update package) were written, whatever changed; 6 when some checks failed.
                 A killed re-check with --out is continued by --out UPDATED.csv --resume [--report
                 CHANGES.csv]: the items not in its journal are checked against the package it began
                 with. When that package is gone or changed, the update package of the changes found so
                 far is written instead (exit 4): the items not checked are never copied whole.

While a run goes, every collected record is also appended to the journal CSV + ".journal" and synced,
so a killed program or a power cut loses at most the record being written. The journal is removed
once the package is written (or the run stopped without a package) and kept when the package could
not be written. A run does not start over a journal left by an unfinished run: use --resume, or
delete the journal.

SIGINT, SIGTERM, SIGHUP and a closed standard output stop the run: the items collected so far are
written to the package and the other rows to --failed.

exit codes:
  0  the package was written and every row was tried (rows that failed are in --failed)
  1  start-up failed (no channel list), or the package, --failed or --report could not be written
     (every row is then in --failed)
  2  bad arguments: an unknown option or missing value, a list that cannot be read, more than 1000 rows,
     an output path that cannot be used, an unfinished run's journal beside --out without --resume,
     or --resume without a readable journal (or with a --list that does not match it)
  3  nothing to collect: the list holds no row with an item number, or every row's item is in the
     library and copied items are skipped; nothing was fetched or written
  4  interrupted: the package holds the items collected until then, the other rows are in --failed
  5  blocked: the marketplace answered with a login, verification or access-denied page (a marker of
     options/blockers.ini); no further row was claimed, the items in hand were finished and written
     to the package, the other rows are in --failed, the blocked one among them. Log in (the window's
     login window) or wait, then collect the --failed list.
  6  --recheck: the report (and the update package) were written, but some items could not be checked
     (failed in the report); check them again later
)";

// Set by the signal handlers and by ConsoleHost::Log when standard output fails. It is polled as
// the stop condition of the wait loop, the configuration fetch and the picture retry. Nothing in
// this file ever resets it once it is true.
std::atomic<bool> interrupted{false};
void OnInterrupt(int) {
    interrupted = true;
}

// Strips every trailing CR and LF so that std::endl ends the line exactly once; for example
// "x\r\n" prints as "x".
std::string WithoutLineBreak(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The console's RunHost. Log lines go to standard output and progress goes to standard error. The
// run's end or block page reaches the main thread through one mutex and a condition variable,
// which also guard the progress state.
class ConsoleHost final : public RunHost {
public:
    // The progress line is drawn in place when standard error is a terminal; log lines that go to the same
    // terminal first wipe it and then redraw it below themselves.
    explicit ConsoleHost(bool progressInPlace = false)
        : inPlace_(progressInPlace), sharesTerminal_(progressInPlace && isatty(1) != 0) {}

    void Log(const std::string& line) override {
        std::lock_guard lock(mutex_);
        // Wipes the in-place progress line first (carriage return, then erase to the end of the
        // line), so the log line does not start after it.
        if (sharesTerminal_ && !shownProgress_.empty())
            std::cerr << "\r\033[K" << std::flush;
        std::cout << WithoutLineBreak(line) << std::endl;
        // Nobody reads the log any more (`| head`): the run stops as on Ctrl+C.
        if (!std::cout)
            interrupted = true;
        // Redraws the last progress line below the log line, so it stays at the bottom of the
        // terminal.
        if (sharesTerminal_ && !shownProgress_.empty())
            std::cerr << shownProgress_ << std::flush;
    }
    void ShowProgress(const std::string& line) {
        std::lock_guard lock(mutex_);
        // In place, the line is remembered for redraws after log lines and is drawn over the
        // previous one; otherwise each update is a new line.
        if (inPlace_) {
            shownProgress_ = line;
            std::cerr << "\r" << line << "\033[K" << std::flush;
        } else {
            std::cerr << line << std::endl;
        }
    }
    // Ends the line drawn in place, so that what follows starts on a line of its own.
    void EndProgress() {
        std::lock_guard lock(mutex_);
        if (inPlace_ && !shownProgress_.empty())
            std::cerr << "\n" << std::flush;
        shownProgress_.clear();
    }
    void SelectRow(int /*row*/) override {}
    // Without a window to log in, a block page ends the run as an interruption does.
    void RunBlocked(const BlockNotice& notice) override {
        std::lock_guard lock(mutex_);
        // Only the first block notice is kept. Later ones set the flag again but do not replace
        // the stored notice.
        if (!blocked_)
            notice_ = notice;
        blocked_ = true;
        // Wakes WaitEnded, so a wait that treats a block as its end returns at once instead of
        // after its next 250 ms timeout.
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
    // Waits for the end; false when interrupted first, or blocked while `blockEnds`. `tick` runs about four times
    // a second meanwhile.
    bool WaitEnded(const std::function<void()>& tick, bool blockEnds) {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // Waits at most 250 ms, or until RunEnded. The end is checked before the
                // interruption, so a run that ended in the meantime counts as ended even if a
                // signal also came.
                changed_.wait_for(lock, std::chrono::milliseconds(250), [this] { return ended_; });
                if (ended_)
                    return true;
                // interrupted is set outside this mutex and so wakes nobody; it is noticed at the
                // next timeout, within about 250 ms.
                if (interrupted || (blocked_ && blockEnds))
                    return false;
            }
            // The tick runs with the mutex released, because ProgressDisplay::Update calls
            // ShowProgress, which takes the same non-recursive mutex.
            tick();
        }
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
    const bool inPlace_;
    const bool sharesTerminal_;
    std::string shownProgress_;
    bool blocked_ = false;
    BlockNotice notice_;
};

// The parsed command line. In main, a non-empty retryPictures picks the picture retry, then a
// non-empty recheck picks the re-check, and otherwise it is a collection run.
struct Arguments {
    std::string list;
    std::string out;
    std::string failed;
    std::string report;
    bool quiet = false;
    bool resume = false;
    bool help = false;
    std::string retryPictures;  // a written package whose failed pictures are fetched again
    std::string recheck;        // a written package whose items are checked again
    bool skipCopied = false;    // rows whose item the library holds are left out
    std::string library;        // the library file; empty: the run directory's
};

// Walks argv from index 1. The three flags stand alone, and every other name takes the next
// argument as its value. A repeated option keeps its last value. Returns false on an unknown name,
// a missing value, or a combination the chosen mode does not allow.
bool ParseArguments(const std::vector<std::string>& argv, Arguments& arguments) {
    const std::size_t argc = argv.size();
    for (std::size_t i = 1; i < argc; ++i) {
        const std::string& name = argv[i];
        // Help wins at once: the arguments after it are not looked at, even unknown ones.
        if (name == "--help" || name == "-h") {
            arguments.help = true;
            return true;
        }
        if (name == "--quiet") {
            arguments.quiet = true;
            continue;
        }
        if (name == "--skip-copied") {
            arguments.skipCopied = true;
            continue;
        }
        if (name == "--resume") {
            arguments.resume = true;
            continue;
        }
        // Any other name needs a value, so a trailing name without one fails whether or not it is
        // known.
        if (i + 1 >= argc)
            return false;
        // The value is taken as it is, even when it begins with "--"; for example "--out --quiet"
        // sets out to "--quiet".
        const std::string value = argv[++i];
        if (name == "--list") {
            arguments.list = value;
        } else if (name == "--out") {
            arguments.out = value;
        } else if (name == "--failed") {
            arguments.failed = value;
        } else if (name == "--report") {
            arguments.report = value;
        } else if (name == "--library") {
            arguments.library = value;
        } else if (name == "--retry-pictures") {
            arguments.retryPictures = value;
        } else if (name == "--recheck") {
            arguments.recheck = value;
        } else {
            return false;
        }
    }
    // --recheck needs --report and rules out --list, --failed, --resume, --retry-pictures and
    // --skip-copied. --out, --library and --quiet stay optional.
    if (!arguments.recheck.empty())
        return arguments.list.empty() && arguments.failed.empty() && !arguments.report.empty() && !arguments.resume &&
               arguments.retryPictures.empty() && !arguments.skipCopied;
    // --retry-pictures accepts only --quiet beside it.
    if (!arguments.retryPictures.empty())
        return arguments.list.empty() && arguments.out.empty() && arguments.failed.empty() &&
               arguments.report.empty() && !arguments.resume && !arguments.skipCopied && arguments.library.empty();
    // A collection run needs --out, plus either --list or --resume.
    return (!arguments.list.empty() || arguments.resume) && !arguments.out.empty();
}

// One line per row: item number, outcome, reason, seconds, requests, detail; UTF-8 with a header line.
std::string ReportText(const std::vector<ItemOutcome>& outcomes) {
    // Rows end in CR LF. The item number and the detail go through CsvCell; the outcome, reason
    // key, seconds and request count are written bare.
    std::string text = "item_number,outcome,reason,seconds,requests,detail\r\n";
    for (const ItemOutcome& outcome : outcomes) {
        char seconds[32];
        // Seconds with two decimals; for example 3.456 prints as 3.46.
        std::snprintf(seconds, sizeof seconds, "%.2f", outcome.seconds);
        text += CsvCell(outcome.itemNumber) + "," + (outcome.Written() ? "written" : "failed") + "," +
                std::string(ReasonKey(outcome.reason)) + "," + seconds + "," + std::to_string(outcome.requests) + "," +
                CsvCell(outcome.detail) + "\r\n";
    }
    return text;
}

// Every 50 items (or in place on a terminal, a few times a second) while the run goes.
class ProgressDisplay {
public:
    ProgressDisplay(ConsoleHost& host, bool on, bool inPlace) : host_(host), on_(on), inPlace_(inPlace) {}

    void Update(const RunProgress& progress) {
        if (!on_)
            return;
        // In place, a line is redrawn only when its text changed, so the ticks every 250 ms do not
        // rewrite an unchanged line.
        if (inPlace_) {
            const std::string line = "进度 " + ProgressLine(progress);
            if (line != last_)
                host_.ShowProgress(line);
            last_ = line;
            return;
        }
        // Line mode prints when done reaches a new multiple of 50. Done 49 gives step 0 and prints
        // nothing; 50 gives step 1 and one line; 99 adds nothing; 100 prints the next. A jump from
        // 0 to 120 prints once. Done 0 never prints.
        const int step = progress.done / kLineEvery;
        if (step > lastStep_) {
            lastStep_ = step;
            host_.ShowProgress("进度 " + ProgressLine(progress));
        }
    }
    void End() {
        if (on_)
            host_.EndProgress();
    }

private:
    static constexpr int kLineEvery = 50;
    ConsoleHost& host_;
    bool on_;
    bool inPlace_;
    std::string last_;
    int lastStep_ = 0;
};

// Runs `setup` with the progress display until it ends. A block page ends it as an interruption does, but the items
// in hand are finished first; an interruption stops it (`stopped`), with its package when `packageOnStop`.
RunReport RunToEnd(const RunSetup& setup, ConsoleHost& host, bool showProgress, bool inPlace, bool packageOnStop,
                   bool& stopped) {
    // The run reports its end through host.RunEnded, which WaitEnded waits for; this thread only
    // waits, draws progress and stops the run when needed.
    CollectionRun run(setup, host);
    run.Start();
    ProgressDisplay display(host, showProgress, inPlace);
    const auto tick = [&] { display.Update(run.Progress()); };
    // The first wait ends on the run's end, on an interruption, or on a block page.
    bool ended = host.WaitEnded(tick, true);
    // Not ended and not interrupted can only mean a block page was seen.
    if (!ended && !interrupted) {
        // Blocked: the items in hand are finished and written, no further row is asked for.
        run.StopClaiming();
        // The second wait ignores the block and lasts until the end or an interruption.
        ended = host.WaitEnded(tick, false);
    }
    // Reached only on an interruption without an end. packageOnStop is passed to Stop, and its
    // result becomes stopped.
    if (!ended)
        stopped = run.Stop(packageOnStop);
    // Join comes before the final progress update and before the report is read, so both reflect
    // the finished run.
    run.Join();
    display.Update(run.Progress());
    display.End();
    return host.Report();
}

// Item numbers in row order. Comparing two such vectors makes order and duplicates count.
std::vector<std::string> ItemNumbers(const std::vector<ItemRow>& rows) {
    std::vector<std::string> numbers;
    for (const ItemRow& row : rows)
        numbers.push_back(row.id);
    return numbers;
}

// Prints the reason to standard error with the program's name and returns the code, so that
// callers can write return Fail(...).
int Fail(int code, const std::string& reason) {
    std::cerr << "tallowin-collect: " << reason << std::endl;
    return code;
}

// The handler only sets the atomic flag; the waiting loops poll it.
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

// What both kinds of run read before they start: the run directory's endpoints and options, the library, and the
// channels of the configuration service.
struct ConsoleBasis {
    // endpoints and library read runDirectory in their initializers. This works only because
    // runDirectory is the first member declared and so is initialized first; moving its
    // declaration down would let them read an unconstructed string.
    ConsoleBasis(const Arguments& arguments, ConsoleHost& host)
        : endpoints(LoadEndpoints(runDirectory)),
          library(CopiedLibrary::Open(
              arguments.library.empty() ? CopiedLibrary::DefaultPath(runDirectory) : arguments.library,
              [&host](const std::string& message) { host.Log(NowText() + " " + message + "\r\n"); })) {
        // The options file is read once here and published into the shared holder that the run's
        // basis points to.
        options.Publish(LoadOptions(OptionsFilePath(runDirectory), OptionSnapshot{}));
    }

    // False with the reason, as the window gives it, when the configuration service gave too few channels.
    bool FetchChannels(ConsoleHost& host, std::string* reason) {
        // Passes the interrupted flag as the fetch's stop check, so a signal during start-up also
        // ends the fetch.
        const ChannelAnswer answer = ConfigFetch(endpoints, endpoints.ClientToken, [] { return interrupted.load(); });
        for (const std::string& problem : answer.problems)
            host.Log(problem);
        // The answer's problems are logged even when it succeeded. On failure, the reason line is
        // built from the run directory and the answer.
        if (!answer.ok) {
            *reason = ConfigFailureLine(ConfigFailureReasons(runDirectory, answer));
            return false;
        }
        channels = answer.channels;
        return true;
    }

    // channels stays empty until FetchChannels succeeds; both callers fetch before asking for the
    // basis.
    RunBasis Basis() const { return {runDirectory, endpoints, channels, &options, library, nullptr}; }

    const std::string runDirectory = RunDirectory();
    const Endpoints endpoints;
    SharedOptions options;
    const std::shared_ptr<CopiedLibrary> library;
    std::vector<ItemDataChannel> channels;
};

// Its host draws no progress, and each log line gets the time in front. Only a result that is not
// done exits 1. A done result exits 4 when interrupted and 0 otherwise, whatever pictures still
// failed.
int RetryPictures(const std::string& csvPath) {
    const std::string runDirectory = RunDirectory();
    const Endpoints endpoints = LoadEndpoints(runDirectory);
    ConsoleHost host;
    NetworkRequests requests;
    const PictureRetryResult result = RetryFailedPictures(
        csvPath, requests, endpoints, [] { return interrupted.load(); },
        [&host](const std::string& line) { host.Log(NowText() + line); });
    if (!result.done)
        return Fail(kExitFailed, result.error);
    return interrupted ? kExitInterrupted : kExitWritten;
}

// A re-check's run, its report and its checks kept in the library; `resumed` when it continues a journal.
int RunRecheck(const Arguments& arguments, const std::shared_ptr<tallowin::Recheck>& recheck, const PackagePath& path,
               const std::shared_ptr<const RecoveredRun>& resumed, ConsoleHost& host) {
    // Progress is drawn in place only when not quiet and standard error is a terminal; the caller
    // built host with the same test.
    const bool inPlace = !arguments.quiet && isatty(2) != 0;
    std::string error;
    // The basis is built only after the caller has checked the output paths, so a refused path
    // costs no library open and no channel fetch.
    ConsoleBasis basis(arguments, host);
    if (!basis.FetchChannels(host, &error))
        return Fail(kExitFailed, error);
    bool stopped = false;
    // packageOnStop is true only with --out, the only case that has an update package to write
    // when the run is interrupted.
    const RunReport report = RunToEnd(RecheckRunSetup(basis.Basis(), recheck, path, resumed), host, !arguments.quiet,
                                      inPlace, !arguments.out.empty(), stopped);
    // The checks are recorded in the library and flushed before any exit code is chosen, so they
    // are kept even when the report or the package fails to be written.
    const std::vector<RecheckedItem> checks = recheck->Results(report.outcomes);
    RecordRechecks(*basis.library, checks, static_cast<long long>(std::time(nullptr)));
    basis.library->Flush();
    host.Log(NowText() + " " + ChangeSummary(checks) + "\r\n");
    // A resumed re-check without --report says its changes in the log and the update package alone.
    if (!arguments.report.empty() && !WriteFileAtomically(arguments.report, ChangeReportText(checks), &error))
        return Fail(kExitFailed, error);
    // The exit codes are tried in order: a failed write gives 1, then a block 5, an interruption
    // 4, failed checks 6, and otherwise 0. So a blocked re-check whose files were written exits 5.
    if (!arguments.out.empty() && !report.packageWritten)
        return Fail(kExitFailed, report.error.empty() ? "没有写出更新数据包" : report.error);
    if (const std::optional<BlockNotice> blocked = host.Blocked())
        return Fail(kExitBlocked,
                    "淘宝返回了" + blocked->kind + "（标记 " + blocked->marker + "），停止检查（blocked）");
    if (stopped)
        return Fail(kExitInterrupted, "检查被中断：没有检查的宝贝在报告中是 not-checked");
    // Counts the checks of kind Failed. When the package had rows it could not read, the message
    // also names them.
    if (const int failed = CountChanges(checks).Of(ChangeKind::Failed); failed > 0) {
        const std::string unread = UnreadRowsText(checks);
        return Fail(kExitChecksFailed, std::to_string(failed) +
                                           " 个宝贝检查失败（没有回答、出错，或价格、库存、SKU没有读到" +
                                           (unread.empty() ? "" : "，或数据包" + unread + "读不出") +
                                           "），报告中是 failed，请稍后再检查它们");
    }
    return kExitWritten;
}

// --recheck: the package's items checked again, the change report and, with --out, the update package.
int RecheckPackage(const Arguments& arguments) {
    const bool inPlace = !arguments.quiet && isatty(2) != 0;
    // The host is told about in-place drawing so that its log lines wipe and redraw the progress
    // line.
    ConsoleHost host(inPlace);
    std::string error;
    const std::shared_ptr<tallowin::Recheck> recheck = tallowin::Recheck::FromPackage(arguments.recheck, &error);
    // A package that cannot be read as a re-check source is a bad argument (2), not a failed run.
    if (!recheck)
        return Fail(kExitBadArguments, "--recheck: " + error);
    PackagePath path;
    if (!arguments.out.empty()) {
        path = ChosenPackagePath(arguments.out);
        // An --out that yields an empty package name is refused before anything else is checked.
        if (path.packageName.empty())
            return Fail(kExitBadArguments, std::string(kBadFileNameMessage) + " " + arguments.out);
        std::error_code ignored;
        // A journal left beside --out refuses the re-check, as it refuses a run. The error of
        // exists is ignored, so a location that cannot be examined counts as having no journal.
        if (std::filesystem::exists(FilePath(JournalPathFor(path.csvPath)), ignored))
            return Fail(kExitBadArguments,
                        "--out 旁有一次没有完成的运行留下的恢复文件：" + JournalPathFor(path.csvPath));
    }
    // The package stands where the list of a run would: no output may be it.
    if (const std::string reason = PrepareOutputPaths(
            {arguments.recheck, arguments.out, "", arguments.report, arguments.library, "--recheck"}, path);
        !reason.empty())
        return Fail(kExitBadArguments, reason);

    // Logs the package's row count, then one line for each row the package could not read.
    host.Log(NowText() + " 检查已采集宝贝：" + arguments.recheck + "，共 " + std::to_string(recheck->Rows().size()) +
             " 个宝贝\r\n");
    for (const RecheckedItem& unread : recheck->UnreadRows())
        host.Log(NowText() + " " + unread.detail + "\r\n");
    // nullptr: a fresh re-check with no journal to continue.
    return RunRecheck(arguments, recheck, path, nullptr, host);
}

// --resume of a killed re-check: it goes on checking the items its journal holds no update record of. Without
// its package it cannot: the changes found so far are written alone, and the items not checked are not copied.
int ResumeRecheck(const Arguments& arguments, const std::shared_ptr<const RecoveredRun>& resumed,
                  const PackagePath& path, ConsoleHost& host) {
    // A re-check journal has no --failed list, so the option is refused.
    if (!arguments.failed.empty())
        return Fail(kExitBadArguments, "--resume: 恢复文件是一次检查已采集宝贝留下的，--failed 不能用于它");
    std::string error;
    // Rebuilds the re-check from what the journal records.
    const std::shared_ptr<tallowin::Recheck> recheck = tallowin::Recheck::FromJournal(*resumed, &error);
    if (!recheck) {
        // When it cannot be rebuilt, no ConsoleBasis exists on this path, so the options are
        // loaded here, and the journal's records are written alone as the update package. Even
        // when that succeeds, the exit is 4, because items were left unchecked.
        host.Log(NowText() + " " + RecheckNotContinuedMessage(*resumed, error) + "\r\n");
        SharedOptions options;
        options.Publish(LoadOptions(OptionsFilePath(RunDirectory()), OptionSnapshot{}));
        const RunReport report =
            WriteRecoveredPackage(*resumed, options.Snapshot(), [&host](const std::string& line) { host.Log(line); });
        if (!report.packageWritten)
            return Fail(kExitFailed, report.error.empty() ? "没有写出更新数据包" : report.error);
        return Fail(kExitInterrupted, "检查没有继续：更新数据包只含已找到的 " + std::to_string(report.recordCount) +
                                          " 个有变化的宝贝，没有检查的宝贝请重新检查");
    }
    // The journal names the package the re-check began with, and that package takes the place of
    // the list in the path checks.
    const std::string& source = resumed->origin.recheckSource;
    if (const std::string reason =
            PrepareOutputPaths({source, arguments.out, "", arguments.report, arguments.library, "原来的数据包"}, path);
        !reason.empty())
        return Fail(kExitBadArguments, reason);
    // Damage to the journal is only logged; the re-check goes on with what was read.
    if (!resumed->damage.empty())
        host.Log(NowText() + " " + resumed->damage + "\r\n");
    host.Log(NowText() + " 从恢复文件继续检查已采集宝贝：" + source + "，共 " + std::to_string(resumed->rows.size()) +
             " 个宝贝，已找到 " + std::to_string(resumed->entries.size()) + " 个有变化的宝贝，不再重新检查\r\n");
    return RunRecheck(arguments, recheck, path, resumed, host);
}

}  // namespace

// Order: signals, arguments, help, the two other modes, then a collection run. Every refusal
// before the channel fetch exits 2 or 3 without requesting anything from the network.
int main(int argc, char** argv) {
    HandleInterruptions();
    Arguments arguments;
    if (!ParseArguments(ProgramArguments(argc, argv), arguments))
        return Fail(kExitBadArguments, kUsage);
    if (arguments.help) {
        std::cout << kHelp;
        return kExitWritten;
    }
    if (!arguments.retryPictures.empty())
        return RetryPictures(arguments.retryPictures);
    if (!arguments.recheck.empty())
        return RecheckPackage(arguments);

    const bool inPlace = !arguments.quiet && isatty(2) != 0;
    ConsoleHost host(inPlace);
    std::vector<ItemRow> listed;
    std::string error;
    int skippedLines = 0;
    if (!arguments.list.empty()) {
        // Lines the reader skipped are logged. The row limit counts every row read, including rows
        // without an item number.
        if (!ReadListFile(arguments.list, listed, &error, &skippedLines))
            return Fail(kExitBadArguments, error);
        if (skippedLines > 0)
            host.Log(NowText() + SkippedLinesMessage(skippedLines));
        if (static_cast<int>(listed.size()) > kRowLimit)
            return Fail(kExitBadArguments, std::string(kRowLimitMessage));
    }

    // Computed on --resume as well, because the journal is looked up beside --out's CSV.
    const PackagePath path = ChosenPackagePath(arguments.out);
    if (path.packageName.empty())
        return Fail(kExitBadArguments, std::string(kBadFileNameMessage) + " " + arguments.out);
    const std::string journalPath = JournalPathFor(path.csvPath);

    std::vector<ItemRow> rows;
    std::shared_ptr<RecoveredRun> resumed;
    if (arguments.resume) {
        // A journal held by another running collection cannot be resumed.
        if (JournalInUse(journalPath))
            return Fail(kExitBadArguments, "--resume: 恢复文件正由另一次采集使用：" + journalPath);
        resumed = std::make_shared<RecoveredRun>();
        if (!ReadJournal(journalPath, *resumed, &error))
            return Fail(kExitBadArguments, "--resume: " + error);
        rows = resumed->rows;
        // A --list given with --resume must hold exactly the journal's item numbers in the same
        // order, once the list's rows without a number are dropped.
        if (!arguments.list.empty() && ItemNumbers(RowsWithNumber(listed)) != ItemNumbers(rows))
            return Fail(kExitBadArguments, "--resume: --list 中的宝贝与恢复文件中的不一致：" + arguments.list);
        // A re-check's journal goes down the re-check path; the list was only compared, not used.
        if (resumed->origin.kind == JournalKind::Recheck)
            return ResumeRecheck(arguments, resumed, path, host);
    } else {
        // A fresh run drops rows without an item number and logs how many; for example 10 rows
        // with 2 unnumbered log 2 and leave 8.
        rows = RowsWithNumber(listed);
        if (rows.size() < listed.size())
            host.Log(NowText() + RowsWithoutNumberMessage(static_cast<int>(listed.size() - rows.size())));
        if (rows.empty())
            return Fail(kExitNothingToCollect, std::string(kNoRowsMessage) + " " + arguments.list);
        std::error_code ignored;
        // A journal left by an unfinished run refuses a fresh run, and the message points to
        // --resume or deleting it.
        if (std::filesystem::exists(FilePath(journalPath), ignored)) {
            return Fail(kExitBadArguments, "--out 旁有一次没有完成的采集留下的恢复文件：" + journalPath +
                                               "（用 --resume 继续那次采集，或删除它后重新开始）");
        }
    }
    // The journal stands in for the list in the path checks of a resumed run without one: it is read, not written.
    const std::string listPath = arguments.list.empty() ? journalPath : arguments.list;
    // All output paths are checked together, against the list (or journal) and against each other,
    // before the library is opened or anything is fetched.
    if (const std::string reason =
            PrepareOutputPaths({listPath, arguments.out, arguments.failed, arguments.report, arguments.library}, path);
        !reason.empty()) {
        return Fail(kExitBadArguments, reason);
    }

    ConsoleBasis basis(arguments, host);
    // Skipping copied rows is asked for by --skip-copied or by the options file's tgycj, but never
    // on a resumed run, whose rows stay exactly the journal's.
    const bool skipCopied = (arguments.skipCopied || basis.options.Snapshot().tgycj) && !resumed;
    // An unavailable library only logs that nothing was skipped, and the run goes on with every
    // row.
    if (skipCopied && !basis.library->Available()) {
        host.Log(NowText() + std::string(kCopiedNotSkippedMessage));
    } else if (skipCopied) {
        int leftOut = 0;
        // The log gets the count left out and the total before skipping; for example 3 of 20
        // leaves 17 rows.
        rows = RowsNotCopied(rows, *basis.library, &leftOut);
        host.Log(NowText() + LeftOutCopiedMessage(leftOut, static_cast<int>(rows.size()) + leftOut));
        if (rows.empty())
            return Fail(kExitNothingToCollect, "列表中的宝贝都已采集过（跳过已采集的宝贝）");
    }

    // Channels are fetched only after every check that can refuse the run, so a refused run makes
    // no request.
    if (!basis.FetchChannels(host, &error))
        return Fail(kExitFailed, error);

    host.Log(NowText() + std::string(kPreparingMessage));
    if (resumed) {
        if (!resumed->damage.empty())
            host.Log(NowText() + " " + resumed->damage + "\r\n");
        host.Log(NowText() + " 从恢复文件继续：已采集 " + std::to_string(resumed->entries.size()) + "/" +
                 std::to_string(rows.size()) + " 个宝贝，不再重新采集\r\n");
    }

    bool stopped = false;
    // packageOnStop is true here, so an interrupted run still writes a package of the items
    // collected so far.
    const RunReport report =
        RunToEnd(CopyRunSetup(basis.Basis(), rows, path, resumed), host, !arguments.quiet, inPlace, true, stopped);

    // A row is done only when its record reached a written package.
    const std::set<int> written =
        report.packageWritten ? std::set<int>(report.writtenRows.begin(), report.writtenRows.end()) : std::set<int>();
    // --failed gets every row whose index is not among the written rows, which is every row when
    // no package was written. The indices refer to rows after copied ones were skipped, the same
    // vector the run was given.
    if (!arguments.failed.empty()) {
        std::vector<ItemRow> failed;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (written.count(static_cast<int>(row)) == 0)
                failed.push_back(rows[row]);
        }
        // The list is written even when no row failed.
        if (!WriteListFile(arguments.failed, failed, &error))
            return Fail(kExitFailed, error);
    }
    // The report is written before the package's own failure is checked, so a run whose package
    // failed still leaves its report and its --failed list.
    if (!arguments.report.empty() && !WriteFileAtomically(arguments.report, ReportText(report.outcomes), &error))
        return Fail(kExitFailed, error);
    if (!report.packageWritten)
        return Fail(kExitFailed, report.error.empty() ? "没有写出数据包" : report.error);
    // A block outranks an interruption. When both hold, 5 is returned, with the count of rows
    // written out of all rows.
    if (const std::optional<BlockNotice> blocked = host.Blocked()) {
        return Fail(kExitBlocked, "淘宝返回了" + blocked->kind + "（标记 " + blocked->marker +
                                      "），停止采集（blocked）：数据包写入了 " + std::to_string(written.size()) + "/" +
                                      std::to_string(rows.size()) + " 个宝贝" +
                                      (arguments.failed.empty() ? "" : "，其余的在 " + arguments.failed));
    }
    // For example "40/50": 40 rows reached the package, and the other 10 are in --failed when it
    // was given.
    if (stopped) {
        return Fail(kExitInterrupted, "运行被中断：数据包写入了 " + std::to_string(written.size()) + "/" +
                                          std::to_string(rows.size()) + " 个宝贝" +
                                          (arguments.failed.empty() ? "" : "，其余的在 " + arguments.failed));
    }
    return kExitWritten;
}
