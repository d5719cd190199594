/*
 * Drives CollectionRun inside the test process through RunFixture, which pairs a started sample
 * market with a host that records the run's report, log lines and selected rows. A typical test
 * starts a run on generated rows, waits for the host to see its end, resets or joins the run, and
 * then checks the report against the CSV the run wrote. Helpers pick market items that cover the
 * kinds of data a record takes, and turn a package into records keyed by num_id. This lets two
 * runs over different channels be compared field by field. A counting wrapper around the real
 * network shows that the open-platform gateway is used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "item_model.h"
#include "package/record_layout.h"
#include "run_harness.h"
#include "web/text.h"

namespace {

using run_testing::CountContaining;
using run_testing::MarketChannel;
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
    // The run object is released only after the host has seen the end.
    run.reset();

    const tallowin::RunReport report = fixture.host.Report();
    EXPECT_EQ(report.end, tallowin::RunEnd::Finished);
    EXPECT_TRUE(report.packageWritten) << report.error;
    EXPECT_EQ(report.itemTotal, 1000);
    EXPECT_EQ(report.recordCount, 1000 - static_cast<int>(failing.size()));
    EXPECT_EQ(report.failedCount, static_cast<int>(failing.size()));

    const std::vector<std::string> logs = fixture.host.Logs();
    for (int k = 1; k <= 1000; ++k) {
        // Rows are claimed by 1-based position while list titles use the 0-based index, so row k
        // logs title k-1. Each claim must appear exactly once with five workers.
        const std::string claim =
            "  开始下载 第：" + std::to_string(k) + "/1000 个宝贝:列表标题" + std::to_string(k - 1) + "\r\n";
        ASSERT_EQ(CountContaining(logs, claim), 1) << "row " << k << " claimed once";
    }
    EXPECT_EQ(CountContaining(logs, " 个宝贝 下载完成！\r\n"), 1000);
    EXPECT_EQ(CountContaining(logs, "  获取成功 第："), 1000);
    EXPECT_EQ(CountContaining(logs, " 文件写成功！\r\n"), 1);
    // 992 successes are 1000 rows minus the eight faulted ones.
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
        // insert reporting false means the same id was written twice.
        EXPECT_TRUE(written.insert(id).second) << id << " written twice";
    }
    std::vector<int> expectedRows;
    for (int row = 0; row < 1000; ++row) {
        const bool fails = failing.count(row) > 0;
        EXPECT_EQ(written.count(rows[static_cast<std::size_t>(row)].id), fails ? 0u : 1u) << row;
        if (!fails)
            expectedRows.push_back(row);
    }
    // writtenRows holds the non-failing row indices in ascending order.
    EXPECT_EQ(report.writtenRows, expectedRows);
    std::vector<int> selected = fixture.host.Selected();
    // The host's selection order is not compared, only its members.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, expectedRows) << "exactly the written rows are selected, so the failed ones stay";
}

// Rows whose market items have, between them, each kind the record takes from an item answer: Tmall and Taobao
// pages, food-safety data, alias and custom sale values, swatches.
std::vector<tallowin::ItemRow> VariedRows() {
    std::vector<tallowin::ItemRow> rows;
    std::set<std::string> kinds;
    // Stops at seven kinds or after 400 numbers, whichever comes first. The seven are the two page
    // kinds by the tmall flag, food, alias, custom values split by that flag, and swatch.
    for (long long id = 620000000000LL; kinds.size() < 7 && id < 620000000400LL; ++id) {
        const market::MarketItem item = market::MarketItemModel(std::to_string(id));
        std::set<std::string> has = {item.tmall ? "tmall" : "taobao"};
        for (const auto& [name, value] : item.props)
            if (name == "厂名")
                has.insert("food");
        for (const market::MarketSaleValue& value : item.saleValues) {
            if (value.kind == market::SaleValueKind::Alias)
                has.insert("alias");
            if (value.kind == market::SaleValueKind::Custom)
                has.insert(item.tmall ? "tmall custom" : "taobao custom");
            if (!value.picturePath.empty())
                has.insert("swatch");
        }
        // A row is kept only when its item brings some kind not yet seen, so the list stays short.
        if (std::any_of(has.begin(), has.end(), [&](const std::string& kind) { return !kinds.count(kind); })) {
            kinds.insert(has.begin(), has.end());
            rows.push_back({"t", "", "", item.number});
        }
    }
    EXPECT_EQ(kinds.size(), 7u) << "the market's items no longer have every kind";
    return rows;
}

// The package's records by num_id, each a map from column name to value.
std::map<std::string, std::map<std::string, std::string>> RecordsById(const std::string& text) {
    const auto lines = ParseRecords(text, 1);
    std::map<std::string, std::map<std::string, std::string>> byId;
    // A text with fewer than two lines gives an empty map.
    if (lines.size() < 2)
        return byId;
    const std::vector<std::string>& names = lines[0];
    for (std::size_t r = 2; r < lines.size(); ++r) {
        std::map<std::string, std::string> record;
        // A record shorter than the names simply lacks the missing columns.
        for (std::size_t c = 0; c < names.size() && c < lines[r].size(); ++c)
            record[names[c]] = lines[r][c];
        // A repeated num_id replaces the earlier record.
        byId[record["num_id"]] = record;
    }
    return byId;
}

// The open-platform answer is item data: its records say what the same items' pages say, field by field.
TEST(CollectionRun, OpenPlatformRecordsMatchPageRecords) {
    const std::vector<tallowin::ItemRow> rows = VariedRows();
    RunFixture open;
    RunFixture page;
    ASSERT_TRUE(open.started);
    open.channels = MarketChannel(0);
    // The first fixture fetches through channel 0, the open platform, and the second through
    // channel 1, the item page.
    page.channels = MarketChannel(1);
    std::map<std::string, std::map<std::string, std::string>> records[2];
    for (RunFixture* fixture : {&open, &page}) {
        if (fixture == &page)
            page.ServeSame(open);
        auto run = fixture->Start(rows);
        ASSERT_TRUE(fixture->host.WaitEnded());
        run.reset();
        for (const tallowin::ItemOutcome& outcome : fixture->host.Report().outcomes)
            EXPECT_EQ(outcome.reason, tallowin::ItemReason::Written) << outcome.itemNumber << " " << outcome.detail;
        // Property ids the category does not know are drawn at random, main pictures are named by a stamp, and
        // each run has its own folder.
        std::string text = std::regex_replace(fixture->CsvText(), std::regex("\\b999[0-9]{5}\\b"), "<drawn>");
        text = std::regex_replace(text, std::regex("\\b[0-9a-f]{32}:"), "<stamp>:");
        text = tallowin::ReplaceAll(text, fixture->folder.str(), "<folder>");
        records[fixture == &open ? 0 : 1] = RecordsById(text);
    }
    ASSERT_EQ(records[0].size(), rows.size());
    ASSERT_EQ(records[1].size(), rows.size());
    for (const tallowin::ItemRow& row : rows) {
        const auto& fromOpen = records[0][row.id];
        const auto& fromPage = records[1][row.id];
        // Every column the page record has must exist in the open record, and every column is
        // compared except the ones handled just below.
        for (const auto& [column, value] : fromPage) {
            const auto found = fromOpen.find(column);
            ASSERT_NE(found, fromOpen.end()) << column;
            if (column == "subtitle")
                continue;  // the item data carries no selling point
            if (column == "foodparame" && !value.empty()) {
                // The food-safety data keeps every ingredient, the mobile detail's list only the first.
                const std::regex ingredients(";mix:([^;]*);");
                std::smatch openMix;
                std::smatch pageMix;
                ASSERT_TRUE(std::regex_search(found->second, openMix, ingredients)) << row.id;
                ASSERT_TRUE(std::regex_search(value, pageMix, ingredients)) << row.id;
                // The page's ingredient list must be a prefix of the open record's list. Outside
                // the mix field the two must be equal.
                EXPECT_EQ(openMix[1].str().rfind(pageMix[1].str(), 0), 0u) << openMix[1] << " " << pageMix[1];
                EXPECT_EQ(std::regex_replace(found->second, ingredients, ";"),
                          std::regex_replace(value, ingredients, ";"));
                continue;
            }
            if (column == "skuProps" && market::MarketItemIsTmall(row.id)) {
                // A Tmall page leaves a custom value's pair out of its SKU; the item data names it.
                EXPECT_EQ(std::regex_replace(found->second, std::regex("\\b[0-9]+:-[0-9]+;"), ""), value) << row.id;
                continue;
            }
            EXPECT_EQ(found->second, value) << row.id << " " << column;
        }
        for (const char* column : {"price", "cid", "num", "location_state", "skuProps", "picture", "description"})
            EXPECT_FALSE(fromPage.at(column).empty()) << row.id << " " << column;
    }
}

// The network, counting the requests to the open-platform gateway.
class GatewayCounting final : public tallowin::PageRequests {
public:
    // Every call is forwarded to the real network. Only Visit and VisitThreaded addresses are
    // counted.
    tallowin::AnswerFacts LastAnswer() const override { return network_.LastAnswer(); }
    std::string Visit(const std::string& address, const tallowin::HttpVisitOptions& options) override {
        Count(address);
        return network_.Visit(address, options);
    }
    std::string VisitThreaded(const std::string& address, const tallowin::HttpVisitThreadedOptions& options) override {
        Count(address);
        return network_.VisitThreaded(address, options);
    }
    std::string XmlVisit(const std::string& address, const tallowin::XmlHttpVisitOptions& options) override {
        return network_.XmlVisit(address, options);
    }
    // Atomic because several workers visit at once.
    std::atomic<int> gateway{0};

private:
    void Count(const std::string& address) {
        // A gateway request is any address that contains "/router/rest".
        if (address.find("/router/rest") != std::string::npos)
            ++gateway;
    }
    tallowin::NetworkRequests network_;
};

// Whichever channel fetched an item (the open platform's is the first of the list), its record is whole.
TEST(CollectionRun, EveryChannelGivesWholeRecords) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    // Fifteen rows from their own number range, collected with layout 5 through the counting
    // network.
    const std::vector<tallowin::ItemRow> rows = Rows(15, 621000000000LL);
    GatewayCounting requests;
    auto run = fixture.Start(rows, 5, &requests);
    ASSERT_TRUE(fixture.host.WaitEnded());
    run.reset();
    const tallowin::RunReport report = fixture.host.Report();
    ASSERT_EQ(report.outcomes.size(), rows.size());
    for (const tallowin::ItemOutcome& outcome : report.outcomes)
        EXPECT_EQ(outcome.reason, tallowin::ItemReason::Written) << outcome.itemNumber << " " << outcome.detail;
    // No layout lines may be reported.
    EXPECT_TRUE(report.layoutLines.empty());
    // At least one gateway request per worker, so five for five workers.
    EXPECT_GE(requests.gateway.load(), 5) << "each worker's first item comes through the gateway";
    const auto records = RecordsById(fixture.CsvText());
    ASSERT_EQ(records.size(), rows.size());
    int withCustom = 0;
    for (const auto& [id, record] : records) {
        for (const char* column : {"price", "cid", "num", "location_state", "location_city", "picture", "description"})
            EXPECT_FALSE(record.at(column).empty()) << id << " " << column;
        const market::MarketItem model = market::MarketItemModel(id);
        EXPECT_EQ(record.at("skuProps").empty(), model.saleValues.empty()) << id;
        std::string custom;
        for (const market::MarketSaleValue& value : model.saleValues)
            if (value.kind == market::SaleValueKind::Custom)
                custom += value.pid + ":" + value.vid + ":" + value.name + ";";
        EXPECT_EQ(record.at("input_custom_cpv"), custom) << id;
        withCustom += custom.empty() ? 0 : 1;
    }
    EXPECT_GE(withCustom, 2) << "the rows hold sale values their categories do not know";
}

TEST(CollectionRun, TitlesWithQuotesAndCharactersOutsideGbkArriveIntact) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    std::vector<tallowin::ItemRow> rows;
    bool quote = false;
    bool outside = false;
    bool tmall = false;
    // Keeps scanning until there are at least 12 rows and a title with a quote, a title outside
    // GBK and an item with the tmall flag have all been seen.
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
    // The package must not start with a UTF-8 byte order mark.
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
    const std::string text = tallowin::GbkToUtf8(bytes);
    EXPECT_EQ(text.rfind(tallowin::PackageHeader(4), 0), 0u);
    const auto records = ParseRecords(text, 1);
    ASSERT_EQ(records.size(), rows.size());
    for (const auto& record : records) {
        // Layout 4 records have 46 fields, with the id at 44 and the item address, ending in '&',
        // at 45.
        ASSERT_EQ(record.size(), 46u);
        EXPECT_EQ(record[0], TitleInPackage(record[44]));
        EXPECT_EQ(record[41].back(), ';') << "the 4.x layout closes propAlias with \";\"";
        EXPECT_EQ(record[45], "http://" + fixture.server->HostPort() + "/item.htm?id=" + record[44] + "&");
    }
    // A quote in a title is doubled inside the CSV field.
    EXPECT_NE(text.find("\"\"爆款\"\""), std::string::npos);
    // The text must contain " ? " somewhere, where a title had characters outside GBK.
    EXPECT_NE(text.find(" ? "), std::string::npos);
}

TEST(CollectionRun, FewerRowsThanWorkers) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    // Two rows with the fixture's default worker count.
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
        // No rows at all, for each layout. The package is just the header, and the picture folder
        // and one thread line still appear.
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
    // A two-second timeout so the Timeout fault fails its row quickly instead of holding up the
    // run.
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
    // Rows 1, 2 and 7 fail and every other row is written, in ascending order.
    EXPECT_EQ(report.writtenRows, (std::vector<int>{0, 3, 4, 5, 6, 8, 9, 10, 11}));
    EXPECT_EQ(ParseRecords(fixture.CsvText(), 3).size(), 9u);
}

TEST(CollectionRun, APackageThatCannotBeWrittenIsReportedAndNotCalledWritten) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    tallowin::OptionSnapshot snapshot;
    // The setup is built by hand so that csvPath can point into a folder that does not exist.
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
    // Three records were collected, but none is counted as written because the package write
    // failed.
    EXPECT_EQ(report.recordCount, 3);
    EXPECT_TRUE(report.writtenRows.empty()) << "no row is in a package that was not written";
    EXPECT_EQ(CountContaining(fixture.host.Logs(), " 文件写成功！"), 0);
    EXPECT_EQ(CountContaining(fixture.host.Logs(), " 数据包写入失败："), 1);
}

TEST(StopRun, YesWithAPackageThatCannotBeWrittenReportsNoWrittenRow) {
    // The argument paces the market so that Stop lands partway through the 40 rows.
    RunFixture fixture(30);
    ASSERT_TRUE(fixture.started);
    fixture.options.Publish(tallowin::OptionSnapshot{});
    tallowin::RunSetup setup;
    setup.rows = Rows(40);
    setup.channels = run_testing::MarketChannelList();
    setup.endpoints = fixture.server->Endpoints();
    setup.options = &fixture.options;
    // The sink refuses to write, so stopping with true still gets no package written.
    setup.sink = std::make_shared<RefusingSink>();
    tallowin::CollectionRun run(setup, fixture.host);
    run.Start();
    // Polls every 5 ms until at least two records have been collected.
    while (run.RecordCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(run.Stop(true));
    const tallowin::RunReport report = fixture.host.Report();
    EXPECT_FALSE(report.packageWritten);
    // The report carries the refusal's error text.
    EXPECT_EQ(report.error, "磁盘已满");
    EXPECT_GE(report.recordCount, 2);
    EXPECT_TRUE(report.writtenRows.empty());
}

}  // namespace
