// tallowin-collect --recheck: a package copied by the program, checked again against the market in its changed
// mode; the report, the update package and the checks kept in the library.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "channels.h"
#include "collect_process.h"
#include "library/copied_library.h"
#include "package/package_file.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "run/run_journal.h"
#include "run_harness.h"
#include "settings/endpoints.h"
#include "strict_csv.h"
#include "web/codepage.h"
#include "web/text.h"

namespace {

namespace fs = std::filesystem;
using collect_testing::RunCollect;

// Sample market that answers with two of its channels. changedSeed selects its state: 0 for the
// copy runs and the checks that expect no change, 11 where a test needs a changed market.
std::unique_ptr<market::SampleMarket> DirectMarket(std::uint32_t changedSeed) {
    market::MarketOptions options;
    // The item proxy and the direct address, which both answer with the item page: the copy and the check read each
    // item from the same kind of answer, whichever channel a worker takes.
    options.channelAnswer = market::EncodeChannelAnswer({market::MarketChannels()[1], market::MarketChannels()[2]});
    options.changedSeed = changedSeed;
    return std::make_unique<market::SampleMarket>(options);
}

// Kind word that the re-check report holds in its third field for each change the market made.
// Both SKU changes map to skus, and both a missing page and a missing title map to gone. The
// return after the switch covers a value outside the listed enumerators.
std::string ExpectedKinds(market::ItemChange change) {
    switch (change) {
        case market::ItemChange::None:
            return "unchanged";
        case market::ItemChange::Price:
            return "price";
        case market::ItemChange::Stock:
            return "stock";
        case market::ItemChange::PriceAndStock:
            return "price+stock";
        case market::ItemChange::SkuAdded:
        case market::ItemChange::SkuRemoved:
            return "skus";
        case market::ItemChange::NoPage:
        case market::ItemChange::NoTitle:
            return "gone";
    }
    return "";
}

// The package of `items` rows copied from the market as it was before it changed.
void CopyBeforeTheChange(const testing_support::TempRunDir& home, int items, const fs::path& package) {
    auto before = DirectMarket(0);
    ASSERT_TRUE(before->Start());
    ASSERT_TRUE(before->WriteEndpointsFile(home.str()));
    testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", before->CaFile());
    const fs::path list = home.path() / "list.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), run_testing::Rows(items)));
    const collect_testing::Outcome copy =
        RunCollect({"--list", list.string(), "--out", package.string(), "--quiet"}, home.path() / "copy.txt");
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
}

TEST(TallowinCollectRecheck, ReportsTheChangesWritesTheUpdatePackageAndKeepsTheChecks) {
    testing_support::TempRunDir home;
    constexpr int kItems = 40;
    const fs::path package = home.path() / "out" / "pack.csv";
    ASSERT_NO_FATAL_FAILURE(CopyBeforeTheChange(home, kItems, package));

    // Some time later: the market has changed.
    auto after = DirectMarket(11);
    ASSERT_TRUE(after->Start());
    ASSERT_TRUE(after->WriteEndpointsFile(home.str()));
    testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", after->CaFile());
    const fs::path report = home.path() / "changes.csv";
    const fs::path updated = home.path() / "updated.csv";
    const collect_testing::Outcome check =
        RunCollect({"--recheck", package.string(), "--report", report.string(), "--out", updated.string(), "--quiet"},
                   home.path() / "check.txt");
    ASSERT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("检查完成：共 40 个宝贝"), std::string::npos) << check.output;
    // At most three requests per item, which is 120 for the 40 items.
    EXPECT_LE(after->State().requestCount.load(), 3L * kItems);

    const strict_csv::Table table = strict_csv::Parse(testing_support::ReadFileBytes(report));
    ASSERT_TRUE(table.error.empty()) << table.error;
    // One header line plus one line per item: 41 lines.
    ASSERT_EQ(table.lines.size(), static_cast<std::size_t>(kItems + 1));
    EXPECT_EQ(table.lines[0][0], "item_number");
    int changed = 0;
    for (std::size_t i = 1; i < table.lines.size(); ++i) {
        const std::vector<std::string>& line = table.lines[i];
        // Each report line has ten fields: the item number first, the kind word third and the
        // detail last.
        ASSERT_EQ(line.size(), 10u);
        const std::string expected = ExpectedKinds(after->State().ChangeOf(line[0]));
        EXPECT_EQ(line[2], expected) << line[0] << " " << line[9];
        // Changed items are those with a new price, stock or SKU set; unchanged and gone items get
        // no update record.
        if (expected == "price" || expected == "stock" || expected == "price+stock" || expected == "skus")
            ++changed;
    }

    tallowin::PackageFile file;
    std::string error;
    ASSERT_TRUE(tallowin::ReadPackageFile(updated.string(), file, &error)) << error;
    // The update package holds one record per changed item, each with as many fields as its layout
    // has columns.
    EXPECT_EQ(static_cast<int>(file.records.size()), changed);
    for (const std::string& line : file.records) {
        std::vector<std::string> fields;
        ASSERT_TRUE(tallowin::SplitRecord(line, fields));
        EXPECT_EQ(static_cast<int>(fields.size()), tallowin::ColumnCount(file.layout));
    }
    // A folder named after the update package is made beside it.
    EXPECT_TRUE(fs::is_directory(home.path() / "updated"));

    // Each re-check is kept: every item has its history in the library, with the kinds the report gives it.
    auto library =
        tallowin::CopiedLibrary::Open(tallowin::CopiedLibrary::DefaultPath(home.str()), [](const std::string&) {});
    ASSERT_TRUE(library->Available()) << library->Problem();
    for (std::size_t i = 1; i < table.lines.size(); ++i) {
        const std::vector<std::string>& line = table.lines[i];
        const std::vector<tallowin::LibraryRecheck> history = library->History(line[0]);
        ASSERT_EQ(history.size(), 1u) << line[0];
        std::string stored;
        // Kinds are joined with '+', so price then stock gives price+stock, the same word the
        // report uses.
        for (const tallowin::ChangeKind kind : history[0].kinds)
            stored += (stored.empty() ? "" : "+") + std::string(tallowin::ChangeKindName(kind));
        EXPECT_EQ(stored, line[2]) << line[0];
        EXPECT_EQ(history[0].detail, line[9]) << line[0];
    }
}

// True for price, stock, price+stock and skus, which are the items an update package records.
bool Changed(market::ItemChange change) {
    const std::string kinds = ExpectedKinds(change);
    return kinds != "unchanged" && kinds != "gone";
}

// A killed re-check with an update package, resumed: it goes on checking, or, without the package it checks, writes
// the changes found so far; never a copy of an item not checked.
TEST(TallowinCollectRecheck, AKilledRecheckResumesAsARecheckOrWritesOnlyItsChanges) {
    // Both cases kill a re-check part-way. They differ in whether the checked package is still
    // there when the run resumes, and in the exit code that follows.
    struct Case {
        const char* name;
        bool packageKept;
        int exitCode;
    };
    const Case cases[] = {{"package kept", true, 0}, {"package gone", false, 4 /* interrupted */}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempRunDir home;
        constexpr int kItems = 40;
        const fs::path package = home.path() / "out" / "pack.csv";
        ASSERT_NO_FATAL_FAILURE(CopyBeforeTheChange(home, kItems, package));
        auto after = DirectMarket(11);
        after->State().latencyMs = 150;  // slow enough to kill it part-way
        ASSERT_TRUE(after->Start());
        ASSERT_TRUE(after->WriteEndpointsFile(home.str()));
        testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", after->CaFile());
        const fs::path updated = home.path() / "updated.csv";
        const std::string journal = tallowin::JournalPathFor(updated.string());
        // Number of journal entries so far, or 0 while the journal cannot be read.
        const auto journalled = [&journal] {
            tallowin::RecoveredRun run;
            return tallowin::ReadJournal(journal, run, nullptr) ? run.entries.size() : 0u;
        };
        {
            collect_testing::CollectProcess process({"--recheck", package.string(), "--report",
                                                     (home.path() / "first.csv").string(), "--out", updated.string()},
                                                    home.path() / "first.txt");
            // Polls every 10 ms for at most 60 s until the journal holds two entries, then kills
            // the process with SIGKILL, which it cannot catch.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (journalled() < 2 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(process.Pid(), SIGKILL);
            ASSERT_EQ(process.Wait().signal, SIGKILL);
        }
        tallowin::RecoveredRun recovered;
        ASSERT_TRUE(tallowin::ReadJournal(journal, recovered, nullptr));
        ASSERT_GE(recovered.entries.size(), 2u);
        // The journal records that it belongs to a re-check, and the resume below goes by that.
        EXPECT_EQ(recovered.origin.kind, tallowin::JournalKind::Recheck);
        // Per-item request counts and totals are taken before the resume, from the market's own
        // record of which items changed.
        std::map<std::string, long> requestsBefore;
        int changedTotal = 0;
        int unchangedTotal = 0;
        for (const tallowin::ItemRow& row : run_testing::Rows(kItems)) {
            requestsBefore[row.id] = after->State().ItemRequests(row.id);
            changedTotal += Changed(after->State().ChangeOf(row.id)) ? 1 : 0;
            unchangedTotal += after->State().ChangeOf(row.id) == market::ItemChange::None ? 1 : 0;
        }
        // Every journalled item is shown below to be a changed one, so fewer entries than changed
        // items means the kill came before the end. The update package is not yet written.
        ASSERT_LT(static_cast<int>(recovered.entries.size()), changedTotal) << "killed part-way";
        ASSERT_FALSE(fs::exists(updated));

        // Moving the package away leaves only the journal to resume from.
        if (!c.packageKept)
            fs::rename(package, home.path() / "moved.csv");
        after->State().latencyMs = 0;
        const fs::path report = home.path() / "changes.csv";
        const collect_testing::Outcome resumed =
            RunCollect({"--out", updated.string(), "--resume", "--report", report.string()}, home.path() / "again.txt");
        EXPECT_EQ(resumed.exitCode, c.exitCode) << resumed.output;
        // The journal is removed after the resume in both cases.
        EXPECT_FALSE(fs::exists(journal));

        tallowin::PackageFile file;
        std::string error;
        ASSERT_TRUE(tallowin::ReadPackageFile(updated.string(), file, &error)) << error;
        std::set<std::string> written;
        for (const std::string& line : file.records) {
            std::vector<std::string> fields;
            ASSERT_TRUE(tallowin::SplitRecord(line, fields));
            ASSERT_EQ(static_cast<int>(fields.size()), tallowin::ColumnCount(file.layout));
            // Every written record is a changed item, and none is written twice.
            const std::string number = tallowin::RecordData(fields, file.layout).num_id;
            EXPECT_TRUE(Changed(after->State().ChangeOf(number))) << number << " is no changed item";
            EXPECT_TRUE(written.insert(number).second) << number << " twice";
        }
        // Items in the journal are written from it and are not fetched again.
        for (const tallowin::JournalEntry& entry : recovered.entries) {
            EXPECT_EQ(written.count(entry.itemNumber), 1u) << entry.itemNumber;
            EXPECT_EQ(after->State().ItemRequests(entry.itemNumber), requestsBefore[entry.itemNumber])
                << entry.itemNumber << " was fetched again";
        }
        if (c.packageKept) {
            EXPECT_EQ(static_cast<int>(written.size()), changedTotal);
            EXPECT_NE(resumed.output.find("从恢复文件继续检查已采集宝贝"), std::string::npos) << resumed.output;
            EXPECT_NE(resumed.output.find("检查完成：共 40 个宝贝"), std::string::npos) << resumed.output;
            // The end of the run counts what a re-check finds, not copies.
            const std::string ended = " 个宝贝 检查完成！有变化： " + std::to_string(changedTotal) + " 没有变化：" +
                                      std::to_string(unchangedTotal) + " 其他（下架、拦截、失败或没有检查）：" +
                                      std::to_string(kItems - changedTotal - unchangedTotal) + " 正在写文件...";
            // The end line counts changed, unchanged and the rest, and the three sum to the 40
            // items. For example, 12 changed and 20 unchanged would leave 8 others.
            EXPECT_NE(resumed.output.find(ended), std::string::npos) << resumed.output;
            // No copy-run summary appears.
            EXPECT_EQ(resumed.output.find("下载完成！成功"), std::string::npos) << resumed.output;
            const strict_csv::Table table = strict_csv::Parse(testing_support::ReadFileBytes(report));
            ASSERT_TRUE(table.error.empty()) << table.error;
            ASSERT_EQ(table.lines.size(), static_cast<std::size_t>(kItems + 1));
            for (std::size_t i = 1; i < table.lines.size(); ++i)
                EXPECT_EQ(table.lines[i][2], ExpectedKinds(after->State().ChangeOf(table.lines[i][0])))
                    << table.lines[i][0];
        } else {
            // Without the package only the journalled changes are written, the output says the run
            // cannot go on, and no item is requested again.
            EXPECT_EQ(written.size(), recovered.entries.size());
            EXPECT_NE(resumed.output.find("不能继续"), std::string::npos) << resumed.output;
            for (const auto& [item, before] : requestsBefore)
                EXPECT_EQ(after->State().ItemRequests(item), before) << item << " was fetched";
        }
    }
}

// Checks that failed are no changes: the report says failed and why, with no new values, the update package holds no
// record of them, and the exit code and the summary say that checks failed.
TEST(TallowinCollectRecheck, FailedChecksSetTheExitCodeAndGiveNoUpdateRecord) {
    testing_support::TempRunDir home;
    constexpr int kItems = 6;
    const fs::path package = home.path() / "out" / "pack.csv";
    ASSERT_NO_FATAL_FAILURE(CopyBeforeTheChange(home, kItems, package));
    // The market is unchanged, so every item that is not faulted is expected to be unchanged.
    auto after = DirectMarket(0);
    ASSERT_TRUE(after->Start());
    ASSERT_TRUE(after->WriteEndpointsFile(home.str()));
    testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", after->CaFile());
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(kItems);
    std::map<std::string, std::string> expected;
    for (const tallowin::ItemRow& row : rows)
        expected[row.id] = "unchanged";
    // The first three items get faults: an error page and garbage count as failed checks, and not
    // found counts as gone.
    const std::pair<market::Fault, std::string> faults[] = {
        {market::Fault::ErrorPage, "failed"}, {market::Fault::Garbage, "failed"}, {market::Fault::NotFound, "gone"}};
    for (std::size_t i = 0; i < std::size(faults); ++i) {
        after->State().SetFault(rows[i].id, faults[i].first);
        expected[rows[i].id] = faults[i].second;
    }
    // The first non-Tmall item from index 3 onward has its sib: resource reset, a fourth way for a
    // check to fail. The search starts at 3 to keep clear of the items already faulted.
    const auto taobao = std::find_if(rows.begin() + 3, rows.end(),
                                     [](const tallowin::ItemRow& row) { return !market::MarketItemIsTmall(row.id); });
    ASSERT_NE(taobao, rows.end());
    after->State().SetFault("sib:" + taobao->id, market::Fault::Reset);
    expected[taobao->id] = "failed";

    const fs::path report = home.path() / "changes.csv";
    const fs::path updated = home.path() / "updated.csv";
    const collect_testing::Outcome check =
        RunCollect({"--recheck", package.string(), "--report", report.string(), "--out", updated.string(), "--quiet"},
                   home.path() / "check.txt");
    // Three failed checks (error page, garbage and sib reset) give exit code 6, and the gone item
    // is counted apart.
    EXPECT_EQ(check.exitCode, 6) << check.output;
    EXPECT_NE(check.output.find("检查失败 3"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("宝贝已下架 1"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("tallowin-collect: 3 个宝贝检查失败"), std::string::npos) << check.output;

    const strict_csv::Table table = strict_csv::Parse(testing_support::ReadFileBytes(report));
    ASSERT_TRUE(table.error.empty()) << table.error;
    ASSERT_EQ(table.lines.size(), static_cast<std::size_t>(kItems + 1));
    for (std::size_t i = 1; i < table.lines.size(); ++i) {
        const std::vector<std::string>& line = table.lines[i];
        EXPECT_EQ(line[2], expected[line[0]]) << line[0] << " " << line[9];
        // A failed line leaves the new price and stock fields, 4 and 6, empty and gives the reason
        // in the detail.
        if (line[2] == "failed") {
            EXPECT_TRUE(line[4].empty() && line[6].empty()) << "no new price or stock for " << line[0];
            EXPECT_FALSE(line[9].empty()) << "the detail says why";
        }
    }
    tallowin::PackageFile file;
    std::string error;
    ASSERT_TRUE(tallowin::ReadPackageFile(updated.string(), file, &error)) << error;
    // No item changed, so the update package is written with no records.
    EXPECT_TRUE(file.records.empty());
}

// A package edited before its re-check: one row's item number as a spreadsheet program shows it, another row with
// a column too many. Neither row is fetched; both are named with their rows in the log, the summary and the report,
// and the exit code says that checks failed. The other items are checked.
TEST(TallowinCollectRecheck, NamesThePackageRowsItCannotTrustAndChecksTheOthers) {
    testing_support::TempRunDir home;
    constexpr int kItems = 4;
    const fs::path package = home.path() / "out" / "pack.csv";
    ASSERT_NO_FATAL_FAILURE(CopyBeforeTheChange(home, kItems, package));
    tallowin::PackageFile file;
    std::string error;
    ASSERT_TRUE(tallowin::ReadPackageFile(package.string(), file, &error)) << error;
    ASSERT_EQ(file.records.size(), static_cast<std::size_t>(kItems));
    // Index of the item-number column in this layout.
    const auto number = static_cast<std::size_t>(tallowin::FieldColumn(file.layout, &tallowin::ItemData::num_id));
    std::string text = tallowin::PackageHeader(file.layout);
    std::set<std::string> damaged;
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        std::vector<std::string> fields;
        ASSERT_TRUE(tallowin::SplitRecord(file.records[i], fields));
        // The first two records are damaged. The first's item number is replaced by the form a
        // spreadsheet gives a large number, and the second gets one field more than the layout
        // has.
        if (i < 2)
            damaged.insert(fields[number]);
        if (i == 0)
            fields[number] = "6.10000E+11";
        if (i == 1)
            fields.emplace_back("x");
        text += tallowin::PackageFileRecord(fields, file.layout);
    }
    // The rebuilt text is written back over the package as GBK.
    ASSERT_TRUE(testing_support::WriteFileBytes(package, tallowin::Utf8ToGbk(text)));
    // recordRows gives the file row of each record, and the messages name those rows.
    const std::string first = std::to_string(file.recordRows[0]);
    const std::string second = std::to_string(file.recordRows[1]);

    auto after = DirectMarket(0);
    ASSERT_TRUE(after->Start());
    ASSERT_TRUE(after->WriteEndpointsFile(home.str()));
    testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", after->CaFile());
    const fs::path report = home.path() / "changes.csv";
    const collect_testing::Outcome check = RunCollect({"--recheck", package.string(), "--report", report.string(),
                                                       "--out", (home.path() / "updated.csv").string(), "--quiet"},
                                                      home.path() / "check.txt");
    EXPECT_EQ(check.exitCode, 6) << check.output;
    // The log and the summary must name both rows: the first by its scientific-notation number and
    // the second by its column count, the layout's columns plus one.
    for (const std::string& words :
         {"数据包第 " + first + " 行：宝贝编号 6.10000E+11 被表格软件写成了科学计数法",
          "数据包第 " + second + " 行：有 " + std::to_string(tallowin::ColumnCount(file.layout) + 1) + " 列",
          std::string("检查失败 2"), "第 " + first + "、" + second + " 行读不出"})
        EXPECT_NE(check.output.find(words), std::string::npos) << words << "\n" << check.output;

    const strict_csv::Table table = strict_csv::Parse(testing_support::ReadFileBytes(report));
    ASSERT_TRUE(table.error.empty()) << table.error;
    ASSERT_EQ(table.lines.size(), static_cast<std::size_t>(kItems + 1));
    int unchanged = 0;
    for (std::size_t i = 1; i < table.lines.size(); ++i) {
        const std::vector<std::string>& line = table.lines[i];
        // Failed lines come from the damaged rows and never carry a damaged item's number, and
        // their detail names one of the two rows.
        if (line[2] == "failed") {
            EXPECT_EQ(damaged.count(line[0]), 0u) << "a damaged row is never matched to an item: " << line[0];
            EXPECT_TRUE(line[9].find("数据包第 " + first + " 行") != std::string::npos ||
                        line[9].find("数据包第 " + second + " 行") != std::string::npos)
                << line[9];
        } else {
            EXPECT_EQ(line[2], "unchanged") << line[0] << " " << line[9];
            EXPECT_EQ(damaged.count(line[0]), 0u) << line[0];
            ++unchanged;
        }
    }
    // The two intact items are checked and found unchanged.
    EXPECT_EQ(unchanged, kItems - 2);
}

// A package of two items as the program writes one, made without a run.
void WriteSmallPackage(const fs::path& path) {
    // Builds two records with title, numbers, price and stock filled in and the rest left at
    // ItemData's defaults, then writes the package bytes to path.
    std::string body;
    for (const char* number : {"610000000001", "610000000002"}) {
        tallowin::ItemData data;
        data.title = "宝贝";
        data.num_id = number;
        data.outer_id = number;
        data.price = "10.00";
        data.num = "5";
        tallowin::AppendRecordToBody(body, tallowin::AssembleRecord(data, 5, "127.0.0.1"));
    }
    ASSERT_TRUE(testing_support::WriteFileBytes(path, tallowin::PackageBytes(body, 5)));
}

// Arguments that name one file twice, or an output that cannot be made, are refused in one line before anything is
// fetched or written; a missing report folder is made before the work, as a missing package folder is.
TEST(TallowinCollect, ArgumentsAreCheckedBeforeTheWork) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // "{home}" stands for the run directory
        const char* said;                    // in the one line; "" for a run that goes ahead
    };
    // Each case gives command-line arguments and the text expected at the start of the one output
    // line, or an empty text for a run that goes ahead.
    const Case cases[] = {
        {"report folder that cannot be made",
         {"--recheck", "{home}/pack.csv", "--report", "{home}/blocker/changes.csv"},
         "--report 的文件夹"},
        {"update package is the package checked",
         {"--recheck", "{home}/pack.csv", "--report", "{home}/changes.csv", "--out", "{home}/pack.csv"},
         "--out 与 --recheck 是同一个文件"},
        {"library is the report of a re-check",
         {"--recheck", "{home}/pack.csv", "--report", "{home}/changes.csv", "--library", "{home}/changes.csv"},
         "--library 与 --report 是同一个文件"},
        {"library is the update package",
         {"--recheck", "{home}/pack.csv", "--report", "{home}/changes.csv", "--out", "{home}/u.csv", "--library",
          "{home}/u.csv"},
         "--library 与 --out 是同一个文件"},
        {"library is the package of a run",
         {"--list", "{home}/list.txt", "--out", "{home}/run.csv", "--library", "{home}/run.csv"},
         "--library 与 --out 是同一个文件"},
        {"library is the report of a run",
         {"--list", "{home}/list.txt", "--out", "{home}/run.csv", "--report", "{home}/r.csv", "--library",
          "{home}/r.csv"},
         "--library 与 --report 是同一个文件"},
        {"library is the list",
         {"--list", "{home}/list.txt", "--out", "{home}/run.csv", "--library", "{home}/list.txt"},
         "--library 与 --list 是同一个文件"},
        {"missing report folder is made",
         {"--recheck", "{home}/pack.csv", "--report", "{home}/new/deeper/changes.csv", "--quiet"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        collect_testing::CliFixture f;
        ASSERT_TRUE(f.started);
        const std::string home = f.home.str();
        ASSERT_NO_FATAL_FAILURE(WriteSmallPackage(f.Path("pack.csv")));
        f.List(run_testing::Rows(2));
        // A file named blocker makes any folder under that name impossible to create.
        ASSERT_TRUE(testing_support::WriteFileBytes(f.Path("blocker"), "a file, not a folder"));
        const std::string packageBytes = testing_support::ReadFileBytes(f.Path("pack.csv"));
        const std::string listBytes = testing_support::ReadFileBytes(f.Path("list.txt"));
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(tallowin::ReplaceAll(argument, "{home}", home));
        const collect_testing::Outcome outcome = RunCollect(arguments, f.Path("output.txt"));
        // The one case that runs through must exit 0 and create the missing report folders.
        if (std::string(c.said).empty()) {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
            EXPECT_TRUE(fs::is_regular_file(f.Path("new/deeper/changes.csv")));
            continue;
        }
        EXPECT_EQ(outcome.exitCode, collect_testing::kExitBadArguments) << outcome.output;
        // The output begins with the program's name and the expected text, and holds exactly one
        // newline.
        EXPECT_EQ(outcome.output.rfind(std::string("tallowin-collect: ") + c.said, 0), 0u) << outcome.output;
        EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
        // Nothing was requested, the package and the list are untouched, and no output package
        // appeared.
        EXPECT_EQ(f.Requests(), 0) << "nothing was requested";
        EXPECT_EQ(testing_support::ReadFileBytes(f.Path("pack.csv")), packageBytes);
        EXPECT_EQ(testing_support::ReadFileBytes(f.Path("list.txt")), listBytes);
        EXPECT_FALSE(fs::exists(f.Path("run.csv")));
        EXPECT_FALSE(fs::exists(f.Path("u.csv")));
    }
}

// Channels that cannot be had end a re-check as they end a copy run: exit 1, nothing written, and the one line says
// why, as the window's start-up does.
TEST(TallowinCollectRecheck, AFailedChannelFetchSaysWhyAsACopyRunDoes) {
    struct Case {
        const char* name;
        bool endpointsFile;
        const char* reason;  // "{endpoints}" stands for the endpoints file's path
    };
    // A market offering one channel, and a home without an endpoints file; each case runs once as
    // a re-check and once as a copy run.
    const Case cases[] = {
        {"one channel", true, "可用的频道少于两个"},
        {"no endpoints file", false, "没有找到 {endpoints}；endpoints.ini 没有设置 MakerServiceBase"},
    };
    for (const Case& c : cases) {
        for (const bool recheck : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (recheck ? ", re-check" : ", copy run"));
            testing_support::TempRunDir home;
            market::MarketOptions options;
            // The market answers with only one channel, fewer than the two the reason text asks
            // for.
            options.channelAnswer = market::EncodeChannelAnswer({market::MarketChannels()[1]});
            market::SampleMarket market(options);
            ASSERT_TRUE(market.Start());
            if (c.endpointsFile) {
                ASSERT_TRUE(market.WriteEndpointsFile(home.str()));
            }
            testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", market.CaFile());
            ASSERT_NO_FATAL_FAILURE(WriteSmallPackage(home.path() / "pack.csv"));
            const fs::path list = home.path() / "list.txt";
            ASSERT_TRUE(tallowin::WriteListFile(list.string(), run_testing::Rows(2)));
            const fs::path written = home.path() / (recheck ? "changes.csv" : "run.csv");
            const std::vector<std::string> arguments =
                recheck ? std::vector<std::string>{"--recheck", (home.path() / "pack.csv").string(), "--report",
                                                   written.string(), "--quiet"}
                        : std::vector<std::string>{"--list", list.string(), "--out", written.string(), "--quiet"};
            const collect_testing::Outcome outcome = RunCollect(arguments, home.path() / "output.txt");
            EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
            // The one line is the start-up failure text followed by the case's reason, with the
            // endpoints path filled in.
            const std::string line =
                "tallowin-collect: 预定信息 加载失败，请重新启动-- " +
                tallowin::ReplaceAll(c.reason, "{endpoints}", tallowin::EndpointsFilePath(home.str())) + "\n";
            EXPECT_NE(outcome.output.find(line), std::string::npos) << line << outcome.output;
            // Neither the report nor the run package is written.
            EXPECT_FALSE(fs::exists(written));
        }
    }
}

TEST(TallowinCollectRecheck, RefusesAPackageThatCannotBeRead) {
    testing_support::TempRunDir home;
    const fs::path bad = home.path() / "bad.csv";
    // A file that is not a package.
    testing_support::WriteFileBytes(bad, "not a package\r\n");
    const collect_testing::Outcome outcome =
        RunCollect({"--recheck", bad.string(), "--report", (home.path() / "r.csv").string()}, home.path() / "out.txt");
    // A package that cannot be read is refused as bad arguments.
    EXPECT_EQ(outcome.exitCode, collect_testing::kExitBadArguments) << outcome.output;
    // --report is required, and a list does not go with --recheck.
    EXPECT_EQ(RunCollect({"--recheck", bad.string()}, home.path() / "out2.txt").exitCode,
              collect_testing::kExitBadArguments);
}

}  // namespace
