/*
 * Drives stop, pause and continue on a running collection, then checks the report, package and log
 * the host receives. Stop(true) must write the CSV of the records gathered so far, and Stop(false)
 * must write nothing. Stopping must also end a paused run and a run whose worker waits on a slow
 * answer. Pause must freeze claims, records, logging and market requests until Continue, while
 * Continue on a running run has no effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "run_harness.h"

namespace {

using run_testing::CountContaining;
using run_testing::ParseRecords;
using run_testing::Rows;
using run_testing::RunFixture;

// Polls until the run has at least count records; if the wait times out, the assertion fails the
// test.
void WaitForRecords(tallowin::CollectionRun& run, int count) {
    ASSERT_TRUE(testing_support::WaitUntil([&] { return run.RecordCount() >= count; })) << count << " records";
}

TEST(StopRun, YesWritesThePackageOfTheRecordsSoFar) {
    RunFixture fixture(30);
    ASSERT_TRUE(fixture.started);
    auto run = fixture.Start(Rows(60));
    WaitForRecords(*run, 3);
    ASSERT_TRUE(run->Stop(true));
    // The zero wait requires the run to have ended by the time Stop returns.
    ASSERT_TRUE(fixture.host.WaitEnded(std::chrono::seconds(0)));
    const tallowin::RunReport report = fixture.host.Report();
    EXPECT_EQ(report.end, tallowin::RunEnd::StoppedWithPackage);
    EXPECT_TRUE(report.packageWritten);
    EXPECT_GE(report.recordCount, 3);
    EXPECT_LT(report.recordCount, 60);
    // For example, 7 records out of 60 must leave 53 failed.
    EXPECT_EQ(report.failedCount, 60 - report.recordCount) << "rows never claimed count as failed";
    EXPECT_EQ(static_cast<int>(ParseRecords(fixture.CsvText(), 3).size()), report.recordCount);
    std::vector<int> selected = fixture.host.Selected();
    std::sort(selected.begin(), selected.end());
    // The host's selected rows, once sorted, must be exactly the rows written to the package.
    EXPECT_EQ(selected, report.writtenRows);
    const std::vector<std::string> logs = fixture.host.Logs();
    EXPECT_EQ(CountContaining(logs, "正在写文件..."), 0) << "the stop writer logs no such line";
    EXPECT_EQ(CountContaining(logs, " 文件写成功！\r\n"), 1);
    EXPECT_EQ(logs.back().find(" 数据包存放位置" + fixture.folder.str() + "/items.csv\r\n") != std::string::npos, true);
    EXPECT_FALSE(run->Stop(true)) << "a second stop finds the run ended";
}

TEST(StopRun, NoWritesNothingAndKeepsTheCounts) {
    RunFixture fixture(30);
    ASSERT_TRUE(fixture.started);
    auto run = fixture.Start(Rows(60));
    WaitForRecords(*run, 2);
    ASSERT_TRUE(run->Stop(false));
    const tallowin::RunReport report = fixture.host.Report();
    EXPECT_EQ(report.end, tallowin::RunEnd::StoppedWithoutPackage);
    EXPECT_FALSE(report.packageWritten);
    EXPECT_GE(report.recordCount, 2);
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.path() / "items.csv"));
    EXPECT_EQ(CountContaining(fixture.host.Logs(), "文件写成功"), 0);
}

TEST(StopRun, StopsAPausedRunAndAWorkerWaitingOnASlowAnswer) {
    RunFixture fixture(20);
    ASSERT_TRUE(fixture.started);
    fixture.server->State().timeoutSeconds = 3;
    std::vector<tallowin::ItemRow> rows = Rows(30);
    fixture.server->State().SetFault(rows[0].id, market::Fault::Timeout);
    auto run = fixture.Start(rows);
    WaitForRecords(*run, 1);
    run->Pause();
    // Stop must succeed on the paused run even with row 0's item held for the three-second
    // timeout.
    ASSERT_TRUE(run->Stop(true));
    const tallowin::RunReport report = fixture.host.Report();
    // Row 0 never reaches the package, and no worker is left active after Stop.
    EXPECT_EQ(std::count(report.writtenRows.begin(), report.writtenRows.end(), 0), 0);
    EXPECT_EQ(static_cast<int>(ParseRecords(fixture.CsvText(), 3).size()), report.recordCount);
    EXPECT_EQ(run->Control().ActiveWorkers(), 0);
}

TEST(PauseRun, APausedRunMakesNoProgressUntilContinued) {
    RunFixture fixture(20);
    ASSERT_TRUE(fixture.started);
    auto run = fixture.Start(Rows(40));
    WaitForRecords(*run, 2);
    run->Pause();
    EXPECT_TRUE(run->Paused());
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        // The pause is complete once the parked workers are at least as many as the active ones.
        return run->Control().ParkedWorkers() >= run->Control().ActiveWorkers();
    })) << "every worker parked";
    const int claimed = run->ClaimedCount();
    const int records = run->RecordCount();
    const int logLines = fixture.host.LogCount();
    const long requests = fixture.server->State().requestCount.load();
    // Each counter snapshot must stay unchanged through the 300 ms sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(run->ClaimedCount(), claimed);
    EXPECT_EQ(run->RecordCount(), records);
    EXPECT_EQ(fixture.host.LogCount(), logLines);
    EXPECT_EQ(fixture.server->State().requestCount.load(), requests);
    // Fewer than 40 claims shows the pause struck before every row was taken.
    EXPECT_LT(claimed, 40);

    fixture.server->State().latencyMs = 0;  // the pace only had to keep the run going while it was paused
    run->Continue();
    ASSERT_TRUE(fixture.host.WaitEnded());
    EXPECT_EQ(fixture.host.Report().end, tallowin::RunEnd::Finished);
    EXPECT_EQ(fixture.host.Report().recordCount, 40);
}

TEST(PauseRun, ContinueOnARunningRunChangesNothing) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    auto run = fixture.Start(Rows(8));
    // Continue on a run that was never paused must neither block nor lose rows: all 8 are
    // recorded.
    run->Continue();
    ASSERT_TRUE(fixture.host.WaitEnded());
    EXPECT_EQ(fixture.host.Report().recordCount, 8);
}

}  // namespace
