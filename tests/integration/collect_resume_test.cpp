// tallowin-collect killed part-way and resumed from its journal; its progress lines and its report of every item.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collect_process.h"
#include "listing/list_file.h"
#include "run/run_journal.h"
#include "run_harness.h"
#include "strict_csv.h"

namespace {

namespace fs = std::filesystem;
using collect_testing::CollectProcess;
using collect_testing::kExitBadArguments;
using collect_testing::Outcome;
using collect_testing::RunCollect;

using Fixture = collect_testing::CliFixture;

// Reads the whole file, converts it from GBK to UTF-8 only when `gbk` is set (the package is GBK,
// the report is not), and parses it strictly; a parse error fails the test without stopping it,
// and the table's lines are still returned, so callers check the line count with ASSERT before
// indexing.
std::vector<std::vector<std::string>> ReadCsv(const fs::path& path, bool gbk) {
    const std::string bytes = testing_support::ReadFileBytes(path);
    const strict_csv::Table table = strict_csv::Parse(gbk ? tallowin::GbkToUtf8(bytes) : bytes);
    EXPECT_TRUE(table.error.empty()) << path << ": " << table.error;
    return table.lines;
}

// Polls `count` every 20 ms until it reports at least `entries`, and returns false after 60
// seconds so that a child which never gets that far fails the assertion instead of hanging the
// test.
template <typename Count>
bool WaitUntilJournalHolds(Count count, std::size_t entries) {
    // The deadline is taken from steady_clock, so a change of the wall clock cannot shorten or
    // stretch the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count() < entries) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Keeps the last 3000 characters of the output for failure messages; for example, 5000 characters
// give the text from position 2000 on, and shorter text is returned whole.
std::string Tail(const std::string& text) {
    return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}

// The child is killed with SIGKILL once at least six items are journalled. The test then checks
// that no package was left and that a plain new run is refused, and that --resume writes each item
// once and makes no new request for an item the journal already holds.
TEST(TallowinCollect, KilledPartWayAndResumedWritesEveryItemOnceWithoutFetchingTheJournalledAgain) {
    // The 40 ms latency per request slows the run enough for the kill to land before the last
    // item.
    Fixture f(40);  // a pace at which six of forty items are journalled long before the last
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(40);
    const std::string list = f.List(rows);
    const fs::path csv = f.Path("pack.csv");
    // The journal's path is derived from the output path, so the same path finds it after the kill
    // and after the resume.
    const std::string journal = tallowin::JournalPathFor(csv.string());
    // Re-reads the journal on every poll; a journal that cannot be read yet counts as zero
    // entries.
    const auto journalled = [&journal] {
        tallowin::RecoveredRun run;
        return tallowin::ReadJournal(journal, run, nullptr) ? run.entries.size() : 0u;
    };
    {
        CollectProcess process({"--list", list, "--out", csv.string()}, f.Path("first.txt"));
        ASSERT_TRUE(WaitUntilJournalHolds(journalled, 6));
        // SIGKILL gives the child no chance to clean up, so whatever the journal holds at this
        // moment is what a resume must work from.
        kill(process.Pid(), SIGKILL);
        const Outcome killed = process.Wait();
        // A SIGKILL signal shows the child was still running when killed; a run that had finished
        // on its own would report an exit code instead.
        ASSERT_EQ(killed.signal, SIGKILL);
    }
    EXPECT_FALSE(fs::exists(csv)) << "no package from a killed run";
    EXPECT_EQ(tallowin::UnfinishedJournals(f.home.str()), std::vector<std::string>{journal});
    tallowin::RecoveredRun recovered;
    ASSERT_TRUE(tallowin::ReadJournal(journal, recovered, nullptr));
    // Fewer entries than rows proves there is still work left for the resume to do.
    ASSERT_LT(recovered.entries.size(), rows.size()) << "killed part-way";
    // Records the market's request count for each journalled item, so that after the resume any
    // new fetch of one of them shows up as a changed count.
    std::map<std::string, int> requestsBefore;
    for (const tallowin::JournalEntry& entry : recovered.entries)
        requestsBefore[entry.itemNumber] = f.server->State().ItemRequests(entry.itemNumber);

    // A new run does not start over the unfinished one.
    const Outcome refused = RunCollect({"--list", list, "--out", csv.string()}, f.Path("refused.txt"));
    // The refusal uses the bad-arguments exit code, points the user to --resume, and leaves the
    // journal in place.
    EXPECT_EQ(refused.exitCode, kExitBadArguments) << refused.output;
    EXPECT_NE(refused.output.find("--resume"), std::string::npos) << refused.output;
    EXPECT_TRUE(fs::exists(journal));

    // The market state is shared with the running server, so dropping the latency here speeds up
    // the resumed run.
    f.server->State().latencyMs = 0;
    const fs::path report = f.Path("report.csv");
    // The resumed run gets no --list, so the items to collect can only come from the journal.
    const Outcome resumed = RunCollect(
        {"--out", csv.string(), "--resume", "--report", report.string(), "--failed", f.Path("failed.txt").string()},
        f.Path("resumed.txt"));
    ASSERT_EQ(resumed.exitCode, 0) << Tail(resumed.output);
    // The resume announcement must carry the number of items already collected, which is the
    // journal's entry count.
    EXPECT_NE(resumed.output.find("从恢复文件继续：已采集 " + std::to_string(recovered.entries.size())),
              std::string::npos)
        << Tail(resumed.output);

    // The package has three header lines, then one record per listed item.
    const auto lines = ReadCsv(csv, true);
    ASSERT_EQ(lines.size(), 3 + rows.size());
    // A multiset rather than a set, so an item written twice still shows up as a mismatch.
    std::multiset<std::string> written;
    for (std::size_t line = 3; line < lines.size(); ++line)
        written.insert(lines[line][36]);
    std::multiset<std::string> expected;
    for (const tallowin::ItemRow& row : rows)
        expected.insert(row.id);
    EXPECT_EQ(written, expected) << "every item exactly once";
    for (const auto& [item, before] : requestsBefore)
        EXPECT_EQ(f.server->State().ItemRequests(item), before) << item << " was fetched again";
    // A finished run removes its journal, so nothing is left for a later resume to find.
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(tallowin::UnfinishedJournals(f.home.str()).empty());

    // The report is plain UTF-8: one header line, then one line per item in list order.
    const auto reportLines = ReadCsv(report, false);
    ASSERT_EQ(reportLines.size(), 1 + rows.size());
    EXPECT_EQ(reportLines[0],
              (std::vector<std::string>{"item_number", "outcome", "reason", "seconds", "requests", "detail"}));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(reportLines[row + 1][0], rows[row].id);
        EXPECT_EQ(reportLines[row + 1][1], "written");
    }
    // Each entry's row is zero-based, so one is added to skip the header; the requests column
    // (index 4) must read 0 for items taken from the journal.
    for (const tallowin::JournalEntry& entry : recovered.entries)
        EXPECT_EQ(reportLines[static_cast<std::size_t>(entry.row) + 1][4], "0") << "not fetched: no request";

    // With the journal gone, a second --resume has nothing to continue and is refused as bad
    // arguments.
    const Outcome nothing = RunCollect({"--out", csv.string(), "--resume"}, f.Path("nothing.txt"));
    EXPECT_EQ(nothing.exitCode, kExitBadArguments) << "no journal left to resume";
}

// One report case: the test name, arguments appended to the common ones, and the number of
// progress lines expected.
struct ReportCase {
    const char* name;
    std::vector<std::string> extra;
    int progressLines;
};

// Lets gtest print a case by its name.
void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.name;
}

class CollectReport : public testing::TestWithParam<ReportCase> {};

TEST_P(CollectReport, SaysHowEveryItemEndedAndShowsProgressUnlessQuiet) {
    const ReportCase& c = GetParam();
    Fixture f;
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(60);
    // Items at rows 1, 4 and 7 meet an error page, garbage and a reset; the map below expects the
    // reasons no-page, no-title and no-page for them.
    f.server->State().SetFault(rows[1].id, market::Fault::ErrorPage);
    f.server->State().SetFault(rows[4].id, market::Fault::Garbage);
    f.server->State().SetFault(rows[7].id, market::Fault::Reset);
    const fs::path report = f.Path("report.csv");
    std::vector<std::string> arguments = {"--list",   f.List(rows),   "--out", f.Path("pack.csv").string(),
                                          "--report", report.string()};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const Outcome outcome = RunCollect(arguments, f.Path("output.txt"));
    ASSERT_EQ(outcome.exitCode, 0) << Tail(outcome.output);

    const auto lines = ReadCsv(report, false);
    ASSERT_EQ(lines.size(), 1 + rows.size());
    // The map's keys are row indexes in the list.
    const std::map<std::size_t, std::string> failed = {{1, "no-page"}, {4, "no-title"}, {7, "no-page"}};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::vector<std::string>& line = lines[row + 1];
        ASSERT_EQ(line.size(), 6u);
        EXPECT_EQ(line[0], rows[row].id);
        const auto found = failed.find(row);
        EXPECT_EQ(line[1], found == failed.end() ? "written" : "failed") << row;
        EXPECT_EQ(line[2], found == failed.end() ? "written" : found->second) << row;
        EXPECT_GE(std::stod(line[3]), 0.0);
        // Nothing was journalled in this run, so every item, failed ones included, made at least
        // one request.
        EXPECT_GE(std::stoi(line[4]), 1);
        EXPECT_EQ(line[5], "") << "nothing to add for a whole record or a failed page";
    }

    // Standard error is a file here: one line every 50 items.
    int progressLines = 0;
    // Counts the progress markers, searching again from one past each match so that a match is
    // never counted twice; 60 items at one line per 50 give a single line, and --quiet gives none.
    for (std::size_t at = outcome.output.find("进度 "); at != std::string::npos;
         at = outcome.output.find("进度 ", at + 1)) {
        ++progressLines;
    }
    EXPECT_EQ(progressLines, c.progressLines) << Tail(outcome.output);
}

// The gtest test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(TallowinCollect, CollectReport,
                         testing::Values(ReportCase{"WithProgress", {}, 1}, ReportCase{"Quiet", {"--quiet"}, 0}),
                         [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

}  // namespace
