// A run through tallowin-collect against a market that answers one item request in ten with a fault: time-outs,
// resets, truncated, garbage, not-found, oversized and mis-encoded answers. Nothing may be lost, doubled or
// written broken.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "collect_process.h"
#include "listing/list_file.h"
#include "package/record_layout.h"
#include "run_harness.h"
#include "settings/options_file.h"
#include "strict_csv.h"

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 300;
constexpr std::uint32_t kSeed = 20261213;
constexpr std::size_t kBodyLimit = 1024 * 1024;

struct StrictCase {
    const char* text;
    std::size_t lines;  // when well formed
    bool good;
};

TEST(StrictCsv, AcceptsOnlyWellFormedText) {
    const StrictCase cases[] = {
        {"a,\"b\",c\r\n", 1, true},
        {"\"x\"\"y\",\"line\r\nbreak\"\r\n1,2\r\n", 2, true},
        {",,\r\n", 1, true},
        {"a,b", 0, false},                 // no line break at the end
        {"a,\"b\r\n", 0, false},           // never closed
        {"a,\"b\"c\r\n", 0, false},        // text after the closing quote
        {"a,b\"c\r\n", 0, false},          // a quote in a plain field
        {"\"14\"\" TV\"x\r\n", 0, false},  // a quote not doubled
        {"a\nb\r\n", 0, false},            // a bare line feed
    };
    for (const StrictCase& c : cases) {
        const strict_csv::Table table = strict_csv::Parse(c.text);
        EXPECT_EQ(table.error.empty(), c.good) << c.text << " " << table.error;
        if (c.good) {
            EXPECT_EQ(table.lines.size(), c.lines) << c.text;
        }
    }
    EXPECT_EQ(strict_csv::Parse("\"x\"\"y\",2\r\n").lines[0][0], "x\"y");
}

class FaultInjectedRun : public testing::TestWithParam<int> {};

TEST_P(FaultInjectedRun, WritesEveryGoodItemOnceAndListsEveryOther) {
    const int layout = GetParam();
    const int columns = tallowin::ColumnCount(layout);
    const std::size_t titleColumn = 0;
    const std::size_t numberColumn = layout == 4 ? 44 : 36;  // num_id

    testing_support::TempRunDir home;
    market::MarketOptions options;
    options.faultPercent = 10;
    options.faultSeed = kSeed;
    options.oversizeBytes = 2 * kBodyLimit;
    market::SampleMarket server(options);
    ASSERT_TRUE(server.Start());
    const testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", server.CaFile());
    server.State().timeoutSeconds = 2;
    ASSERT_TRUE(server.WriteEndpointsFile(home.str()));
    {
        std::ofstream limits(home.path() / "options" / "endpoints.ini", std::ios::binary | std::ios::app);
        limits << "[limits]\r\nMaxBodyBytes=" << kBodyLimit << "\r\n";
    }
    tallowin::OptionSnapshot saved;
    saved.type = layout;
    ASSERT_TRUE(tallowin::SaveOptions(tallowin::OptionsFilePath(home.str()), saved).saved);

    // Which items meet which fault is fixed by the seed; every kind must be among them.
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(kItems, 620000000000LL);
    std::map<std::string, market::Fault> faultOf;
    std::map<market::Fault, int> kinds;
    for (const tallowin::ItemRow& row : rows) {
        faultOf[row.id] = server.State().ItemFault(row.id);
        ++kinds[faultOf[row.id]];
    }
    for (const market::Fault kind : market::kInjectedFaults)
        EXPECT_GE(kinds[kind], 1) << "fault kind " << static_cast<int>(kind) << " never injected";
    const int good = kinds[market::Fault::None];
    EXPECT_GT(good, kItems * 8 / 10);
    EXPECT_LT(good, kItems * 95 / 100);

    const fs::path list = home.path() / "list.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), rows));
    const fs::path csv = home.path() / "out" / "pack.csv";
    const fs::path failedList = home.path() / "failed.txt";
    const collect_testing::Outcome outcome = collect_testing::RunCollect(
        {"--list", list.string(), "--out", csv.string(), "--failed", failedList.string()}, home.path() / "log.txt");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output.substr(outcome.output.size() > 4000 ? outcome.output.size() - 4000
                                                                                         : 0);

    // The package as a strict importer reads it: every line with the layout's column count.
    const strict_csv::Table table = strict_csv::Parse(tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv)));
    ASSERT_TRUE(table.error.empty()) << table.error;
    const std::size_t headerLines = layout == 4 ? 1 : 3;
    ASSERT_GE(table.lines.size(), headerLines);
    for (std::size_t line = 0; line < table.lines.size(); ++line) {
        // The 5.x layout's first line is "version 1.00" and 47 commas.
        const std::size_t expected = layout == 5 && line == 0 ? 48 : static_cast<std::size_t>(columns);
        ASSERT_EQ(table.lines[line].size(), expected) << "line " << line + 1;
    }

    std::map<std::string, std::string> titleOf;
    for (std::size_t line = headerLines; line < table.lines.size(); ++line) {
        const std::vector<std::string>& record = table.lines[line];
        EXPECT_TRUE(titleOf.emplace(record[numberColumn], record[titleColumn]).second)
            << record[numberColumn] << " written twice";
    }
    std::set<std::string> failed;
    for (const tallowin::ItemRow& row : [&] {
             std::vector<tallowin::ItemRow> left;
             EXPECT_TRUE(tallowin::ReadListFile(failedList.string(), left));
             return left;
         }()) {
        EXPECT_TRUE(failed.insert(row.id).second) << row.id << " listed twice";
    }

    for (const tallowin::ItemRow& row : rows) {
        const market::Fault fault = faultOf[row.id];
        const bool written = titleOf.count(row.id) > 0;
        EXPECT_NE(written, failed.count(row.id) > 0) << row.id << ": in exactly one of the package and the list";
        if (fault == market::Fault::None) {
            EXPECT_TRUE(written) << row.id << " answered well";
            if (written) {
                EXPECT_EQ(titleOf[row.id], run_testing::TitleInPackage(row.id)) << row.id;
            }
        } else if (fault != market::Fault::MisEncoded) {
            // A mis-encoded answer may still carry a readable item; every other fault leaves none.
            EXPECT_FALSE(written) << row.id << " fault " << static_cast<int>(fault);
        }
    }
    EXPECT_EQ(titleOf.size() + failed.size(), rows.size());
}

INSTANTIATE_TEST_SUITE_P(TallowinCollect, FaultInjectedRun, testing::Values(5, 4),
                         [](const testing::TestParamInfo<int>& info) { return "Layout" + std::to_string(info.param); });

}  // namespace
