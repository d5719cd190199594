/*
 * Runs the command-line collector against a sample market that begins serving a block page after
 * four item requests. It checks the dedicated exit code, the messages printed, the report, and
 * that every listed row ends up either in the package or in the failed list. BlockedMarket starts
 * the server and writes its endpoints file into a temporary run directory. It also points
 * TALLOWIN_CA_FILE at the server's certificate for the collector runs. A second test supplies the
 * blockers file in GBK, with and without a matching marker, and a third checks that the help text
 * names the code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <optional>

#include "collect_process.h"
#include "collector/block_pages.h"
#include "listing/list_file.h"
#include "run_harness.h"

namespace {

namespace fs = std::filesystem;
using collect_testing::Ids;
using collect_testing::Outcome;
using collect_testing::RunCollect;

// The exit code for a blocked run; the help text must list it as "5  blocked".
constexpr int kExitBlocked = 5;

struct BlockedMarket {
    explicit BlockedMarket(market::BlockPage page) {
        market::MarketOptions options;
        // Blocking after four requests is why no more than four items can reach the package below.
        options.blockAfter = 4;
        options.blockPage = page;
        server = std::make_unique<market::SampleMarket>(options);
        // Because of the short-circuit, no endpoints file is written if Start fails; every test
        // asserts started before it runs.
        started = server->Start() && server->WriteEndpointsFile(home.str());
        // trust is optional so the environment guard can be made in the body, once the server
        // exists and can name its CA file.
        trust.emplace("TALLOWIN_CA_FILE", server->CaFile());
    }
    fs::path Path(const std::string& name) const { return home.path() / name; }

    testing_support::TempRunDir home;
    std::unique_ptr<market::SampleMarket> server;
    bool started = false;
    std::optional<testing_support::ScopedEnv> trust;
};

// Without a window to log in, a block page stops the run: what was collected is written, the rest listed.
TEST(TallowinCollect, OnABlockPageWritesWhatItHasListsTheRestAndExitsWithItsOwnCode) {
    BlockedMarket f(market::BlockPage::Verification);
    ASSERT_TRUE(f.started);
    // Fourteen rows, far more than the four answered before blocking, so some rows must be left
    // over.
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(14, 616000000000LL);
    ASSERT_TRUE(tallowin::WriteListFile(f.Path("list.txt").string(), rows));
    const fs::path csv = f.Path("pack.csv");
    const fs::path failed = f.Path("failed.txt");
    const fs::path report = f.Path("report.csv");
    const Outcome outcome = RunCollect({"--list", f.Path("list.txt").string(), "--out", csv.string(), "--failed",
                                        failed.string(), "--report", report.string()},
                                       f.Path("output.txt"));
    ASSERT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitCode, kExitBlocked) << outcome.output;
    EXPECT_NE(outcome.output.find("tallowin-collect: 淘宝返回了验证页（标记 "), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("（blocked）"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("遇到验证页"), std::string::npos) << "the log says it too";
    EXPECT_NE(outcome.output.find(" 文件写成功！"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(" 正在写文件..."), std::string::npos) << "the items in hand were finished";
    EXPECT_TRUE(fs::exists(tallowin::BlockersFilePath(f.home.str()))) << "the markers file is made";

    // The package is GBK and is converted before it is parsed; field 36 of each record is the item
    // id compared with the list ids below.
    const auto records = run_testing::ParseRecords(tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv)), 3);
    std::set<std::string> written;
    for (const auto& record : records)
        written.insert(record[36]);
    std::vector<tallowin::ItemRow> left;
    ASSERT_TRUE(tallowin::ReadListFile(failed.string(), left));
    EXPECT_LE(written.size(), 4u) << "no item came after the block";
    // For example, if 3 items were written, 11 must be in the failed list; the set check below
    // also rules out a row that is missing from both.
    EXPECT_EQ(written.size() + left.size(), rows.size());
    std::set<std::string> all = Ids(left);
    all.insert(written.begin(), written.end());
    EXPECT_EQ(all, Ids(rows)) << "every row is in the package or in the failed list";
    EXPECT_GE(f.server->State().blockAnswers.load(), 1);

    // The blocked items say so in the report; none of them is written.
    const std::string reportText = testing_support::ReadFileBytes(report);
    int blocked = 0;
    for (const tallowin::ItemRow& row : left) {
        // The compared length, id plus 16, covers exactly "id,failed,blocked,", so only a row
        // whose line begins with that status counts.
        const std::size_t line = reportText.find(row.id + ",");
        ASSERT_NE(line, std::string::npos) << row.id;
        if (reportText.compare(line, row.id.size() + 16, row.id + ",failed,blocked,") == 0)
            ++blocked;
    }
    EXPECT_GE(blocked, 1) << reportText;
    // No written row may carry the blocked reason.
    EXPECT_EQ(reportText.find("written,blocked"), std::string::npos);
}

// A marker the user adds to the file is used; without a matching marker the page is not a block page.
TEST(TallowinCollect, UsesTheBlockMarkersOfTheFile) {
    // The same Denied page is run twice; it counts as a block only when the blockers file has a
    // marker that matches its text.
    for (const bool withMarker : {true, false}) {
        BlockedMarket f(market::BlockPage::Denied);
        ASSERT_TRUE(f.started);
        fs::create_directories(f.Path("options"));
        // The file is written in GBK with CRLF lines. The first variant adds a marker named mine
        // under [denied]; the second has only a login marker whose text the page never shows.
        ASSERT_TRUE(
            testing_support::WriteFileBytes(tallowin::BlockersFilePath(f.home.str()),
                                            tallowin::Utf8ToGbk(withMarker ? "[denied]\r\nmine=访问被拒绝\r\n"
                                                                           : "[login]\r\nother=不会出现的文字\r\n")));
        const std::vector<tallowin::ItemRow> rows = run_testing::Rows(6, 617000000000LL);
        ASSERT_TRUE(tallowin::WriteListFile(f.Path("list.txt").string(), rows));
        const Outcome outcome = RunCollect(
            {"--list", f.Path("list.txt").string(), "--out", f.Path("pack.csv").string()}, f.Path("output.txt"));
        if (withMarker) {
            EXPECT_EQ(outcome.exitCode, kExitBlocked) << outcome.output;
            EXPECT_NE(outcome.output.find("拒绝访问页（标记 mine）"), std::string::npos) << outcome.output;
        } else {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.output;  // the items after the fourth simply fail
        }
    }
}

TEST(TallowinCollect, HelpNamesTheBlockedExitCode) {
    testing_support::TempRunDir home;
    const Outcome outcome = RunCollect({"--help"}, home.path() / "help.txt");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.output.find("  5  blocked"), std::string::npos) << outcome.output;
}

}  // namespace
