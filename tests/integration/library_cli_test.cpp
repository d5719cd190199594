// tallowin-collect and the library of copied items: every written item recorded, copied items skipped, a damaged
// library that costs the run nothing, and a killed run whose journal and library agree once it is resumed.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collect_process.h"
#include "library/copied_library.h"
#include "run/run_journal.h"
#include "run_harness.h"
#include "strict_csv.h"

namespace {

namespace fs = std::filesystem;
using collect_testing::CollectProcess;
using collect_testing::Outcome;
using collect_testing::RunCollect;
using tallowin::CopiedLibrary;

using Fixture = collect_testing::CliFixture;

// Exit code a run ends with when --skip-copied finds every listed item already in the library; the
// third run below expects it and also checks that no package file appears.
constexpr int kExitAllCopied = 3;  // nothing to collect

// The item numbers of a written package (layout 5: "数字ID" is column 36).
std::set<std::string> ItemsOfPackage(const fs::path& csv) {
    const strict_csv::Table table = strict_csv::Parse(tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv)));
    EXPECT_TRUE(table.error.empty()) << table.error;
    std::set<std::string> items;
    for (std::size_t line = 3; line < table.lines.size(); ++line)
        items.insert(table.lines[line].at(36));
    return items;
}

// Only items whose recorded packagePath equals csv are collected. Items the library holds for
// other packages therefore drop out, which lets each run's package be checked against its own
// share of one shared library.
std::set<std::string> ItemsOfLibrary(const std::string& libraryPath, const std::string& csv) {
    const auto library = CopiedLibrary::Open(libraryPath, nullptr);
    EXPECT_TRUE(library->Available()) << library->Problem();
    std::set<std::string> items;
    for (const tallowin::LibraryItem& item : library->Items({.packagePath = csv}))
        items.insert(item.itemNumber);
    return items;
}

// Both helpers return sets, so the EXPECT_EQ comparisons ignore order and repeated numbers.
std::set<std::string> NumbersOfRows(const std::vector<tallowin::ItemRow>& rows) {
    std::set<std::string> numbers;
    for (const tallowin::ItemRow& row : rows)
        numbers.insert(row.id);
    return numbers;
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa". It is used to require the unusable-library warning exactly once.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Three runs share the default library under the fixture's home: all twelve rows are written and
// recorded, then twelve of sixteen are skipped, then all sixteen are skipped.
TEST(LibraryCli, RecordsEveryWrittenItemAndSkipsThemNextTime) {
    Fixture f;
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(12);
    const std::string libraryPath = CopiedLibrary::DefaultPath(f.home.str());
    const fs::path first = f.Path("first.csv");
    const Outcome copied = RunCollect({"--list", f.List(rows), "--out", first.string(), "--quiet"}, f.Path("a.txt"));
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    EXPECT_EQ(ItemsOfPackage(first), NumbersOfRows(rows));
    EXPECT_EQ(ItemsOfLibrary(libraryPath, first.string()), NumbersOfRows(rows));
    {
        // The item pages name their seller; the open platform's answers name none.
        const auto library = CopiedLibrary::Open(libraryPath, nullptr);
        int withShop = 0;
        for (const tallowin::ItemRow& row : rows) {
            // ASSERT stops the whole test at the first row the library has no copy of, before its
            // fields are read.
            const auto item = library->LastCopy(row.id);
            ASSERT_TRUE(item) << row.id;
            EXPECT_FALSE(item->title.empty()) << row.id;
            EXPECT_FALSE(item->price.empty()) << row.id;
            EXPECT_FALSE(item->category.empty()) << row.id;
            EXPECT_EQ(item->address, row.address);
            EXPECT_TRUE(item->shop.empty() || item->shop == "2200001") << item->shop;
            withShop += item->shop.empty() ? 0 : 1;
            EXPECT_FALSE(item->mainPicture.empty()) << row.id;
            EXPECT_EQ(item->packagePath, first.string());
            EXPECT_GT(item->copiedAt, 0);
        }
        EXPECT_GT(withShop, 0);
    }

    // The same rows and four new ones: only the new ones are fetched.
    std::vector<tallowin::ItemRow> more = rows;
    // The skip message expects 16 items with 12 already copied, so these four must not repeat any
    // of the first twelve numbers.
    const std::vector<tallowin::ItemRow> fresh = run_testing::Rows(4, 620000000000LL);
    more.insert(more.end(), fresh.begin(), fresh.end());
    const fs::path second = f.Path("second.csv");
    const long requestsBefore = f.server->State().ItemRequests(rows[0].id);
    const Outcome skipped = RunCollect(
        {"--list", f.List(more, "more.txt"), "--out", second.string(), "--skip-copied", "--quiet"}, f.Path("b.txt"));
    ASSERT_EQ(skipped.exitCode, 0) << skipped.output;
    EXPECT_NE(skipped.output.find("16 个宝贝中有 12 个已在已采集宝贝库中，本次不采集"), std::string::npos)
        << skipped.output;
    EXPECT_EQ(ItemsOfPackage(second), NumbersOfRows(fresh));
    EXPECT_EQ(f.server->State().ItemRequests(rows[0].id), requestsBefore);

    // Nothing left: nothing is fetched or written.
    const fs::path third = f.Path("third.csv");
    // --library names the same default path explicitly. By now the first run has recorded 12 items
    // and the second run 4, so all 16 are skipped and the run ends with kExitAllCopied without
    // writing third.csv.
    const Outcome none = RunCollect({"--list", f.List(more, "more.txt"), "--out", third.string(), "--skip-copied",
                                     "--library", libraryPath, "--quiet"},
                                    f.Path("c.txt"));
    EXPECT_EQ(none.exitCode, kExitAllCopied) << none.output;
    EXPECT_FALSE(fs::exists(third));
}

TEST(LibraryCli, DamagedOrUnusableLibraryCostsTheRunNothing) {
    struct Case {
        const char* name;
        std::string bytes;  // the file at the library's path; a folder when empty
    };
    // 8192 bytes of one repeated byte are not a usable library, and the empty-bytes case puts a
    // directory at the library's path instead.
    const Case cases[] = {
        {"garbage", std::string(8192, '\x5a')},
        {"a folder in its place", ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.started);
        const std::vector<tallowin::ItemRow> rows = run_testing::Rows(5);
        const fs::path libraryPath = f.Path("broken.db");
        if (c.bytes.empty())
            fs::create_directories(libraryPath);
        else
            ASSERT_TRUE(testing_support::WriteFileBytes(libraryPath, c.bytes));
        const fs::path csv = f.Path("pack.csv");
        const Outcome run = RunCollect({"--list", f.List(rows), "--out", csv.string(), "--library",
                                        libraryPath.string(), "--skip-copied", "--quiet"},
                                       f.Path("out.txt"));
        // Either way the run must succeed and write all five items, warn exactly once, and for the
        // garbage case leave the file byte for byte as it was, neither repaired nor replaced.
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
        EXPECT_EQ(ItemsOfPackage(csv), NumbersOfRows(rows)) << c.name;
        EXPECT_EQ(Occurrences(run.output, "已采集宝贝库无法使用"), 1u) << c.name << "\n" << run.output;
        if (!c.bytes.empty()) {
            EXPECT_EQ(testing_support::ReadFileBytes(libraryPath), c.bytes) << c.name << ": left as it was";
        }
    }
}

TEST(LibraryCli, KilledRunAndLibraryAgreeOnceResumed) {
    Fixture f(40);
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(30);
    const std::string libraryPath = CopiedLibrary::DefaultPath(f.home.str());
    const fs::path csv = f.Path("pack.csv");
    const std::string journal = tallowin::JournalPathFor(csv.string());
    // The journal is re-read on every call. A journal that does not exist yet or cannot be read
    // gives an empty set, so the wait below simply keeps polling.
    const auto journalled = [&journal] {
        tallowin::RecoveredRun run;
        std::set<std::string> items;
        if (tallowin::ReadJournal(journal, run, nullptr)) {
            for (const tallowin::JournalEntry& entry : run.entries)
                items.insert(entry.itemNumber);
        }
        return items;
    };
    {
        CollectProcess process({"--list", f.List(rows), "--out", csv.string(), "--quiet"}, f.Path("first.txt"));
        // The process is killed once at least five entries are journalled, mid-run, and the test
        // checks that the signal really ended it.
        ASSERT_TRUE(testing_support::WaitUntil([&] { return journalled().size() >= 5; }));
        kill(process.Pid(), SIGKILL);
        ASSERT_EQ(process.Wait().signal, SIGKILL);
    }
    const std::set<std::string> inJournal = journalled();
    // At least one of the 30 rows must be missing from the journal, otherwise the kill came after
    // the run had finished and nothing about resuming would be tested.
    ASSERT_LT(inJournal.size(), rows.size());
    // The library never holds an item its journal lacks; it may lack the last ones the kill caught on their way.
    for (const std::string& item : ItemsOfLibrary(libraryPath, csv.string()))
        EXPECT_EQ(inJournal.count(item), 1u) << item;

    f.server->State().latencyMs = 0;
    // No --list is given: the resumed run has only the journal beside pack.csv to go on.
    const Outcome resumed = RunCollect({"--out", csv.string(), "--resume", "--quiet"}, f.Path("resumed.txt"));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.output;
    // After resuming, the package and its share of the library must both hold all 30 rows,
    // including any the kill caught between journal and library.
    EXPECT_EQ(ItemsOfPackage(csv), NumbersOfRows(rows));
    EXPECT_EQ(ItemsOfLibrary(libraryPath, csv.string()), NumbersOfRows(rows));
}

// The library never claims what no package holds: a run whose package was not written (the write failed; killed,
// and its journal deleted as the program's hint allows) records none of its items, and a run that skips copied items
// afterwards skips none of them.
TEST(LibraryCli, ItemsOfAPackageNotWrittenAreNeitherRecordedNorSkipped) {
    // Two ways a run can end without a package: its write fails, or it is killed and its journal
    // deleted. Both must leave the library empty for that package.
    enum class End { WriteFailed, KilledAndJournalDeleted };
    for (const End end : {End::WriteFailed, End::KilledAndJournalDeleted}) {
        SCOPED_TRACE(end == End::WriteFailed ? "write failed" : "killed, journal deleted");
        Fixture f(200);
        ASSERT_TRUE(f.started);
        const std::vector<tallowin::ItemRow> rows = run_testing::Rows(6);
        const std::string libraryPath = CopiedLibrary::DefaultPath(f.home.str());
        const fs::path csv = f.Path("pack.csv");
        const std::string journal = tallowin::JournalPathFor(csv.string());
        {
            CollectProcess process({"--list", f.List(rows), "--out", csv.string(), "--quiet"}, f.Path("first.txt"));
            if (end == End::WriteFailed) {
                // Once the run has begun, a folder takes the package's name: the write must fail.
                ASSERT_TRUE(testing_support::WaitUntil([&] { return fs::is_directory(f.Path("pack")); }));
                fs::create_directory(csv);
                f.server->State().latencyMs = 0;
                const Outcome outcome = process.Wait();
                EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
                EXPECT_NE(outcome.output.find(" 数据包写入失败："), std::string::npos) << outcome.output;
                fs::remove(csv);
            } else {
                // The kill waits for three journal entries, so some items were fetched and
                // journalled before the process died.
                ASSERT_TRUE(testing_support::WaitUntil([&] {
                    tallowin::RecoveredRun run;
                    return tallowin::ReadJournal(journal, run, nullptr) && run.entries.size() >= 3;
                }));
                kill(process.Pid(), SIGKILL);
                ASSERT_EQ(process.Wait().signal, SIGKILL);
            }
        }
        // Neither ending may have recorded any item for pack.csv. The journal is removed next,
        // which makes the following run start fresh instead of resuming.
        EXPECT_TRUE(ItemsOfLibrary(libraryPath, csv.string()).empty());
        fs::remove(journal);

        f.server->State().latencyMs = 0;
        const Outcome again = RunCollect({"--list", f.List(rows), "--out", csv.string(), "--skip-copied", "--quiet"},
                                         f.Path("again.txt"));
        ASSERT_EQ(again.exitCode, 0) << again.output;
        // With nothing recorded, the skipping run reports 0 of 6 copied, fetches all six, and
        // records them against the newly written package.
        EXPECT_NE(again.output.find("6 个宝贝中有 0 个已在已采集宝贝库中"), std::string::npos) << again.output;
        EXPECT_EQ(ItemsOfPackage(csv), NumbersOfRows(rows));
        EXPECT_EQ(ItemsOfLibrary(libraryPath, csv.string()), NumbersOfRows(rows));
    }
}

}  // namespace
