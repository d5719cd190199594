#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "package/record_layout.h"
#include "run_harness.h"

namespace {

using run_testing::CountContaining;
using run_testing::ParseRecords;
using run_testing::RefusingSink;
using run_testing::Rows;
using run_testing::RunFixture;
using run_testing::TitleInPackage;

TEST(CollectionRun, ThousandRowsWithFiveWorkersAndFailingItems) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    const std::vector<tallowin::ItemRow> rows = Rows(1000);
    // Faults land on every channel kind: rows 10..15 use whichever channel their worker's cursor points at.
    const std::set<int> failing = {10, 11, 12, 13, 14, 15, 500, 999};
    for (const int row : failing) {
        fixture.server->State().SetFault(rows[static_cast<std::size_t>(row)].id,
                                         row % 2 ? market::Fault::ErrorPage : market::Fault::Empty);
    }
    auto run = fixture.Start(rows);
    // Every stage runs for each of the thousand items; under ThreadSanitizer that takes minutes.
    ASSERT_TRUE(fixture.host.WaitEnded(std::chrono::seconds(540)));
    run.reset();

    const tallowin::RunReport report = fixture.host.Report();
    EXPECT_EQ(report.end, tallowin::RunEnd::Finished);
    EXPECT_TRUE(report.packageWritten) << report.error;
    EXPECT_EQ(report.itemTotal, 1000);
    EXPECT_EQ(report.recordCount, 1000 - static_cast<int>(failing.size()));
    EXPECT_EQ(report.failedCount, static_cast<int>(failing.size()));

    const std::vector<std::string> logs = fixture.host.Logs();
    for (int k = 1; k <= 1000; ++k) {
        const std::string claim =
            "  开始下载 第：" + std::to_string(k) + "/1000 个宝贝:列表标题" + std::to_string(k - 1) + "\r\n";
        ASSERT_EQ(CountContaining(logs, claim), 1) << "row " << k << " claimed once";
    }
    EXPECT_EQ(CountContaining(logs, " 个宝贝 下载完成！\r\n"), 1000);
    EXPECT_EQ(CountContaining(logs, "  获取成功 第："), 1000);
    EXPECT_EQ(CountContaining(logs, " 文件写成功！\r\n"), 1);
    EXPECT_EQ(CountContaining(logs, "下载完成！成功： 992 失败：8 正在写文件...\r\n"), 1);

    const std::string text = fixture.CsvText();
    const auto records = ParseRecords(text, 3);
    ASSERT_EQ(static_cast<int>(records.size()), report.recordCount);
    std::set<std::string> written;
    for (const auto& record : records) {
        ASSERT_EQ(record.size(), 51u);
        const std::string& id = record[36];  // num_id
        EXPECT_EQ(record[33], id);           // outer_id
        EXPECT_EQ(record[0], TitleInPackage(id)) << id;
        EXPECT_EQ(record[10], "7");
        EXPECT_EQ(record[25], "200");
        EXPECT_TRUE(written.insert(id).second) << id << " written twice";
    }
    std::vector<int> expectedRows;
    for (int row = 0; row < 1000; ++row) {
        const bool fails = failing.count(row) > 0;
        EXPECT_EQ(written.count(rows[static_cast<std::size_t>(row)].id), fails ? 0u : 1u) << row;
        if (!fails)
            expectedRows.push_back(row);
    }
    EXPECT_EQ(report.writtenRows, expectedRows);
    std::vector<int> selected = fixture.host.Selected();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, expectedRows) << "exactly the written rows are selected, so the failed ones stay";
}

TEST(CollectionRun, TitlesWithQuotesAndCharactersOutsideGbkArriveIntact) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    std::vector<tallowin::ItemRow> rows;
    bool quote = false;
    bool outside = false;
    bool tmall = false;
    for (long long id = 700000000000LL; rows.size() < 12 || !(quote && outside && tmall); ++id) {
        const std::string number = std::to_string(id);
        const std::string title = market::MarketItemTitle(number);
        const bool hasQuote = title.find('"') != std::string::npos;
        const bool hasOutside = !tallowin::FitsGbk(title);
        if ((hasQuote && !quote) || (hasOutside && !outside) || (market::MarketItemIsTmall(number) && !tmall) ||
            rows.size() < 12) {
            rows.push_back({"t", "", "", number});
            quote = quote || hasQuote;
            outside = outside || hasOutside;
            tmall = tmall || market::MarketItemIsTmall(number);
        }
    }
    auto run = fixture.Start(rows, 4);
    ASSERT_TRUE(fixture.host.WaitEnded());
    run.reset();
    const std::string bytes = testing_support::ReadFileBytes(fixture.folder.path() / "items.csv");
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
    const std::string text = tallowin::GbkToUtf8(bytes);
    EXPECT_EQ(text.rfind(tallowin::PackageHeader(4), 0), 0u);
    const auto records = ParseRecords(text, 1);
    ASSERT_EQ(records.size(), rows.size());
    for (const auto& record : records) {
        ASSERT_EQ(record.size(), 46u);
        EXPECT_EQ(record[0], TitleInPackage(record[44]));
        EXPECT_EQ(record[41].back(), ';') << "the 4.x layout closes propAlias with \";\"";
        EXPECT_EQ(record[45], "http://" + fixture.server->HostPort() + "/item.htm?id=" + record[44] + "&");
    }
    EXPECT_NE(text.find("\"\"爆款\"\""), std::string::npos);
    EXPECT_NE(text.find(" ? "), std::string::npos);
}

TEST(CollectionRun, FewerRowsThanWorkers) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    auto run = fixture.Start(Rows(2));
    ASSERT_TRUE(fixture.host.WaitEnded());
    run.reset();
    EXPECT_EQ(fixture.host.Report().recordCount, 2);
    EXPECT_EQ(ParseRecords(fixture.CsvText(), 3).size(), 2u);
    EXPECT_EQ(CountContaining(fixture.host.Logs(), " 个宝贝 下载完成！成功： 2 失败：0 正在写文件...\r\n"), 1);
}

TEST(CollectionRun, EmptyRunWritesTheHeaderAlone) {
    for (const int layout : {4, 5}) {
        RunFixture fixture;
        ASSERT_TRUE(fixture.started);
        auto run = fixture.Start({}, layout);
        ASSERT_TRUE(fixture.host.WaitEnded());
        run.reset();
        const tallowin::RunReport report = fixture.host.Report();
        EXPECT_TRUE(report.packageWritten);
        EXPECT_EQ(report.itemTotal, 0);
        EXPECT_EQ(report.failedCount, 0);
        EXPECT_EQ(fixture.CsvText(), tallowin::PackageHeader(layout));
        EXPECT_TRUE(std::filesystem::is_directory(fixture.folder.path() / "items")) << "the picture folder";
        EXPECT_EQ(CountContaining(fixture.host.Logs(), "  线程："), 1);
        EXPECT_EQ(CountContaining(fixture.host.Logs(), " 第：0/0 个宝贝 下载完成！成功： 0 失败：0 正在写文件...\r\n"),
                  1);
    }
}

TEST(CollectionRun, TimedOutAndResetItemsFailAndTheRunGoesOn) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    fixture.server->State().timeoutSeconds = 2;
    const std::vector<tallowin::ItemRow> rows = Rows(12);
    fixture.server->State().SetFault(rows[1].id, market::Fault::Timeout);
    fixture.server->State().SetFault(rows[2].id, market::Fault::Reset);
    fixture.server->State().SetFault(rows[7].id, market::Fault::Reset);
    auto run = fixture.Start(rows);
    ASSERT_TRUE(fixture.host.WaitEnded());
    run.reset();
    const tallowin::RunReport report = fixture.host.Report();
    EXPECT_EQ(report.recordCount, 9);
    EXPECT_EQ(report.failedCount, 3);
    EXPECT_EQ(report.writtenRows, (std::vector<int>{0, 3, 4, 5, 6, 8, 9, 10, 11}));
    EXPECT_EQ(ParseRecords(fixture.CsvText(), 3).size(), 9u);
}

TEST(CollectionRun, APackageThatCannotBeWrittenIsReportedAndNotCalledWritten) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    tallowin::OptionSnapshot snapshot;
    fixture.options.Publish(snapshot);
    tallowin::RunSetup setup;
    setup.rows = Rows(3);
    setup.channels = run_testing::MarketChannelList();
    setup.endpoints = fixture.server->Endpoints();
    setup.options = &fixture.options;
    setup.path.csvPath = fixture.folder.str() + "/no-such-folder/items.csv";
    tallowin::CollectionRun run(setup, fixture.host);
    run.Start();
    ASSERT_TRUE(fixture.host.WaitEnded());
    run.Join();
    const tallowin::RunReport report = fixture.host.Report();
    EXPECT_FALSE(report.packageWritten);
    EXPECT_FALSE(report.error.empty());
    EXPECT_EQ(report.recordCount, 3);
    EXPECT_TRUE(report.writtenRows.empty()) << "no row is in a package that was not written";
    EXPECT_EQ(CountContaining(fixture.host.Logs(), " 文件写成功！"), 0);
    EXPECT_EQ(CountContaining(fixture.host.Logs(), " 数据包写入失败："), 1);
}

TEST(StopRun, YesWithAPackageThatCannotBeWrittenReportsNoWrittenRow) {
    RunFixture fixture(30);
    ASSERT_TRUE(fixture.started);
    fixture.options.Publish(tallowin::OptionSnapshot{});
    tallowin::RunSetup setup;
    setup.rows = Rows(40);
    setup.channels = run_testing::MarketChannelList();
    setup.endpoints = fixture.server->Endpoints();
    setup.options = &fixture.options;
    setup.sink = std::make_shared<RefusingSink>();
    tallowin::CollectionRun run(setup, fixture.host);
    run.Start();
    while (run.RecordCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(run.Stop(true));
    const tallowin::RunReport report = fixture.host.Report();
    EXPECT_FALSE(report.packageWritten);
    EXPECT_EQ(report.error, "磁盘已满");
    EXPECT_GE(report.recordCount, 2);
    EXPECT_TRUE(report.writtenRows.empty());
}

}  // namespace
