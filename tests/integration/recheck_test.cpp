// The re-check against the sample market's changed mode: a package copied from the market as it was, checked
// again against the market some time later, and what the check found compared with what the market changed.

#include "run/recheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "library/copied_library.h"
#include "package/library_item.h"
#include "package/package_check.h"
#include "package/package_file.h"
#include "package/record_layout.h"
#include "run_harness.h"

namespace {

using market::ItemChange;
using run_testing::RunFixture;
using tallowin::ChangeKind;
using tallowin::Recheck;
using tallowin::RecheckedItem;

// Fixed seed handed to the sample market as changedSeed, so every test here scores the re-check
// against the same seeded choice of changes.
constexpr std::uint32_t kSeed = 11;

// Maps the change the market made to an item onto the kinds the re-check must report for it.
// PriceAndStock yields two kinds, both SKU changes collapse into SkusChanged, and a missing page
// or a missing title both count as Gone. The empty vector after the switch is reached only for a
// value outside the listed cases.
std::vector<ChangeKind> ExpectedKinds(ItemChange change) {
    switch (change) {
        case ItemChange::None:
            return {ChangeKind::Unchanged};
        case ItemChange::Price:
            return {ChangeKind::PriceChanged};
        case ItemChange::Stock:
            return {ChangeKind::StockChanged};
        case ItemChange::PriceAndStock:
            return {ChangeKind::PriceChanged, ChangeKind::StockChanged};
        case ItemChange::SkuAdded:
        case ItemChange::SkuRemoved:
            return {ChangeKind::SkusChanged};
        case ItemChange::NoPage:
        case ItemChange::NoTitle:
            return {ChangeKind::Gone};
    }
    return {};
}

// Takes the kinds by value and sorts the copy, so two lists compare equal whatever order the
// re-check listed them in, e.g. {StockChanged, PriceChanged} equals {PriceChanged, StockChanged}.
std::vector<ChangeKind> Sorted(std::vector<ChangeKind> kinds) {
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

// Copies `count` items from the market as it was into copy.folder/items.csv.
void CopyPackage(RunFixture& copy, int count, int layout) {
    // ASSERT in a void helper returns only from the helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(copy.started);
    auto run = copy.Start(run_testing::Rows(count), layout);
    // The host reports the end first, then Join waits for the run's threads, so the package is
    // complete before callers read it.
    ASSERT_TRUE(copy.host.WaitEnded());
    run->Join();
    // The run's error text is streamed into the failure message so a copy that wrote no package
    // says why.
    ASSERT_TRUE(copy.host.Report().packageWritten) << copy.host.Report().error;
}

// Both arguments default to zero. The later tests pass a latency to slow the market's answers, and
// a blockAfter count to make the market show a block page.
std::unique_ptr<market::SampleMarket> ChangedMarket(int latencyMs = 0, int blockAfter = 0) {
    market::MarketOptions options;
    options.changedSeed = kSeed;
    options.latencyMs = latencyMs;
    options.blockAfter = blockAfter;
    return std::make_unique<market::SampleMarket>(options);
}

// Starts a re-check of `recheck` on `check`'s market, with no package of its own unless `out` is given.
std::unique_ptr<tallowin::CollectionRun> StartRecheck(RunFixture& check, std::shared_ptr<Recheck> recheck,
                                                      const std::string& out = "",
                                                      tallowin::PageRequests* requests = nullptr) {
    // A null requests pointer leaves the run with whatever page requests it uses by default. The
    // open-platform case passes its rewritten answers here.
    tallowin::RunSetup setup;
    setup.requests = requests;
    setup.channels = check.channels;
    setup.endpoints = check.server->Endpoints();
    setup.options = &check.options;
    setup.recheck = std::move(recheck);
    // The default block markers are parsed for every re-check, so a block page is recognised and
    // pauses the run, as the block test expects.
    setup.blockers = tallowin::ParseBlockMarkers(tallowin::kDefaultBlockersText);
    // With no output path the records go to a memory sink and the results live only in the
    // Recheck. With a path the run writes an update package there.
    if (out.empty())
        setup.sink = std::make_shared<tallowin::MemorySink>();
    else
        setup.path = tallowin::ChosenPackagePath(out);
    // The run is started and handed back. The caller must wait for host.WaitEnded() and then Join
    // before reading results.
    auto run = std::make_unique<tallowin::CollectionRun>(setup, check.host);
    run->Start();
    return run;
}

// Each fixture trusts its own market's test authority through the environment: the checking one is made once the
// copy is done.
constexpr std::size_t kEveryChannel = 99;

// Bundles the fixture that served the original market with the one that serves the changed market.
// It also holds the Recheck built from the copy and the results read out of it after the run.
struct CheckedPackage {
    RunFixture copy;
    std::optional<RunFixture> checking;
    // Creates the checking fixture on first use and returns that same fixture on every later call.
    RunFixture& Check() {
        if (!checking)
            checking.emplace();
        return *checking;
    }
    // Shared with the run through RunSetup::recheck. The run fills it in, and Results() turns the
    // host's outcomes into one RecheckedItem per row.
    std::shared_ptr<Recheck> recheck;
    std::vector<RecheckedItem> results;
};

// A package of `count` items copied through one channel, re-checked through the same channel against the changed
// market.
void CopyAndRecheck(CheckedPackage& package, int count, int layout, std::size_t channel) {
    package.copy.channels =
        channel == kEveryChannel ? run_testing::MarketChannelList() : run_testing::MarketChannel(channel);
    // Without this guard a failed ASSERT inside CopyPackage would let the re-check go on against a
    // package that was never written.
    ASSERT_NO_FATAL_FAILURE(CopyPackage(package.copy, count, layout));
    package.Check().Serve(ChangedMarket());
    // The checking fixture is serving the changed market; it must have started before its channels
    // are set and the run begins.
    ASSERT_TRUE(package.Check().started);
    package.Check().channels = package.copy.channels;
    std::string error;
    package.recheck = Recheck::FromPackage(package.copy.folder.str() + "/items.csv", &error);
    // Reading the copied package back must reproduce its layout and give one row per copied item,
    // e.g. 60 items give 60 rows.
    ASSERT_TRUE(package.recheck) << error;
    ASSERT_EQ(package.recheck->PackageLayout(), layout);
    ASSERT_EQ(package.recheck->Rows().size(), static_cast<std::size_t>(count));
    // The re-check has no output path, so it writes into a memory sink and only the Recheck's
    // results are examined.
    auto run = StartRecheck(package.Check(), package.recheck);
    ASSERT_TRUE(package.Check().host.WaitEnded());
    run->Join();
    package.results = package.recheck->Results(package.Check().host.Report().outcomes);
}

// One scenario of the main test: the package layout and which channel both the copy and the
// re-check go through.
struct Case {
    const char* name;
    int layout;
    std::size_t channel;  // 0 the open platform, 1 the item proxy, 2 the direct channel
};

TEST(Recheck, FindsWhatTheMarketChangedAndWritesTheUpdatePackage) {
    // The scenarios cover layouts 5 and 4 and each single channel. The kEveryChannel case gives
    // both runs the full channel list.
    const Case cases[] = {{"layout 5, item pages", 5, 2},
                          {"layout 4, item proxy", 4, 1},
                          {"open platform", 5, 0},
                          {"every channel in turn", 5, kEveryChannel}};
    // Sixty items, which the later check on `seen` requires to include every kind of change the
    // market makes.
    constexpr int kItems = 60;
    // Each scenario builds its own CheckedPackage, so the copy, the market and the results never
    // carry over from one case to the next.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CheckedPackage package;
        ASSERT_NO_FATAL_FAILURE(CopyAndRecheck(package, kItems, test.layout, test.channel));
        ASSERT_EQ(package.results.size(), static_cast<std::size_t>(kItems));

        // Collects the market's change for each item. Its size is later compared with the eight
        // ItemChange values ExpectedKinds handles.
        std::set<ItemChange> seen;
        // Numbers of the items the re-check reported as changed; each record of the update package
        // must name one of them.
        std::set<std::string> changedNumbers;
        for (const RecheckedItem& check : package.results) {
            // ChangeOf asks the serving market what it did to this item, which is the truth the
            // re-check's kinds are scored against.
            const ItemChange change = package.Check().server->State().ChangeOf(check.itemNumber);
            seen.insert(change);
            EXPECT_EQ(Sorted(check.kinds), Sorted(ExpectedKinds(change)))
                << check.itemNumber << " change " << static_cast<int>(change) << ": " << check.detail;
            // Each item costs one to three requests; the server-wide bound below caps the total at
            // 3 × 60 = 180 for the run.
            EXPECT_GE(check.requests, 1) << check.itemNumber;
            EXPECT_LE(check.requests, 3) << check.itemNumber;
            // A changed item must carry its current values in `after` and a non-empty detail,
            // since the update package is written from them.
            if (check.Changed()) {
                changedNumbers.insert(check.itemNumber);
                ASSERT_TRUE(check.after.has_value());
                EXPECT_FALSE(check.detail.empty());
            }
            // A SKU change must also list which SKUs were added or removed, not just report
            // SkusChanged.
            if (change == ItemChange::SkuAdded) {
                EXPECT_FALSE(check.skusAdded.empty()) << check.itemNumber;
            }
            if (change == ItemChange::SkuRemoved) {
                EXPECT_FALSE(check.skusRemoved.empty()) << check.itemNumber;
            }
        }
        // Every kind of change is among the items, so every kind was looked for.
        EXPECT_EQ(seen.size(), 8u);
        // requestCount is read with load(), as an atomic counter kept by the server, and checked
        // against the same three-per-item bound.
        EXPECT_LE(package.Check().server->State().requestCount.load(), 3L * kItems);

        // The update package: the changed items alone, with their current values, read back strictly.
        const std::string updated = package.copy.folder.str() + "/updated.csv";
        std::string error;
        // Writes only the changed items' records, with their current values, into a separate file
        // in the copy's folder.
        ASSERT_TRUE(package.recheck->WriteUpdatePackage(updated, &error)) << error;
        tallowin::PackageFile file;
        ASSERT_TRUE(tallowin::ReadPackageFile(updated, file, &error)) << error;
        EXPECT_EQ(file.layout, test.layout);
        // There must be exactly as many records as changed items, and the loop checks that each
        // record names one of them.
        ASSERT_EQ(file.records.size(), changedNumbers.size());
        std::string records;
        for (const std::string& line : file.records) {
            std::vector<std::string> fields;
            ASSERT_TRUE(tallowin::SplitRecord(line, fields));
            // Each record must split cleanly and have the column count its layout defines, e.g.
            // one count for layout 5 and another for layout 4.
            ASSERT_EQ(static_cast<int>(fields.size()), tallowin::ColumnCount(test.layout));
            // Decodes the record back into item fields: num_id is the item number, price the
            // price, num the stock and skuProps the SKUs.
            const tallowin::ItemData data = tallowin::RecordData(fields, test.layout);
            EXPECT_EQ(changedNumbers.count(data.num_id), 1u) << data.num_id;
            // Finds the re-check result for this record's item, so the record can be compared with
            // the values the re-check read.
            const auto check = std::find_if(package.results.begin(), package.results.end(),
                                            [&data](const RecheckedItem& c) { return c.itemNumber == data.num_id; });
            ASSERT_NE(check, package.results.end());
            // The record must hold the current price, the stock in `num` and as many SKUs as the
            // re-check found, not the copied values.
            EXPECT_EQ(data.price, check->after->price);
            EXPECT_EQ(data.num, check->after->stock);
            EXPECT_EQ(tallowin::SkusOf(data.skuProps).size(), check->after->skus.size());
            // The records are joined into one text so the strict package check can read them as a
            // single block.
            records += line;
        }
        // The folder path given here is where the check looks for the pictures the records name.
        const tallowin::PackageCheck strict =
            tallowin::CheckPackageRecords(records, test.layout, package.copy.folder.str() + "/updated");
        EXPECT_EQ(strict.wrongColumnCount, 0);
        EXPECT_EQ(strict.unbalancedQuotes, 0);
        // The pictures the records name came from the original package's folder, without a request.
        EXPECT_EQ(strict.missingPictures, 0);
    }
}

// Builds the re-check from library items instead of a package file. It shows that an item whose
// package file is gone still gets its price and stock checked, but not its SKUs.
TEST(Recheck, LibraryItemsAreCheckedAgainstTheirPackageOrTheirKeptValues) {
    CheckedPackage package;
    package.copy.channels = run_testing::MarketChannel(2);
    // Twenty-four items in layout 5, so the split below gives twelve items that keep their package
    // and twelve that lose it.
    ASSERT_NO_FATAL_FAILURE(CopyPackage(package.copy, 24, 5));
    const std::string csv = package.copy.folder.str() + "/items.csv";
    tallowin::PackageFile file;
    std::string error;
    ASSERT_TRUE(tallowin::ReadPackageFile(csv, file, &error)) << error;
    // The first half still in its package; the second half's package is gone.
    std::vector<tallowin::LibraryItem> items;
    // Items 0 to 11 keep the real items.csv as their package. Items 12 to 23 point at gone.csv, a
    // file the copy never wrote.
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        tallowin::LibraryItem item = tallowin::LibraryItemFromRecord(file.records[i], file.layout);
        item.packagePath = i < file.records.size() / 2 ? csv : package.copy.folder.str() + "/gone.csv";
        items.push_back(item);
    }
    package.Check().Serve(ChangedMarket());
    package.Check().channels = run_testing::MarketChannel(2);
    package.recheck = Recheck::FromLibrary(items);
    ASSERT_EQ(package.recheck->Rows().size(), items.size());
    auto run = StartRecheck(package.Check(), package.recheck);
    ASSERT_TRUE(package.Check().host.WaitEnded());
    run->Join();
    const std::vector<RecheckedItem> results = package.recheck->Results(package.Check().host.Report().outcomes);
    ASSERT_EQ(results.size(), items.size());
    // The results come back in library order, which the `i` tests rely on to tell the two halves
    // apart.
    for (std::size_t i = 0; i < results.size(); ++i) {
        const RecheckedItem& check = results[i];
        const ItemChange change = package.Check().server->State().ChangeOf(check.itemNumber);
        std::vector<ChangeKind> expected = ExpectedKinds(change);
        // Without its package an item's SKUs are not compared.
        if (i >= results.size() / 2 && (change == ItemChange::SkuAdded || change == ItemChange::SkuRemoved))
            expected = {ChangeKind::Unchanged};
        // For the second half a SKU change is expected to read as Unchanged, while price, stock
        // and gone changes are still expected.
        EXPECT_EQ(Sorted(check.kinds), Sorted(expected)) << check.itemNumber << ": " << check.detail;
    }
    // Only the items whose package still holds their record go into an update package.
    int withRecord = 0;
    // Only changed items from the first half are counted, because the second half has no package
    // record to update.
    for (std::size_t i = 0; i < results.size() / 2; ++i)
        withRecord += results[i].Changed() ? 1 : 0;
    EXPECT_EQ(package.recheck->UpdateRecordCount(), withRecord);
}

// Shows that seller rules are applied to the prices the re-check reads, so an unchanged market
// still yields a price change for every item.
TEST(Recheck, SellerRulesGoOnTheCurrentPricesAsOnACopy) {
    CheckedPackage package;
    package.copy.channels = run_testing::MarketChannel(2);
    ASSERT_NO_FATAL_FAILURE(CopyPackage(package.copy, 12, 5));
    std::string error;
    package.recheck = Recheck::FromPackage(package.copy.folder.str() + "/items.csv", &error);
    ASSERT_TRUE(package.recheck) << error;
    // The same market, unchanged, but the seller now adds 10 to every price.
    package.Check().ServeSame(package.copy);
    package.Check().channels = run_testing::MarketChannel(2);
    // The setup is built by hand, like StartRecheck does, because the seller rules must be added
    // before the run starts.
    tallowin::RunSetup setup;
    setup.channels = package.Check().channels;
    setup.endpoints = package.Check().server->Endpoints();
    setup.options = &package.Check().options;
    setup.recheck = package.recheck;
    setup.sink = std::make_shared<tallowin::MemorySink>();
    setup.blockers = tallowin::ParseBlockMarkers(tallowin::kDefaultBlockersText);
    // Only the second text field of the rule set is filled; the parsed rules go into setup.rules,
    // where the run applies them to each price it reads.
    tallowin::ParseSellerRules({"", "10", "", "", "", "", false}, &setup.rules);
    {
        // The run lives in its own scope, so it is destroyed after Join and before the results are
        // read.
        tallowin::CollectionRun run(setup, package.Check().host);
        run.Start();
        ASSERT_TRUE(package.Check().host.WaitEnded());
        run.Join();
    }
    const std::vector<RecheckedItem> results = package.recheck->Results(package.Check().host.Report().outcomes);
    ASSERT_EQ(results.size(), 12u);
    for (const RecheckedItem& check : results) {
        // Since the market is unchanged, the only difference is the rule's price change: exactly
        // one kind, PriceChanged.
        ASSERT_EQ(check.kinds, std::vector<ChangeKind>{ChangeKind::PriceChanged}) << check.detail;
        ASSERT_TRUE(check.after);
        // Compared as numbers, not text, e.g. a copied "12.5" must come back as 22.5.
        EXPECT_EQ(std::stod(check.after->price), std::stod(check.before.price) + 10) << check.itemNumber;
    }
}

// Shows that stopping a re-check part way still returns a result for every row, marking the rows
// it never reached.
TEST(Recheck, AStoppedRecheckSaysWhichItemsWereNotChecked) {
    CheckedPackage package;
    package.copy.channels = run_testing::MarketChannel(2);
    ASSERT_NO_FATAL_FAILURE(CopyPackage(package.copy, 40, 5));
    package.Check().Serve(ChangedMarket(150));
    package.Check().channels = run_testing::MarketChannel(2);
    std::string error;
    package.recheck = Recheck::FromPackage(package.copy.folder.str() + "/items.csv", &error);
    ASSERT_TRUE(package.recheck) << error;
    auto run = StartRecheck(package.Check(), package.recheck);
    // Polls every 25 ms, up to 400 times (about ten seconds), until at least five items are done.
    for (int wait = 0; wait < 400 && run->Progress().done < 5; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(run->Stop(false));
    ASSERT_TRUE(package.Check().host.WaitEnded());
    // A stopped re-check ends without writing any package.
    EXPECT_EQ(package.Check().host.Report().end, tallowin::RunEnd::StoppedWithoutPackage);
    const std::vector<RecheckedItem> results = package.recheck->Results(package.Check().host.Report().outcomes);
    // All 40 rows get a result, whether or not they were reached before the stop.
    ASSERT_EQ(results.size(), 40u);
    int notChecked = 0;
    int checked = 0;
    for (const RecheckedItem& check : results) {
        // An unchecked item has no current values. Every item that was checked must still match
        // the market's change exactly.
        if (check.Has(ChangeKind::NotChecked)) {
            ++notChecked;
            EXPECT_FALSE(check.after.has_value());
        } else {
            ++checked;
            EXPECT_EQ(Sorted(check.kinds),
                      Sorted(ExpectedKinds(package.Check().server->State().ChangeOf(check.itemNumber))));
        }
    }
    // At least the five items the loop waited for were checked, and the stop left some unchecked.
    EXPECT_GE(checked, 5);
    EXPECT_GT(notChecked, 0);
    // The tally from CountChanges must agree with the items counted one by one.
    EXPECT_EQ(tallowin::CountChanges(results).Of(ChangeKind::NotChecked), notChecked);
}

// Shows that when the market answers with a block page the run pauses and waits, instead of
// ending, and the blocked item is reported as Blocked.
TEST(Recheck, ABlockPagePausesTheRecheckAndTheItemIsReportedBlocked) {
    CheckedPackage package;
    package.copy.channels = run_testing::MarketChannel(2);
    ASSERT_NO_FATAL_FAILURE(CopyPackage(package.copy, 20, 5));
    package.Check().Serve(ChangedMarket(0, 4));
    package.Check().channels = run_testing::MarketChannel(2);
    std::string error;
    package.recheck = Recheck::FromPackage(package.copy.folder.str() + "/items.csv", &error);
    ASSERT_TRUE(package.recheck) << error;
    auto run = StartRecheck(package.Check(), package.recheck);
    // The run must first report the block before the test checks that it paused and then stops it.
    ASSERT_TRUE(package.Check().host.WaitBlocked());
    EXPECT_TRUE(run->Paused());
    ASSERT_TRUE(run->Stop(false));
    ASSERT_TRUE(package.Check().host.WaitEnded());
    const std::vector<RecheckedItem> results = package.recheck->Results(package.Check().host.Report().outcomes);
    // The first block the host recorded names the item whose result must read Blocked and nothing
    // else.
    const std::string blocked = package.Check().host.Blocks().front().itemNumber;
    const auto item = std::find_if(results.begin(), results.end(),
                                   [&blocked](const RecheckedItem& check) { return check.itemNumber == blocked; });
    ASSERT_NE(item, results.end());
    EXPECT_EQ(item->kinds, std::vector<ChangeKind>{ChangeKind::Blocked});
    EXPECT_FALSE(item->detail.empty());
}

// Shows that with an output path the run itself writes the update package, backed by a journal
// that is removed once the package is written.
TEST(Recheck, WithAnOutputTheRunWritesTheUpdatePackageThroughItsJournal) {
    CheckedPackage package;
    package.copy.channels = run_testing::MarketChannel(2);
    ASSERT_NO_FATAL_FAILURE(CopyPackage(package.copy, 30, 5));
    package.Check().Serve(ChangedMarket());
    package.Check().channels = run_testing::MarketChannel(2);
    std::string error;
    package.recheck = Recheck::FromPackage(package.copy.folder.str() + "/items.csv", &error);
    ASSERT_TRUE(package.recheck) << error;
    const std::string out = package.Check().folder.str() + "/updated.csv";
    // Passing `out` makes StartRecheck choose a package path instead of a memory sink.
    auto run = StartRecheck(package.Check(), package.recheck, out);
    ASSERT_TRUE(package.Check().host.WaitEnded());
    run->Join();
    const tallowin::RunReport report = package.Check().host.Report();
    ASSERT_TRUE(report.packageWritten) << report.error;
    tallowin::PackageFile file;
    ASSERT_TRUE(tallowin::ReadPackageFile(out, file, &error)) << error;
    // The written file holds exactly the records the Recheck counts as updates, and the changed
    // market gives at least one.
    EXPECT_EQ(static_cast<int>(file.records.size()), package.recheck->UpdateRecordCount());
    EXPECT_GT(file.records.size(), 0u);
    // The journal backed the records while the run went, and went with the written package.
    EXPECT_FALSE(std::filesystem::exists(tallowin::JournalPathFor(out)));
    // The records are joined for the strict check, which reads them as one block, with pictures
    // looked up in the checking folder.
    std::string records;
    for (const std::string& line : file.records)
        records += line;
    const tallowin::PackageCheck strict =
        tallowin::CheckPackageRecords(records, 5, package.Check().folder.str() + "/updated");
    EXPECT_EQ(strict.wrongColumnCount, 0);
    EXPECT_EQ(strict.missingPictures, 0);
}

}  // namespace

namespace {

// How each case's answer is spoiled. SibReset resets the item's "sib:" request, CutInItsSkus and
// WithoutPriceAndStock rewrite the open-platform answer, and MarketFault applies the case's fault,
// if any, to the item.
enum class Answer { SibReset, CutInItsSkus, WithoutPriceAndStock, MarketFault };

// One item's scenario: the channel it is read through, how its answer is spoiled, and the single
// kind and detail text its check must show.
struct UnreadCase {
    const char* name;
    std::size_t channel;  // 0 the open platform, 1 the item proxy
    Answer answer;
    market::Fault fault;  // with Answer::MarketFault (None: the market as it was at the copy)
    ChangeKind kind;
    const char* detail;  // in the check's detail
};

// A value the re-check could not read is not known, never "now empty": the item's check fails with the reason and
// gives no update record, and only the marketplace's own not-found answer makes an item gone.
TEST(Recheck, AnAnswerThatFailedOrCameCutIsNeverAChange) {
    // Ten cases, one item each. Case i spoils rows[i], so the order of the cases fixes which item
    // gets which fault.
    const UnreadCase cases[] = {
        {"dynamic data unreachable", 1, Answer::SibReset, market::Fault::None, ChangeKind::Failed,
         "没有读到：动态数据（价格、库存、所在地）（没有得到回答）"},
        {"open-platform answer cut in its SKUs", 0, Answer::CutInItsSkus, market::Fault::None, ChangeKind::Failed,
         "没有读到：开放平台的回答不完整"},
        {"answer without price and stock", 0, Answer::WithoutPriceAndStock, market::Fault::None, ChangeKind::Failed,
         "没有读到：价格、库存"},
        {"500", 1, Answer::MarketFault, market::Fault::ErrorPage, ChangeKind::Failed, "渠道没有返回宝贝页面"},
        {"504", 1, Answer::MarketFault, market::Fault::Timeout, ChangeKind::Failed, "渠道没有返回宝贝页面"},
        {"reset", 1, Answer::MarketFault, market::Fault::Reset, ChangeKind::Failed, "渠道没有返回宝贝页面"},
        {"garbage page", 1, Answer::MarketFault, market::Fault::Garbage, ChangeKind::Failed, "页面中没有标题"},
        {"the marketplace's not-found answer", 1, Answer::MarketFault, market::Fault::NotFound, ChangeKind::Gone,
         "宝贝不存在或已下架"},
        {"unchanged item page", 1, Answer::MarketFault, market::Fault::None, ChangeKind::Unchanged, ""},
        {"unchanged open-platform answer", 0, Answer::MarketFault, market::Fault::None, ChangeKind::Unchanged, ""},
    };
    // One item per case; the dynamic data is asked for Taobao items only.
    std::vector<tallowin::ItemRow> rows;
    // Item numbers are taken one after another from a fixed start until there is one row per case.
    for (long long number = 612000000000LL; rows.size() < std::size(cases); ++number) {
        const std::string id = std::to_string(number);
        // Only the first row skips numbers that MarketItemIsTmall accepts, because case 0 is the
        // SibReset case and needs an item whose dynamic data is asked for.
        if (rows.empty() && market::MarketItemIsTmall(id))
            continue;
        rows.push_back({"列表标题" + id, "", "http://item/item.htm?id=" + id, id});
    }
    // The package is copied through the item proxy from the unspoiled market, so every item has a
    // record before any fault is set.
    RunFixture copy;
    ASSERT_TRUE(copy.started);
    copy.channels = run_testing::MarketChannel(1);
    auto copied = copy.Start(rows, 5);
    ASSERT_TRUE(copy.host.WaitEnded());
    copied->Join();
    // Every row must be in the package, or a case would have nothing to re-check.
    ASSERT_EQ(copy.host.Report().recordCount, static_cast<int>(rows.size()));
    const std::string package = copy.folder.str() + "/items.csv";

    // The pages fixture serves the same market as the copy, so without a fault an item reads back
    // unchanged.
    RunFixture pages;
    pages.ServeSame(copy);
    market::MarketState& market = pages.server->State();
    // Lowers the market's timeoutSeconds to one second, which the Timeout fault case uses.
    market.timeoutSeconds = 1;
    // The rewritten answers reach only the open-platform re-check, which passes them in as its
    // page requests.
    run_testing::RewrittenAnswers rewritten;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string& id = rows[i].id;
        if (cases[i].answer == Answer::SibReset)
            market.SetFault("sib:" + id, market::Fault::Reset);
        if (cases[i].answer == Answer::MarketFault && cases[i].fault != market::Fault::None)
            market.SetFault(id, cases[i].fault);
        if (cases[i].answer == Answer::CutInItsSkus)
            rewritten.Rewrite(id, run_testing::CutInItsSkus);
        if (cases[i].answer == Answer::WithoutPriceAndStock)
            rewritten.Rewrite(id, [](std::string xml) {
                return run_testing::WithoutElement(run_testing::WithoutElement(std::move(xml), "price"), "num");
            });
    }
    // Each case is read through its channel: one re-check through the item pages, one through the open platform.
    std::map<std::size_t, std::vector<RecheckedItem>> results;
    std::map<std::size_t, std::vector<std::string>> logs;
    // Builds a fresh Recheck from the same package for each channel, so the two channels' results
    // and update counts stay apart.
    const auto recheckThrough = [&](RunFixture& run, std::size_t channel, tallowin::PageRequests* requests) {
        run.channels = run_testing::MarketChannel(channel);
        std::string error;
        const std::shared_ptr<Recheck> recheck = Recheck::FromPackage(package, &error);
        ASSERT_TRUE(recheck) << error;
        auto checking = StartRecheck(run, recheck, "", requests);
        ASSERT_TRUE(run.host.WaitEnded());
        checking->Join();
        results[channel] = recheck->Results(run.host.Report().outcomes);
        logs[channel] = run.host.Logs();
        // Nothing changed: a failed check gives no update record.
        EXPECT_EQ(recheck->UpdateRecordCount(), 0) << channel;
    };
    // Item-page re-check through channel 1, with no rewritten answers.
    ASSERT_NO_FATAL_FAILURE(recheckThrough(pages, 1, nullptr));
    RunFixture platform;
    platform.ServeSame(pages);
    // The open-platform re-check through channel 0, reading its answers through the rewrites.
    ASSERT_NO_FATAL_FAILURE(recheckThrough(platform, 0, &rewritten));

    std::vector<RecheckedItem> throughPages;  // the checks of the cases read through the item pages
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const UnreadCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // The package holds the items in the order the copy's workers finished them.
        const std::vector<RecheckedItem>& checked = results[c.channel];
        // Looked up by item number, since the order of results follows the package, not `rows`.
        const auto found = std::find_if(checked.begin(), checked.end(),
                                        [&](const RecheckedItem& check) { return check.itemNumber == rows[i].id; });
        ASSERT_NE(found, checked.end());
        const RecheckedItem& item = *found;
        // Exactly one kind per case, and the detail must contain the case's text.
        EXPECT_EQ(item.kinds, std::vector<ChangeKind>{c.kind}) << item.detail;
        EXPECT_NE(item.detail.find(c.detail), std::string::npos) << item.detail;
        // A failed or gone item shows no current values and no SKU differences, so nothing unread
        // passes for a change.
        if (c.kind != ChangeKind::Unchanged) {
            EXPECT_FALSE(item.after) << "a value not read is not shown as the item's value now";
            EXPECT_TRUE(item.skusAdded.empty() && item.skusRemoved.empty());
        }
        // The worker's log says why an item whose values were not read failed.
        if (c.answer == Answer::SibReset || c.answer == Answer::CutInItsSkus) {
            // The log names the item by its 1-based place in the results, e.g. "3/10" for the
            // third of ten, and that line must appear exactly once.
            const std::string position =
                std::to_string(found - checked.begin() + 1) + "/" + std::to_string(checked.size());
            EXPECT_EQ(
                run_testing::CountContaining(logs[c.channel], " 第：" + position + " 个宝贝 检查失败，" + c.detail), 1);
        }
        // Only channel 1 cases go into the summary: seven items, of which five failed, one is gone
        // and one is unchanged.
        if (c.channel == 1)
            throughPages.push_back(item);
    }
    // The summary counts the failed checks and the gone item apart from the changes.
    const std::string summary = tallowin::ChangeSummary(throughPages);
    // The expected counts follow from those seven cases; every change count is 0, because no
    // failure is counted as a change.
    EXPECT_NE(summary.find("没有变化 1，价格变化 0，库存变化 0，SKU增减 0，宝贝已下架 1，被拦截 0，检查失败 5"),
              std::string::npos)
        << summary;
}

}  // namespace
