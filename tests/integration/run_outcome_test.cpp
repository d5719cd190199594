// How each item of a run ends against the sample market's faults, what the run's progress says, and the journal
// that keeps the records of a run that did not end: kept on a failed write, recovered, resumed without fetching
// an item twice.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run/run_finish.h"
#include "run/run_journal.h"
#include "run_harness.h"
#include "strict_csv.h"
#include "web/limits.h"

namespace {

using testing_support::WaitUntil;

namespace fs = std::filesystem;
using run_testing::MarketChannelList;
using run_testing::RecordingHost;
using run_testing::RefusingSink;
using run_testing::Rows;
using tallowin::ItemReason;

// The network with short time-outs, so that a held-back answer times out within the test.
class ShortTimeouts final : public tallowin::PageRequests {
public:
    // Copies the caller's options and sets the time-out to 2 seconds whatever the core asked for.
    // In the fault test the market's own timeoutSeconds is 5, so a held-back answer outlasts this
    // limit and ends its item as TimedOut within seconds.
    std::string Visit(const std::string& address, const tallowin::HttpVisitOptions& options) override {
        tallowin::HttpVisitOptions shorter = options;
        shorter.timeoutSeconds = 2;
        return network_.Visit(address, shorter);
    }
    // The threaded path gets the same 2-second time-out, so an item cannot wait longer by going
    // through this path instead of Visit.
    std::string VisitThreaded(const std::string& address, const tallowin::HttpVisitThreadedOptions& options) override {
        tallowin::HttpVisitThreadedOptions shorter = options;
        shorter.timeoutSeconds = 2;
        return network_.VisitThreaded(address, shorter);
    }
    // XML requests are forwarded with the core's options unchanged; only the two HTTP paths are
    // shortened.
    std::string XmlVisit(const std::string& address, const tallowin::XmlHttpVisitOptions& options) override {
        return network_.XmlVisit(address, options);
    }

private:
    // The real network that all three methods forward to; this class changes only the options it
    // passes on.
    tallowin::NetworkRequests network_;
};

// A run directory of its own, a market and what a run needs.
struct Fixture {
    // Starts a market of its own with the given per-answer latency. `started` records whether
    // Start succeeded, and every test asserts it before using the server. The CA variable lets TLS
    // to the market be accepted. A default snapshot is published because Setup hands `options_` to
    // the run by address.
    explicit Fixture(int latencyMs = 0) {
        market::MarketOptions options;
        options.latencyMs = latencyMs;
        server = std::make_unique<market::SampleMarket>(options);
        started = server->Start();
        trust.emplace("TALLOWIN_CA_FILE", server->CaFile());
        options_.Publish(tallowin::OptionSnapshot{});
    }
    // Builds a setup whose package goes to `home` as items.csv, over the market's whole channel
    // list. Requests, sink and resume are left at their defaults; tests set them on the returned
    // copy before building a run.
    tallowin::RunSetup Setup(const std::vector<tallowin::ItemRow>& rows) {
        tallowin::RunSetup setup;
        setup.rows = rows;
        setup.channels = MarketChannelList();
        setup.endpoints = server->Endpoints();
        setup.options = &options_;
        setup.path.outputFolder = home.str() + "/";
        setup.path.packageName = "items";
        setup.path.csvPath = home.str() + "/items.csv";
        return setup;
    }
    // The journal path is derived from the same csv path Setup gives the run, so both name the
    // same file as long as neither is changed.
    std::string Journal() const { return tallowin::JournalPathFor(home.str() + "/items.csv"); }
    // The item numbers of the package's records; a number written twice shows as a smaller set than count.
    std::multiset<std::string> PackageItems() const {
        // Reads the written package as GBK bytes and converts it to UTF-8 before the strict parse.
        // A parse error fails the test but still returns whatever items were read.
        const strict_csv::Table table =
            strict_csv::Parse(tallowin::GbkToUtf8(testing_support::ReadFileBytes(home.path() / "items.csv")));
        EXPECT_TRUE(table.error.empty()) << table.error;
        std::multiset<std::string> items;
        for (std::size_t line = 3; line < table.lines.size(); ++line)
            items.insert(table.lines[line][36]);
        return items;
    }

    // A directory of its own per fixture, so Journal() and UnfinishedJournals() see only this
    // test's run.
    testing_support::TempRunDir home;
    std::unique_ptr<market::SampleMarket> server;
    bool started = false;
    std::optional<testing_support::ScopedEnv> trust;
    // Must outlive every run built from Setup, since each setup holds its address.
    tallowin::SharedOptions options_;
};

// Pairs a fault the market injects for one item with the reason that item's outcome must carry.
struct FaultCase {
    market::Fault fault;
    ItemReason reason;
};

TEST(ItemOutcomes, EachFaultEndsItsItemWithItsReason) {
    const FaultCase cases[] = {
        {market::Fault::None, ItemReason::Written},     {market::Fault::Timeout, ItemReason::TimedOut},
        {market::Fault::Reset, ItemReason::NoPage},     {market::Fault::Empty, ItemReason::NoPage},
        {market::Fault::ErrorPage, ItemReason::NoPage}, {market::Fault::Truncated, ItemReason::NoPage},
        {market::Fault::NotFound, ItemReason::NoPage},  {market::Fault::Garbage, ItemReason::NoTitle},
    };
    // With 8 cases this makes 24 rows. Row i takes case i / 3, so rows 0–2 have no fault, rows 3–5
    // time out, and so on. Only rows 0–2 can be written, which is why `written` must equal
    // kPerCase.
    constexpr int kPerCase = 3;  // the workers take the channels in turn: each case meets more than one
    Fixture f;
    ASSERT_TRUE(f.started);
    // The market's timeoutSeconds (5) is kept above the 2 seconds that ShortTimeouts allows each
    // request.
    f.server->State().timeoutSeconds = 5;
    const std::vector<tallowin::ItemRow> rows = Rows(static_cast<int>(std::size(cases)) * kPerCase);
    std::map<std::string, ItemReason> expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FaultCase& c = cases[i / kPerCase];
        f.server->State().SetFault(rows[i].id, c.fault);
        expected[rows[i].id] = c.reason;
    }
    // Declared before the run so it outlives it; the run only holds its address through the setup.
    ShortTimeouts requests;
    tallowin::RunSetup setup = f.Setup(rows);
    setup.requests = &requests;
    RecordingHost host;
    tallowin::CollectionRun run(setup, host);
    run.Start();
    // RunEnded arrives through the host first; Join then waits for the run's threads before the
    // report and progress are read.
    ASSERT_TRUE(host.WaitEnded());
    run.Join();

    const tallowin::RunReport report = host.Report();
    ASSERT_TRUE(report.packageWritten) << report.error;
    // There is one outcome per input row, in row order, whatever way the row ended.
    ASSERT_EQ(report.outcomes.size(), rows.size());
    int written = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const tallowin::ItemOutcome& outcome = report.outcomes[i];
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(outcome.row, static_cast<int>(i));
        EXPECT_EQ(outcome.itemNumber, rows[i].id);
        EXPECT_EQ(outcome.title, rows[i].title);
        // Reasons are compared through ReasonKey, so a mismatch reports the keys of both reasons.
        EXPECT_EQ(tallowin::ReasonKey(outcome.reason), tallowin::ReasonKey(expected[rows[i].id]));
        EXPECT_GE(outcome.requests, 1);
        // Each item, failed or not, must have made at least one request and taken some measurable
        // time.
        EXPECT_GT(outcome.seconds, 0);
        written += outcome.Written() ? 1 : 0;
    }
    EXPECT_EQ(written, report.recordCount);
    EXPECT_EQ(written, kPerCase);

    // Once the run has ended, done equals total and every row not written counts as failed.
    const tallowin::RunProgress progress = run.Progress();
    EXPECT_EQ(progress.total, static_cast<int>(rows.size()));
    EXPECT_EQ(progress.done, progress.total);
    EXPECT_EQ(progress.written, written);
    EXPECT_EQ(progress.failed, progress.total - written);
    EXPECT_FALSE(progress.stopping);
    EXPECT_GT(progress.itemsPerMinute, 0);
    // Once the package is written, the journal file is deleted and no unfinished journal is
    // listed.
    EXPECT_FALSE(fs::exists(f.Journal())) << "the journal goes once the package is written";
    EXPECT_TRUE(tallowin::UnfinishedJournals(f.home.str()).empty());
}

enum class StopKind { WithPackage, WithoutPackage };

// Runs the same stop scenario twice: once stopping with a package written from the records so far,
// once without one.
class StoppedRun : public testing::TestWithParam<StopKind> {};

TEST_P(StoppedRun, EveryRowHasAnOutcomeAndTheJournalGoes) {
    const bool withPackage = GetParam() == StopKind::WithPackage;
    // 100 ms of latency per answer keeps the 40-row run going long enough to pause and stop it
    // after only a few records.
    Fixture f(100);
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = Rows(40);
    RecordingHost host;
    tallowin::CollectionRun run(f.Setup(rows), host);
    run.Start();
    // An item ends (and counts for the progress) just after its record is appended.
    ASSERT_TRUE(WaitUntil([&] { return run.Progress().written >= 3; }));
    EXPECT_TRUE(fs::exists(f.Journal()));
    // While its run is alive the journal is marked in use, and that is why UnfinishedJournals
    // leaves it out of its list.
    EXPECT_TRUE(tallowin::JournalInUse(f.Journal())) << "a live run's journal is no unfinished run";
    EXPECT_TRUE(tallowin::UnfinishedJournals(f.home.str()).empty());

    // Pausing first keeps the run from finishing on its own before Stop, so `done` stays below
    // `total` when the stop is checked.
    run.Pause();
    EXPECT_TRUE(run.Progress().paused);
    const tallowin::RunProgress before = run.Progress();
    EXPECT_GE(before.done, 3);
    EXPECT_LT(before.done, before.total);
    // The report is read straight after this call with no WaitEnded, so the test relies on Stop
    // returning only after RunEnded has been delivered.
    ASSERT_TRUE(run.Stop(withPackage));
    EXPECT_TRUE(run.Progress().stopping);

    const tallowin::RunReport report = host.Report();
    ASSERT_EQ(report.outcomes.size(), rows.size());
    int written = 0;
    int stopped = 0;
    for (const tallowin::ItemOutcome& outcome : report.outcomes) {
        written += outcome.reason == ItemReason::Written ? 1 : 0;
        stopped += outcome.reason == ItemReason::Stopped ? 1 : 0;
    }
    // No faults are set, so each row ends either Written or Stopped. Rows never claimed by a
    // worker must end as Stopped, not be left out of the report.
    EXPECT_EQ(written + stopped, static_cast<int>(rows.size())) << "the market answered every item well";
    // Without a package, records already appended to the journal do not count as written, so
    // `written` must be 0.
    EXPECT_EQ(written, withPackage ? report.recordCount : 0);
    EXPECT_GE(stopped, 1) << "rows never claimed end as stopped";
    if (withPackage) {
        EXPECT_EQ(f.PackageItems().size(), static_cast<std::size_t>(written));
    }
    // The journal is removed in both modes: a stopped run leaves nothing to recover.
    EXPECT_FALSE(fs::exists(f.Journal()));
    EXPECT_TRUE(tallowin::UnfinishedJournals(f.home.str()).empty());
}

// The name generator turns each parameter into a readable suffix for the test name.
INSTANTIATE_TEST_SUITE_P(Run, StoppedRun, testing::Values(StopKind::WithPackage, StopKind::WithoutPackage),
                         [](const testing::TestParamInfo<StopKind>& info) {
                             return info.param == StopKind::WithPackage ? "WithPackage" : "WithoutPackage";
                         });

TEST(RunJournal, AFailedWriteKeepsTheJournalAndItsRecordsBecomeThePackageLater) {
    Fixture f;
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = Rows(12);
    tallowin::RunSetup setup = f.Setup(rows);
    // Every package write fails, so the run ends with all of its records only in the journal.
    setup.sink = std::make_shared<RefusingSink>();
    RecordingHost host;
    {
        tallowin::CollectionRun run(setup, host);
        run.Start();
        ASSERT_TRUE(host.WaitEnded());
        run.Join();
    }
    const tallowin::RunReport report = host.Report();
    EXPECT_FALSE(report.packageWritten);
    for (const tallowin::ItemOutcome& outcome : report.outcomes)
        EXPECT_EQ(outcome.reason, ItemReason::NotWritten);
    // Exactly one log line names the journal path, so the user can find the kept records.
    EXPECT_EQ(run_testing::CountContaining(host.Logs(), f.Journal()), 1) << "the log says where the records are";
    EXPECT_EQ(tallowin::UnfinishedJournals(f.home.str()), std::vector<std::string>{f.Journal()});

    tallowin::RecoveredRun recovered;
    std::string error;
    // Reading the journal back gives one entry per row. damagedTail is false because the run ended
    // normally rather than mid-append.
    ASSERT_TRUE(tallowin::ReadJournal(f.Journal(), recovered, &error)) << error;
    EXPECT_EQ(recovered.entries.size(), rows.size());
    EXPECT_FALSE(recovered.damagedTail);
    EXPECT_TRUE(recovered.origin.madePictureFolder);
    std::string log;
    // Recovery rebuilds the package from the journal alone, with default options, and collects its
    // log into one string for the check below.
    const tallowin::RunReport again = tallowin::WriteRecoveredPackage(recovered, tallowin::OptionSnapshot{},
                                                                      [&log](const std::string& line) { log += line; });
    ASSERT_TRUE(again.packageWritten) << again.error;
    // Every item is journalled: no picture file or item folder of the run is left over.
    EXPECT_EQ(log.find("没有记录用到"), std::string::npos) << log;
    std::multiset<std::string> expected;
    for (const tallowin::ItemRow& row : rows)
        expected.insert(row.id);
    // The recovered package holds each row's item exactly once; the multiset comparison catches
    // duplicates.
    EXPECT_EQ(f.PackageItems(), expected);
    // A successful recovery deletes the journal, leaving nothing unfinished.
    EXPECT_FALSE(fs::exists(f.Journal()));
    EXPECT_TRUE(tallowin::UnfinishedJournals(f.home.str()).empty());
}

TEST(RunJournal, AResumedRunFetchesNoJournalledItemAndWritesEveryItemOnce) {
    // 60 ms per answer keeps the first run short of its 30 rows when it is dropped.
    Fixture f(60);
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = Rows(30);
    {
        // The program goes away mid-run: the run is dropped without a stop, as when the window is killed.
        RecordingHost host;
        tallowin::CollectionRun run(f.Setup(rows), host);
        run.Start();
        // Leaving this block destroys the run with no Stop once 6 records exist. The journal must
        // survive it, and no package is written.
        ASSERT_TRUE(WaitUntil([&] { return run.RecordCount() >= 6; }));
    }
    ASSERT_TRUE(fs::exists(f.Journal()));
    EXPECT_FALSE(fs::exists(f.home.path() / "items.csv"));
    auto recovered = std::make_shared<tallowin::RecoveredRun>();
    std::string error;
    ASSERT_TRUE(tallowin::ReadJournal(f.Journal(), *recovered, &error)) << error;
    ASSERT_GE(recovered->entries.size(), 6u);
    // The journal holds part of the run: at least the 6 awaited records, fewer than all 30 rows.
    ASSERT_LT(recovered->entries.size(), rows.size());
    std::map<std::string, int> requestsBefore;
    std::set<int> journalled;
    for (const tallowin::JournalEntry& entry : recovered->entries) {
        // Notes the market's request count for each journalled item, so any refetch by the resumed
        // run shows as a higher count.
        requestsBefore[entry.itemNumber] = f.server->State().ItemRequests(entry.itemNumber);
        journalled.insert(entry.row);
    }

    f.server->State().latencyMs = 0;  // the pace only had to let the first run stop part-way
    // The rows come from the journal itself, so resuming needs no original row list. The setup and
    // the test share ownership of the recovered run.
    tallowin::RunSetup setup = f.Setup(recovered->rows);
    setup.resume = recovered;
    RecordingHost host;
    tallowin::CollectionRun run(setup, host);
    run.Start();
    // Checked right after Start: journalled rows already count as done before any fetch begins.
    EXPECT_GE(run.Progress().done, static_cast<int>(journalled.size()));
    ASSERT_TRUE(host.WaitEnded());
    run.Join();
    const tallowin::RunReport report = host.Report();
    ASSERT_TRUE(report.packageWritten) << report.error;
    // The record count covers all 30 rows, the journalled ones plus those fetched by the resumed
    // run.
    EXPECT_EQ(report.recordCount, static_cast<int>(rows.size()));

    std::multiset<std::string> expected;
    for (const tallowin::ItemRow& row : rows)
        expected.insert(row.id);
    EXPECT_EQ(f.PackageItems(), expected) << "every item once";
    for (const auto& [item, before] : requestsBefore)
        EXPECT_EQ(f.server->State().ItemRequests(item), before) << item << " was fetched again";
    for (const int row : journalled) {
        EXPECT_EQ(report.outcomes[static_cast<std::size_t>(row)].reason, ItemReason::Written);
        // A journalled row's outcome is Written with zero requests: its record is taken from the
        // journal, not fetched.
        EXPECT_EQ(report.outcomes[static_cast<std::size_t>(row)].requests, 0);
    }
    EXPECT_FALSE(fs::exists(f.Journal()));
    EXPECT_TRUE(tallowin::UnfinishedJournals(f.home.str()).empty());
}

}  // namespace

namespace {

// Item numbers from `first` on whose market title GBK can (or cannot) hold whole.
std::vector<tallowin::ItemRow> RowsWhoseTitles(bool fitGbk, int count) {
    // Scans numbers upward from a fixed start and keeps those whose market title fits GBK exactly
    // as `fitGbk` asks. The loop stops only when `count` rows are found. Two calls with opposite
    // flags never share an id.
    std::vector<tallowin::ItemRow> rows;
    for (long long number = 610000000000LL; static_cast<int>(rows.size()) < count; ++number) {
        const std::string id = std::to_string(number);
        if (tallowin::FitsGbk(market::MarketItemTitle(id)) == fitGbk)
            rows.push_back({"行" + id, "", "http://x/item.htm?id=" + id, id});
    }
    return rows;
}

TEST(PackageCheck, ARunSaysInOneLineWhatGbkCannotHoldAndNothingWhenAllIsWell) {
    struct Case {
        int fitting;
        int lacking;
        const char* said;  // "" when nothing may be said
    };
    // Four titles that all fit must produce no check line. Two that fit plus three that do not
    // produce one line naming the 3 records.
    const Case cases[] = {{4, 0, ""}, {2, 3, "（3 条记录），已写成“?”"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lacking);
        // A new fixture for each case gives each its own directory and market, so the first case's
        // log and package cannot affect the second.
        Fixture f;
        ASSERT_TRUE(f.started);
        std::vector<tallowin::ItemRow> rows = RowsWhoseTitles(true, c.fitting);
        for (const tallowin::ItemRow& row : RowsWhoseTitles(false, c.lacking))
            rows.push_back(row);
        RecordingHost host;
        tallowin::CollectionRun run(f.Setup(rows), host);
        run.Start();
        ASSERT_TRUE(host.WaitEnded());
        run.Join();
        ASSERT_TRUE(host.Report().packageWritten);
        EXPECT_EQ(host.Report().recordCount, static_cast<int>(rows.size()));
        const std::vector<std::string> logs = host.Logs();
        // The check is at most one log line: present only when some title could not be held.
        EXPECT_EQ(run_testing::CountContaining(logs, "数据包检查"), std::string(c.said).empty() ? 0 : 1);
        if (!std::string(c.said).empty()) {
            EXPECT_EQ(run_testing::CountContaining(logs, c.said), 1);
        }
    }
}

// Taobao items of the market, from `first` on (their dynamic data is always asked for).
std::vector<tallowin::ItemRow> TaobaoRows(std::size_t count, long long first) {
    // Skips the numbers the market treats as Tmall and keeps the others, each with an empty
    // address and a fixed list title.
    std::vector<tallowin::ItemRow> rows;
    for (long long id = first; rows.size() < count; ++id)
        if (!market::MarketItemIsTmall(std::to_string(id)))
            rows.push_back({"t", "", "", std::to_string(id)});
    return rows;
}

// An answer refused at its size limit leaves a hole in the record: the log names the field, the item is incomplete.
TEST(ItemOutcomes, AnAnswerCutAtItsLimitNamesItsFieldAndEndsIncomplete) {
    // Size limits are global, so they are saved here and restored after the run.
    const tallowin::SizeLimits before = tallowin::CurrentSizeLimits();
    tallowin::SizeLimits limits = before;
    // A 1 MiB limit against 3 MiB oversized answers: each oversized answer is three times the
    // limit and is refused.
    limits.maxBodyBytes = 1u << 20;
    tallowin::SetSizeLimits(limits);
    market::MarketOptions options;
    options.oversizeBytes = 3u << 20;
    run_testing::RunFixture fixture;
    // Replaces the default market started in the constructor with one that serves oversized
    // answers.
    fixture.Serve(std::make_unique<market::SampleMarket>(options));
    ASSERT_TRUE(fixture.started);
    fixture.channels = run_testing::MarketChannel(1);  // item pages: each answer asked for on its own
    const std::vector<tallowin::ItemRow> rows = TaobaoRows(4, 630000000000LL);
    const std::vector<std::pair<std::string, std::string>> faults = {
        {"desc:", "宝贝描述"}, {"sib:", "动态数据（价格、库存、所在地）"}, {"mobile:", "手机详情（宝贝属性）"}};
    // Rows 0–2 each get one oversized part (description, dynamic data, mobile details); row 3 has
    // none and must be written whole.
    for (std::size_t i = 0; i < faults.size(); ++i)
        fixture.server->State().SetFault(faults[i].first + rows[i].id, market::Fault::Oversized);
    auto run = fixture.Start(rows);
    ASSERT_TRUE(fixture.host.WaitEnded());
    // The run is destroyed, so its threads are finished, before the global limits are restored.
    run.reset();
    tallowin::SetSizeLimits(before);

    const tallowin::RunReport report = fixture.host.Report();
    ASSERT_EQ(report.outcomes.size(), rows.size());
    const std::vector<std::string> logs = fixture.host.Logs();
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const tallowin::ItemOutcome& outcome = report.outcomes[i];
        EXPECT_EQ(outcome.reason, ItemReason::Incomplete) << faults[i].second;
        EXPECT_NE(outcome.detail.find(faults[i].second), std::string::npos) << outcome.detail;
        // The log names the item by its 1-based position out of 4, followed by the refused field
        // and the reason.
        EXPECT_EQ(run_testing::CountContaining(logs, " 第：" + std::to_string(i + 1) + "/4 个宝贝 " + faults[i].second +
                                                         "（回答超过大小限制，没有采用）"),
                  1)
            << faults[i].second;
    }
    EXPECT_EQ(report.outcomes[3].reason, ItemReason::Written) << report.outcomes[3].detail;
    // All 4 rows are counted as records: an incomplete item is still written, with a hole where
    // the refused answer was.
    EXPECT_EQ(report.recordCount, 4);
}

// An answer that did not come, or came cut, is a hole in the record, never an empty value written as whole: the item
// ends incomplete, its outcome and the log naming what is missing and why.
TEST(ItemOutcomes, AnAnswerThatDidNotComeOrCameCutNamesWhatIsMissingAndEndsIncomplete) {
    struct Case {
        std::size_t channel;   // 0 the open platform, 1 the item proxy
        const char* faultKey;  // with the item number after it; "" for the open platform's answer cut in its SKUs
        market::Fault fault;
        const char* missing;
    };
    const Case cases[] = {
        {1, "sib:", market::Fault::Reset, "动态数据（价格、库存、所在地）（没有得到回答）"},
        {1, "mobile:", market::Fault::ErrorPage, "手机详情（宝贝属性）（回答是错误 500）"},
        {1, "desc:", market::Fault::NotFound, "宝贝描述（回答是错误 404）"},
        {0, "", market::Fault::None, "开放平台的回答不完整（被截断，SKU、描述等可能不全）"},
    };
    // Channel 1 runs first, then channel 0, each with a fresh fixture and market.
    for (const std::size_t channel : {std::size_t{1}, std::size_t{0}}) {
        SCOPED_TRACE(channel);
        run_testing::RunFixture fixture;
        ASSERT_TRUE(fixture.started);
        fixture.channels = run_testing::MarketChannel(channel);
        // One item per case of the channel, and one whose answers all come whole.
        std::vector<const Case*> ofChannel;
        for (const Case& c : cases) {
            if (c.channel == channel)
                ofChannel.push_back(&c);
        }
        const std::vector<tallowin::ItemRow> rows = TaobaoRows(ofChannel.size() + 1, 632000000000LL);
        run_testing::RewrittenAnswers requests;
        for (std::size_t i = 0; i < ofChannel.size(); ++i) {
            // A fault from the market breaks one part of the item. The case with no fault instead
            // has its open-platform answer cut in its SKUs by RewrittenAnswers.
            if (ofChannel[i]->fault != market::Fault::None)
                fixture.server->State().SetFault(ofChannel[i]->faultKey + rows[i].id, ofChannel[i]->fault);
            else
                requests.Rewrite(rows[i].id, run_testing::CutInItsSkus);
        }
        // `requests` is declared before the run and the run is reset below, so the run never
        // outlives the object it sends its requests through.
        auto run = fixture.Start(rows, 5, &requests);
        ASSERT_TRUE(fixture.host.WaitEnded());
        run.reset();

        const tallowin::RunReport report = fixture.host.Report();
        ASSERT_EQ(report.outcomes.size(), rows.size());
        const std::vector<std::string> logs = fixture.host.Logs();
        for (std::size_t i = 0; i < ofChannel.size(); ++i) {
            const tallowin::ItemOutcome& outcome = report.outcomes[i];
            SCOPED_TRACE(ofChannel[i]->missing);
            EXPECT_EQ(outcome.reason, ItemReason::Incomplete) << outcome.detail;
            EXPECT_NE(outcome.detail.find(ofChannel[i]->missing), std::string::npos) << outcome.detail;
            EXPECT_EQ(
                run_testing::CountContaining(logs, " 第：" + std::to_string(i + 1) + "/" + std::to_string(rows.size()) +
                                                       " 个宝贝 " + ofChannel[i]->missing),
                1);
        }
        EXPECT_EQ(report.outcomes.back().reason, ItemReason::Written) << report.outcomes.back().detail;
        // Every row counts as a record, the incomplete ones included, and the clean last row is
        // Written.
        EXPECT_EQ(report.recordCount, static_cast<int>(rows.size()));
    }
}

// An item whose answers are held back or trickle in ends at its own time limit, whatever each request's own limit.
TEST(ItemOutcomes, AnItemOverItsTimeEndsAsTimeout) {
    const tallowin::WorkLimits before = tallowin::CurrentWorkLimits();
    tallowin::WorkLimits limits = before;
    // One second per item, far below any request's own limit, so only the item limit can end these
    // items.
    limits.itemTime = std::chrono::seconds(1);
    tallowin::SetWorkLimits(limits);
    struct Case {
        const char* name;
        std::vector<std::string> faultKeys;  // each with the item number appended, "" alone: as it is
    };
    const std::vector<Case> cases = {
        {"description held back", {"desc:"}},
        {"dynamic data held back", {"sib:"}},
        {"every picture trickles", {""}},
    };
    for (const Case& c : cases) {
        run_testing::RunFixture fixture;
        ASSERT_TRUE(fixture.started);
        fixture.channels = run_testing::MarketChannel(1);
        // The market holds faulted answers for up to 600 seconds, so no request ends on its own
        // within the test.
        fixture.server->State().timeoutSeconds = 600;
        const std::vector<tallowin::ItemRow> rows = TaobaoRows(1, 631000000000LL);
        for (const std::string& key : c.faultKeys)
            fixture.server->State().SetFault(key.empty() ? "pictures" : key + rows[0].id, market::Fault::Timeout);
        const auto started = std::chrono::steady_clock::now();
        auto run = fixture.Start(rows);
        ASSERT_TRUE(fixture.host.WaitEnded(std::chrono::seconds(120))) << c.name;
        const auto took = std::chrono::steady_clock::now() - started;
        run.reset();

        // Well under 40 seconds shows the one-second item limit ended the item, not the market's
        // 600 seconds.
        EXPECT_LT(took, std::chrono::seconds(40)) << c.name << ": the item ends near its one second";
        const tallowin::RunReport report = fixture.host.Report();
        ASSERT_EQ(report.outcomes.size(), 1u) << c.name;
        EXPECT_EQ(report.outcomes[0].reason, ItemReason::TimedOut) << c.name << " " << report.outcomes[0].detail;
        EXPECT_EQ(run_testing::CountContaining(fixture.host.Logs(),
                                               " 个宝贝 用时超过 1 秒的限制（MaxItemSeconds），没有写入"),
                  1)
            << c.name;
        // A timed-out item leaves no record.
        EXPECT_EQ(report.recordCount, 0) << c.name;
    }
    // Restores the global work limits for later tests.
    tallowin::SetWorkLimits(before);
}

}  // namespace
