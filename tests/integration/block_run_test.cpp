#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "run_harness.h"
#include "web/pacing.h"

namespace {

using run_testing::CountContaining;
using run_testing::Rows;
using run_testing::RunFixture;

// The request kinds of an item, by the paths the market serves them under.
struct RequestKind {
    const char* name;
    std::vector<std::string> paths;
};

const RequestKind kRequestKinds[] = {
    {"ItemPage", {"/item_get", "/direct/item", "/router/rest"}},
    {"DynamicData", {"sib.htm"}},
    {"MobileDetail", {"/cache/wdetail/"}},
    {"Description", {"/cache/wdesc/", "/desc/tmall", "/cache/mdesc/"}},
};
// A login page in place of a category schema has a handling of its own (the category-data service).
const RequestKind kSchemaRequests = {"Schema", {"/apitools/", "/maker/down.php"}};

const market::BlockPage kBlockPages[] = {market::BlockPage::Login, market::BlockPage::Verification,
                                         market::BlockPage::Denied};

const char* KindText(market::BlockPage page) {
    switch (page) {
        case market::BlockPage::Login:
            return "登录页";
        case market::BlockPage::Verification:
            return "验证页";
        case market::BlockPage::Denied:
            return "拒绝访问页";
    }
    return "";
}

// The network, except that while `blocking` every request of one kind is answered with a block page. Turning
// it off stands for the user's logging in.
class BlockingRequests final : public tallowin::PageRequests {
public:
    BlockingRequests(const RequestKind& kind, market::BlockPage page) : kind_(kind), page_(page) {}

    std::string Visit(const std::string& address, const tallowin::HttpVisitOptions& options) override {
        if (Blocks(address))
            return market::MarketBlockPage(page_);
        return network_.Visit(address, options);
    }
    std::string VisitThreaded(const std::string& address, const tallowin::HttpVisitThreadedOptions& options) override {
        if (Blocks(address))
            return market::MarketBlockPage(page_);
        return network_.VisitThreaded(address, options);
    }
    std::string XmlVisit(const std::string& address, const tallowin::XmlHttpVisitOptions& options) override {
        return network_.XmlVisit(address, options);
    }

    std::atomic<bool> blocking{true};
    std::atomic<int> blockedAnswers{0};

private:
    bool Blocks(const std::string& address) {
        if (!blocking)
            return false;
        for (const std::string& path : kind_.paths) {
            if (address.find(path) != std::string::npos) {
                ++blockedAnswers;
                return true;
            }
        }
        return false;
    }

    const RequestKind& kind_;
    market::BlockPage page_;
    tallowin::NetworkRequests network_;
};

bool WaitAllParked(const tallowin::CollectionRun& run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const int active = run.Control().ActiveWorkers();
        if (active > 0 && run.Control().ParkedWorkers() == active)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines)
        joined += line + "\n";
    return joined;
}

class BlockTable : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BlockTable, RequeuesPausesAndCollectsTheItemAfterLogin) {
    const RequestKind& kind = kRequestKinds[std::get<0>(GetParam())];
    const market::BlockPage page = kBlockPages[std::get<1>(GetParam())];
    testing_support::TempRunDir home;  // no category schema cached yet: schemas are asked for
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    BlockingRequests requests(kind, page);
    const int total = 16;  // each worker's first item comes as XML, without dynamic data: enough come as pages
    auto run = fixture.Start(Rows(total), 5, &requests);

    ASSERT_TRUE(fixture.host.WaitBlocked(1, std::chrono::seconds(60))) << Joined(fixture.host.Logs());
    ASSERT_TRUE(WaitAllParked(*run)) << "every worker waits at a checkpoint";
    EXPECT_TRUE(run->Paused());
    const tallowin::BlockNotice notice = fixture.host.Blocks().front();
    EXPECT_EQ(notice.kind, KindText(page));
    EXPECT_FALSE(notice.marker.empty());
    EXPECT_TRUE(std::any_of(kind.paths.begin(), kind.paths.end(), [&notice](const std::string& path) {
        return notice.address.find(path) != std::string::npos;
    })) << notice.address;
    // Neither recorded nor failed while the run waits.
    const std::vector<int> selectedWhileBlocked = fixture.host.Selected();
    EXPECT_EQ(std::count(selectedWhileBlocked.begin(), selectedWhileBlocked.end(), notice.row), 0);
    const std::vector<std::string> logs = fixture.host.Logs();
    const auto blockLine = std::find_if(logs.begin(), logs.end(), [&](const std::string& line) {
        return line.find(std::string("遇到") + KindText(page)) != std::string::npos;
    });
    ASSERT_NE(blockLine, logs.end());
    EXPECT_NE(blockLine->find("放回队列"), std::string::npos);

    requests.blocking = false;  // logged in
    run->Continue();
    ASSERT_TRUE(fixture.host.WaitEnded());
    const tallowin::RunReport report = fixture.host.Report();
    EXPECT_TRUE(report.packageWritten);
    EXPECT_EQ(report.recordCount, total) << "every blocked item was collected after the login";
    EXPECT_EQ(report.failedCount, 0);
    EXPECT_EQ(fixture.host.Blocks().size(), 1u) << "one notice per pause";
}

// A blocked item is claimed again before any row not yet begun, and blocks while paused say nothing more.
TEST(PauseRun, BlockedItemsAreClaimedFirst) {
    run_testing::RecordingHost host;
    tallowin::RunContext run;
    run.host = &host;
    run.setup.rows = Rows(6);
    run.state.itemTotal = 6;
    run.control.WorkerStarted();
    EXPECT_EQ(run.ClaimRow(), 1);
    EXPECT_EQ(run.ClaimRow(), 2);
    EXPECT_EQ(run.ClaimRow(), 3);
    run.ItemBlocked(2, {tallowin::BlockKind::Login, "loginForm", "http://m/item_get"});
    EXPECT_TRUE(run.control.Paused());
    run.ItemBlocked(3, {tallowin::BlockKind::Verification, "slider", "http://m/sib.htm"});
    ASSERT_EQ(host.Blocks().size(), 1u) << "one notice per pause";
    EXPECT_EQ(host.Blocks()[0].row, 1);
    EXPECT_EQ(host.Blocks()[0].itemNumber, run.setup.rows[1].id);
    EXPECT_EQ(host.Blocks()[0].kind, "登录页");
    run.BlockCleared();
    run.control.Continue();
    EXPECT_EQ(run.ClaimRow(), 2);
    EXPECT_EQ(run.ClaimRow(), 3);
    EXPECT_EQ(run.ClaimRow(), 4);
    run.ItemBlocked(4, {tallowin::BlockKind::Denied, "deniedText", "http://m/item_get"});
    EXPECT_EQ(host.Blocks().size(), 2u) << "a block after \"继续\" pauses again";
    run.control.Continue();
    run.control.WorkerLeft();
}

std::string BlockTableName(const testing::TestParamInfo<std::tuple<int, int>>& info) {
    static const char* const kPages[] = {"Login", "Verification", "Denied"};
    return std::string(kRequestKinds[std::get<0>(info.param)].name) + kPages[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(PauseRun, BlockTable,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kRequestKinds))),
                                          testing::Range(0, 3)),
                         BlockTableName);

// The schema services' login page sends the worker on to the category-data service; the run does not pause.
TEST(PauseRun, SchemaLoginPageIsNoBlock) {
    testing_support::TempRunDir home;  // no category schema cached yet: schemas are asked for
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    BlockingRequests requests(kSchemaRequests, market::BlockPage::Login);
    const int total = 8;
    auto run = fixture.Start(Rows(total), 5, &requests);
    ASSERT_TRUE(fixture.host.WaitEnded());
    EXPECT_GE(requests.blockedAnswers.load(), 1);
    EXPECT_TRUE(fixture.host.Blocks().empty());
    EXPECT_EQ(fixture.host.Report().recordCount, total);
}

// "继续" without a login: each item blocked again on its next try ends as blocked, and the run pauses for it no
// more; it paused once for the first block and goes on to its end.
TEST(PauseRun, ItemBlockedAgainAfterTheLoginEndsBlocked) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    BlockingRequests requests(kRequestKinds[1], market::BlockPage::Verification);  // dynamic data, Taobao pages
    const int total = 16;
    auto run = fixture.Start(Rows(total), 5, &requests);
    ASSERT_TRUE(fixture.host.WaitBlocked(1, std::chrono::seconds(60)));
    ASSERT_TRUE(WaitAllParked(*run));
    run->Continue();  // not logged in: the market goes on blocking
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fixture.host.WaitEnded(std::chrono::seconds(0)) && std::chrono::steady_clock::now() < deadline) {
        // A later first block pauses again (one notice each); go on every time.
        if (run->Paused() && WaitAllParked(*run))
            run->Continue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fixture.host.WaitEnded());
    const tallowin::RunReport report = fixture.host.Report();
    int blocked = 0;
    for (const tallowin::ItemOutcome& outcome : report.outcomes) {
        if (outcome.reason == tallowin::ItemReason::Blocked) {
            ++blocked;
            EXPECT_EQ(outcome.detail, "登录后仍是验证页") << outcome.itemNumber;
        }
    }
    EXPECT_GE(blocked, 1);
    EXPECT_EQ(report.recordCount + report.failedCount, total);
    EXPECT_LE(fixture.host.Blocks().size(), static_cast<std::size_t>(total - blocked + 1))
        << "no item paused the run twice";
    EXPECT_GE(CountContaining(fixture.host.Logs(), "登录后仍是验证页，不再放回队列"), blocked);
}

// The market's own block mode: after a number of item requests it serves its login page until the login cookie
// comes with the requests.
TEST(PauseRun, MarketBlockModeEndsWithTheLoginCookie) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    fixture.server->State().blockAfter = 3;
    const int total = 10;
    auto run = fixture.Start(Rows(total, 612000000000LL));
    ASSERT_TRUE(fixture.host.WaitBlocked());
    ASSERT_TRUE(WaitAllParked(*run));
    EXPECT_EQ(fixture.host.Blocks().front().kind, "登录页");
    EXPECT_GE(fixture.server->State().blockAnswers.load(), 1);

    // What the login window does: the login page's answer leaves its cookies in the jar.
    tallowin::HttpVisitOptions login;
    login.method = "POST";
    login.postData = "user=sample-user&password=sample";
    tallowin::HttpVisit(fixture.server->BaseUrl() + "/login.htm", login);
    run->Continue();
    ASSERT_TRUE(fixture.host.WaitEnded());
    EXPECT_EQ(fixture.host.Report().recordCount, total);
}

// Layout diagnosis: a field missing on every item is named once at the end, with its markers; a run in which
// every field was found says nothing of the layout.
TEST(CollectionRun, NamesThePriceAfterALayoutChange) {
    market::MarketOptions options;
    options.changedLayout = true;
    RunFixture fixture;
    fixture.Serve(std::make_unique<market::SampleMarket>(options));
    ASSERT_TRUE(fixture.started);
    // Some items come through the open platform, whose structured answer keeps its price: the line counts every
    // titled item, and each page item without a price ends as incomplete rather than as a success.
    auto run = fixture.Start(Rows(15, 613000000000LL));
    ASSERT_TRUE(fixture.host.WaitEnded());
    const tallowin::RunReport report = fixture.host.Report();
    EXPECT_EQ(report.recordCount, 15);
    ASSERT_EQ(report.layoutLines.size(), 1u) << Joined(report.layoutLines);
    EXPECT_NE(report.layoutLines[0].find("价格"), std::string::npos) << report.layoutLines[0];
    std::smatch missing;
    ASSERT_TRUE(std::regex_search(report.layoutLines[0], missing, std::regex(" ([0-9]+)/15 个有标题的宝贝")))
        << report.layoutLines[0];
    const int incomplete = static_cast<int>(
        std::count_if(report.outcomes.begin(), report.outcomes.end(), [](const tallowin::ItemOutcome& outcome) {
            return outcome.reason == tallowin::ItemReason::Incomplete &&
                   outcome.detail.find("价格") != std::string::npos;
        }));
    EXPECT_GE(incomplete, 3);
    EXPECT_EQ(std::to_string(incomplete), missing[1].str());
    EXPECT_NE(report.layoutLines[0].find("current_price"), std::string::npos) << report.layoutLines[0];
    EXPECT_EQ(CountContaining(fixture.host.Logs(), "页面布局可能已变：价格"), 1);
}

TEST(CollectionRun, NamesNoFieldWhenEveryFieldWasFound) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    auto run = fixture.Start(Rows(15, 614000000000LL));
    ASSERT_TRUE(fixture.host.WaitEnded());
    EXPECT_EQ(fixture.host.Report().recordCount, 15);
    EXPECT_EQ(Joined(fixture.host.Report().layoutLines), "");
    EXPECT_EQ(CountContaining(fixture.host.Logs(), "页面布局"), 0);
}

// 429 and 503 answers: the requests wait and are made again; every item is collected and each host is named
// once in the log.
TEST(CollectionRun, WaitsAndRetriesWhenAHostIsBusyAndSaysSoOnce) {
    const tallowin::PacingSettings saved = tallowin::CurrentPacing();
    tallowin::PacingSettings pacing;
    pacing.firstBackoff = std::chrono::milliseconds(20);
    pacing.longestBackoff = std::chrono::milliseconds(80);
    pacing.busyRetries = 10;  // a request whose tries all land on busy answers would fail its item
    tallowin::SetPacing(pacing);
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    fixture.server->State().busyEvery = 4;
    fixture.server->State().busyStatus = 503;
    auto run = fixture.Start(Rows(12, 615000000000LL));
    ASSERT_TRUE(fixture.host.WaitEnded());
    tallowin::SetPacing(saved);
    EXPECT_GE(fixture.server->State().busyAnswers.load(), 2);
    EXPECT_EQ(fixture.host.Report().recordCount, 12);
    EXPECT_EQ(CountContaining(fixture.host.Logs(), "回答 503"), 1);
}

}  // namespace
