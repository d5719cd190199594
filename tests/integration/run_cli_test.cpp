/*
 * Runs the built command-line collector as a child process against a local sample market and
 * checks its exit codes, its console lines, the GBK package it writes and the failed-rows list.
 * Most tests build a CliFixture (a started market plus a run directory), write a list file, call
 * RunCollect with arguments and a file that captures the output, and then read the resulting files
 * back. Tests that must act while the run is still going use CollectProcess instead, which they
 * wait on after acting. The parameterised suites cover path checks made before any request, ways
 * of interrupting a busy run, and list files that hold nothing to collect.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collect_process.h"
#include "collector/detail.h"
#include "item_model.h"
#include "listing/list_file.h"
#include "package/record_layout.h"
#include "run_harness.h"
#include "settings/options_file.h"
#include "settings/seller_rules.h"

namespace {

using testing_support::WaitUntil;

namespace fs = std::filesystem;
using collect_testing::CliFixture;
using collect_testing::CollectProcess;
using collect_testing::Ids;
using collect_testing::kExitBadArguments;
using collect_testing::Outcome;
using collect_testing::RunCollect;

// The exit codes tallowin-collect documents in its --help.
constexpr int kExitStartupOrWriteFailed = 1;
// Exit code for a list that yields no collectable row; DoesNothingAndSaysWhy expects it.
constexpr int kExitNothingToCollect = 3;
// Exit code for a run cut short by a signal or a closed output; every interruption case expects
// it.
constexpr int kExitInterrupted = 4;

// A market on 127.0.0.1 with a run directory whose endpoints point at it.

std::vector<tallowin::ItemRow> ReadList(const fs::path& path) {
    // Fails the current test, without stopping it, when the list cannot be read, and returns
    // whatever rows were read so callers can still compare sizes.
    std::vector<tallowin::ItemRow> rows;
    EXPECT_TRUE(tallowin::ReadListFile(path.string(), rows)) << path;
    return rows;
}

TEST(TallowinCollect, CollectsAListFileIntoAPackageAndListsTheFailedRows) {
    CliFixture f;
    ASSERT_TRUE(f.started);
    std::vector<tallowin::ItemRow> rows = run_testing::Rows(7);
    // A row with an empty id goes in at index 2, so rows[4] is the fourth generated row. Of the
    // seven rows that have an id, one is faulted, which gives the expected six successes and one
    // failure.
    rows.insert(rows.begin() + 2, tallowin::ItemRow{"无编号", "", "http://x", ""});
    f.server->State().SetFault(rows[4].id, market::Fault::ErrorPage);
    const std::string list = f.List(rows);

    const fs::path csv = f.Path("out") / "pack.csv";  // the folder is made by the runner
    const fs::path failed = f.Path("failed.txt");
    const Outcome outcome =
        RunCollect({"--list", list, "--out", csv.string(), "--failed", failed.string()}, f.Path("output.txt"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("准备开始采集宝贝……"), std::string::npos);
    EXPECT_NE(outcome.output.find("有 1 个宝贝没有宝贝ID，已跳过"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(" 个宝贝 下载完成！成功： 6 失败：1 正在写文件..."), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find(" 文件写成功！"), std::string::npos);
    // The first channel's second member must never show up in the console output.
    EXPECT_EQ(outcome.output.find(market::MarketChannels()[0].second), std::string::npos) << "no secret shown";

    const std::string text = tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv));
    // The package is GBK, so it is converted to UTF-8 before its records are parsed; exactly the
    // six successful items must be there.
    EXPECT_EQ(run_testing::ParseRecords(text, 3).size(), 6u);
    // The picture folder takes the package's stem, so out/pack.csv gets out/pack beside it.
    EXPECT_TRUE(fs::is_directory(f.Path("out") / "pack")) << "the picture folder";

    const std::vector<tallowin::ItemRow> left = ReadList(failed);
    ASSERT_EQ(left.size(), 1u);
    // Only the faulted row is listed as failed. The row without an id is skipped rather than
    // failed.
    EXPECT_EQ(left[0].id, rows[4].id);
}

// The detail fields of a Tmall and two Taobao items (both SKU map forms, both shapes of the dynamic data) in both
// layouts, the discount option off in one and on in the other, through the program, with the dynamic-data service
// on HTTPS.
TEST(TallowinCollect, WritesPricesStockLocationAndFoodFieldsOfTmallAndTaobaoItems) {
    // This test builds its own market instead of a CliFixture because it needs channelAnswer set
    // before the server starts.
    testing_support::TempRunDir home;
    market::MarketOptions options;
    // The item proxy and the direct address answer with the item page; the open platform's XML has no details.
    options.channelAnswer = market::EncodeChannelAnswer({market::MarketChannels()[1], market::MarketChannels()[2]});
    market::SampleMarket server(options);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WriteEndpointsFile(home.str()));
    // The HTTPS dynamic-data service uses the market's certificate, and the program finds it
    // through this variable while the guard is in scope.
    testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", server.CaFile());

    // Each SKU has its own stock and promotion price: an entry read from another SKU's place shows.
    std::vector<market::MarketItem> items;
    // Three item shapes, each selected by the tmall flag, the SKU map form and whether currentSib
    // is set. Each shape needs its own item.
    const std::vector<std::function<bool(const market::MarketItem&)>> kinds = {
        [](const market::MarketItem& item) { return item.tmall && item.currentSib; },
        [](const market::MarketItem& item) { return !item.tmall && item.skuForm == 1 && item.currentSib; },
        [](const market::MarketItem& item) { return !item.tmall && item.skuForm == 2 && !item.currentSib; }};
    for (const auto& kind : kinds) {
        // Scans 200 consecutive item numbers and takes the first one of each shape that has more
        // than three SKUs. A search that finds nothing leaves items short, and the assert below
        // catches that.
        for (long long number = 610000000000LL; number < 610000000200LL; ++number) {
            const market::MarketItem item = market::MarketItemModel(std::to_string(number));
            if (kind(item) && market::MarketSkus(item).size() > 3) {
                items.push_back(item);
                break;
            }
        }
    }
    ASSERT_EQ(items.size(), 3u);
    std::vector<tallowin::ItemRow> rows;
    for (const market::MarketItem& item : items)
        rows.push_back({"行" + item.number, "", "http://x/item.htm?id=" + item.number, item.number});
    const fs::path list = home.path() / "list.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), rows));

    for (const int layout : {4, 5}) {
        SCOPED_TRACE(layout);
        // Layout 5 runs with the discount option on, which writes zhj=1, and layout 4 runs with it
        // off, which writes zhj=2. The [SAVE] type key picks the layout.
        const bool discount = layout == 5;
        fs::create_directories(home.path() / "options");
        testing_support::WriteFileBytes(home.path() / "options" / "options.ini",
                                        "[DL_PIC]\r\nzhj=" + std::string(discount ? "1" : "2") +
                                            "\r\n[SAVE]\r\ntype=" + std::to_string(layout) + "\r\n");
        const fs::path csv = home.path() / ("out" + std::to_string(layout)) / "pack.csv";
        fs::create_directories(csv.parent_path());
        const Outcome outcome =
            RunCollect({"--list", list.string(), "--out", csv.string()}, home.path() / "output.txt");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.output;

        const auto lines = run_testing::ParseRecords(tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv)), 0);
        std::size_t header = 0;
        // The header row is the first parsed line that contains the item-name column. Lines before
        // it are skipped whatever they hold.
        while (header < lines.size() &&
               std::find(lines[header].begin(), lines[header].end(), "宝贝名称") == lines[header].end())
            ++header;
        ASSERT_LT(header, lines.size());
        // Looks a column up by its header name and returns its index within the header row.
        const auto column = [&lines, header](const char* name) {
            const auto& names = lines[header];
            return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        };
        // After the header there must be exactly one record per item, with no extra lines.
        ASSERT_EQ(lines.size(), header + 1 + items.size());
        for (const market::MarketItem& item : items) {
            SCOPED_TRACE(item.number);
            // Records may come in any order, so each item's record is found by its numeric-id
            // column.
            const auto record =
                std::find_if(lines.begin() + static_cast<long>(header) + 1, lines.end(),
                             [&](const auto& fields) { return fields[column("数字ID")] == item.number; });
            ASSERT_NE(record, lines.end());
            const auto field = [&](const char* name) { return (*record)[column(name)]; };
            std::string state;
            std::string city;
            tallowin::SplitRegion(item.region, state, city);
            EXPECT_EQ(field("宝贝类目"), item.cid) << testing::PrintToString(*record);
            EXPECT_EQ(field("宝贝价格"),
                      discount ? item.mobilePrice.substr(0, item.mobilePrice.find('-')) : item.price);
            EXPECT_EQ(field("宝贝数量"), std::to_string(item.quantity));
            EXPECT_EQ(field("省"), state);
            EXPECT_EQ(field("城市"), city);
            const std::string skuProps = field("销售属性组合");
            std::string expected;
            for (const market::MarketSku& sku : market::MarketSkus(item)) {
                // Tmall writes a custom value's pair with both numbers negative, and that pair is dropped.
                const std::string key = sku.key.starts_with("-1:") ? sku.key.substr(sku.key.find(';') + 1) : sku.key;
                // Each SKU is prepended, so the expected text lists SKUs in reverse order. For
                // SKUs A then B it reads "B-price:B-stock::B-key;A-price:A-stock::A-key;", with
                // the discount price used when the option is on. A key such as
                // "-1:-3;1627207:28341" loses everything up to its first ';'.
                expected = (discount ? sku.discountPrice : sku.price) + ":" + std::to_string(sku.stock) + "::" + key +
                           ";" + expected;
            }
            EXPECT_EQ(skuProps, expected);
            // The description services name no charset; items of the current shape answer UTF-8, the others GBK.
            EXPECT_NE(field("宝贝描述").find("对照 " + item.number), std::string::npos) << field("宝贝描述");
            if (layout == 5) {
                EXPECT_EQ(field("商品资质").empty(), item.certificate.empty());
                // An item counts as food when it has more than five props, and only food items may
                // fill the food column.
                const bool food = item.props.size() > 5;
                EXPECT_EQ(field("食品专项").empty(), !food) << field("食品专项");
            }
        }
    }
}

TEST(TallowinCollect, UsesTheSellerRulesOfTheOptionsFile) {
    testing_support::TempRunDir home;
    market::SampleMarket server;
    ASSERT_TRUE(server.Start());
    const testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", server.CaFile());
    ASSERT_TRUE(server.WriteEndpointsFile(home.str()));
    // The options file must exist before the seller rules can be saved into it.
    ASSERT_TRUE(tallowin::EnsureOptionsFile(home.str()));
    tallowin::SellerRulesText rules;
    rules.titlePrefix = "【小店】";
    rules.titleReplace = "号";
    std::string error;
    // The rules add a title prefix and remove every occurrence of one character.
    ASSERT_TRUE(tallowin::SaveSellerRules(tallowin::OptionsFilePath(home.str()), rules, &error)) << error;

    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(3);
    const fs::path list = home.path() / "list.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), rows));
    const fs::path csv = home.path() / "pack.csv";
    const Outcome outcome = RunCollect({"--list", list.string(), "--out", csv.string()}, home.path() / "output.txt");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // The console summarises the rules it loaded: one replace/delete rule and the prefix.
    EXPECT_NE(outcome.output.find("卖家规则：标题 替换/删除1条 前缀“【小店】”；"), std::string::npos) << outcome.output;

    const std::string text = tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv));
    const std::vector<std::vector<std::string>> records = run_testing::ParseRecords(text, 3);
    ASSERT_EQ(records.size(), rows.size());
    for (const std::vector<std::string>& record : records) {
        // rfind at position 0 tests that the title starts with the prefix.
        EXPECT_EQ(record[0].rfind("【小店】", 0), 0u) << record[0];
        EXPECT_EQ(record[0].find("号"), std::string::npos) << record[0];
    }
}

TEST(TallowinCollect, RefusesBadArgumentsAndAnUnreachableConfigurationService) {
    testing_support::TempRunDir home;
    // --list without a value and --list without --out are both refused as bad arguments.
    EXPECT_EQ(RunCollect({"--list"}, home.path() / "o1.txt").exitCode, kExitBadArguments);
    EXPECT_EQ(RunCollect({"--list", "x.txt"}, home.path() / "o2.txt").exitCode, kExitBadArguments);
    const fs::path list = home.path() / "list.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), run_testing::Rows(1)));
    // This home has no endpoints file, so startup fails before collection. The exit code is 1, a
    // load-failure message is printed, and no package file is created.
    const Outcome outcome =
        RunCollect({"--list", list.string(), "--out", (home.path() / "a.csv").string()}, home.path() / "o3.txt");
    EXPECT_EQ(outcome.exitCode, kExitStartupOrWriteFailed);
    EXPECT_NE(outcome.output.find("预定信息 加载失败"), std::string::npos) << outcome.output;
    EXPECT_FALSE(fs::exists(home.path() / "a.csv"));
}

TEST(TallowinCollect, HelpNamesEveryExitCode) {
    testing_support::TempRunDir home;
    const Outcome outcome = RunCollect({"--help"}, home.path() / "help.txt");
    EXPECT_EQ(outcome.exitCode, 0);
    // Each code 0 to 6 must appear in the help as two spaces, the digit and a space.
    for (const char* code : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 "})
        EXPECT_NE(outcome.output.find(code), std::string::npos) << code << "\n" << outcome.output;
}

TEST(TallowinCollect, EveryRowGoesToTheFailedListWhenThePackageCannotBeWritten) {
    // The argument paces the market's answers so the run is still going when the blocking folder
    // is made.
    CliFixture f(300);
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(4);
    const std::string list = f.List(rows);
    const fs::path csv = f.Path("pack.csv");
    const fs::path failed = f.Path("failed.txt");
    CollectProcess process({"--list", list, "--out", csv.string(), "--failed", failed.string()}, f.Path("out.txt"));
    // Once the run has begun (its picture folder exists), a folder takes the package's name: the write must fail.
    ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(f.Path("pack")); }));
    fs::create_directory(csv);
    f.server->State().latencyMs = 0;  // the pace only had to keep the run going until the folder stood there
    const Outcome outcome = process.Wait();
    EXPECT_EQ(outcome.exitCode, kExitStartupOrWriteFailed) << outcome.output;
    EXPECT_NE(outcome.output.find(" 数据包写入失败："), std::string::npos) << outcome.output;
    // When the write fails, rows that were collected are listed as failed along with the rest, so
    // the ids match all four rows.
    EXPECT_EQ(Ids(ReadList(failed)), Ids(rows)) << "collected rows that reached no package are listed too";
}

// What the test places on disk before the run: nothing, an old package at out, a folder or a FIFO
// at out, or a plain file named blocker where out's folder should be.
enum class PathSetUp { None, OldPackage, Folder, Fifo, File };

struct PathCase {
    const char* name;
    const char* out;     // relative to the run directory, or absolute
    const char* failed;  // "" for none; "=list" and "=out" name the other arguments
    PathSetUp setUp;     // what stands at `out` (or at the "blocker" of its folder) before the run
    // True when the program must reject the paths with bad-arguments before making any request.
    bool refused;
};

// gtest prints a parameter through this overload, so failure messages show the case's name instead
// of its bytes.
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.name;
}

class CollectPaths : public testing::TestWithParam<PathCase> {};

TEST_P(CollectPaths, AreCheckedBeforeTheFirstRequest) {
    const PathCase& c = GetParam();
    CliFixture f;
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(2);
    const std::string list = f.List(rows);
    const std::string listBytes = testing_support::ReadFileBytes(list);
    // An out starting with '/' is used as given; any other is resolved inside the run directory.
    const std::string out = c.out[0] == '/' ? std::string(c.out) : f.Path(c.out).string();
    // "=list" and "=out" reuse the other argument's exact path. A non-empty relative name is
    // resolved in the run directory, and an empty one leaves --failed off.
    std::string failed = c.failed;
    if (failed == "=list")
        failed = list;
    else if (failed == "=out")
        failed = out;
    else if (!failed.empty())
        failed = f.Path(failed).string();

    switch (c.setUp) {
        case PathSetUp::None:
            break;
        case PathSetUp::OldPackage:
            ASSERT_TRUE(testing_support::WriteFileBytes(out, "old package"));
            break;
        case PathSetUp::Folder:
            fs::create_directories(out);
            break;
        case PathSetUp::Fifo:
            ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
            break;
        case PathSetUp::File:
            ASSERT_TRUE(testing_support::WriteFileBytes(f.Path("blocker"), "a file, not a folder"));
            break;
    }
    // Only the OldPackage case has a file at out whose bytes must survive a refusal.
    const bool outExisted = c.setUp == PathSetUp::OldPackage;

    std::vector<std::string> arguments = {"--list", list, "--out", out};
    if (!failed.empty())
        arguments.insert(arguments.end(), {"--failed", failed});
    const Outcome outcome = RunCollect(arguments, f.Path("output.txt"));

    // An accepted case must leave a regular file at out, including when its folders had to be
    // created.
    if (!c.refused) {
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        EXPECT_TRUE(fs::is_regular_file(out));
        return;
    }
    EXPECT_EQ(outcome.exitCode, kExitBadArguments) << outcome.output;
    // Paths are checked before the first request, so a refused run never reaches the market.
    EXPECT_EQ(f.Requests(), 0) << "nothing was requested";
    EXPECT_EQ(outcome.output.rfind("tallowin-collect: ", 0), 0u) << outcome.output;
    // A refusal is a single line that starts with the program's name.
    EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << "one line:\n" << outcome.output;
    EXPECT_EQ(testing_support::ReadFileBytes(list), listBytes) << "the list is untouched";
    if (outExisted) {
        EXPECT_EQ(testing_support::ReadFileBytes(out), "old package");
    }
}

// Cases are named after their name field, so each appears in the test list by that name.
INSTANTIATE_TEST_SUITE_P(
    TallowinCollect, CollectPaths,
    testing::Values(PathCase{"MissingFolderIsMade", "new/deeper/pack.csv", "new/failed/f.txt", PathSetUp::None, false},
                    PathCase{"OutIsAFolder", "./pkg", "", PathSetUp::Folder, true},
                    PathCase{"OutIsADevice", "/dev/null", "", PathSetUp::None, true},
                    PathCase{"OutIsAPipe", "pipe.csv", "", PathSetUp::Fifo, true},
                    PathCase{"FolderCannotBeMade", "blocker/pack.csv", "", PathSetUp::File, true},
                    PathCase{"FolderCannotBeWritten", "/proc/tallowin-pack.csv", "", PathSetUp::None, true},
                    PathCase{"FailedIsOut", "pack.csv", "=out", PathSetUp::OldPackage, true},
                    PathCase{"FailedIsOutSpelledOtherwise", "pack.csv", "./sub/../pack.csv", PathSetUp::OldPackage,
                             true},
                    PathCase{"FailedIsList", "pack.csv", "=list", PathSetUp::None, true},
                    PathCase{"OutIsList", "list.txt", "", PathSetUp::None, true},
                    // An --out without extension gets ".csv", so only another file can take the picture folder's path.
                    PathCase{"FailedIsThePictureFolder", "v1.0/items", "v1.0/items", PathSetUp::None, true}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// How the run is interrupted while its workers are busy.
enum class Interruption { ClosedOutput, Hangup, Interrupt, Terminate };

void PrintTo(Interruption interruption, std::ostream* out) {
    // The array is indexed by the enum's value, so its order must follow the declaration of
    // Interruption.
    static const char* const kNames[] = {"ClosedOutput", "Hangup", "Interrupt", "Terminate"};
    *out << kNames[static_cast<int>(interruption)];
}

class CollectInterrupted : public testing::TestWithParam<Interruption> {};

TEST_P(CollectInterrupted, WritesWhatWasCollectedListsTheRestAndSaysSo) {
    // Paced answers and 60 rows keep the workers busy long enough to interrupt the run partway.
    CliFixture f(100);
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(60);
    const std::string list = f.List(rows);
    const fs::path csv = f.Path("pack.csv");
    const fs::path failed = f.Path("failed.txt");
    const std::vector<std::string> arguments = {"--list", list, "--out", csv.string(), "--failed", failed.string()};

    Outcome outcome;
    if (GetParam() == Interruption::ClosedOutput) {
        // `| head -1`: the reader goes away after the first line.
        int fds[2];
        // O_CLOEXEC keeps the pipe's ends from leaking into the child beyond the write end that is
        // passed to it.
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        CollectProcess process(arguments, f.Path("errors.txt"), fds[1]);
        // The parent drops its own copy of the write end. Otherwise the read end would never see
        // the pipe closed.
        close(fds[1]);
        std::string first;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            first += c;
        EXPECT_NE(first.find("准备开始采集宝贝"), std::string::npos) << first;
        // Closing the read end after one line leaves the program writing into a pipe with no
        // reader.
        close(fds[0]);
        outcome = process.Wait();
    } else {
        const int signal = GetParam() == Interruption::Hangup      ? SIGHUP
                           : GetParam() == Interruption::Interrupt ? SIGINT
                                                                   : SIGTERM;
        CollectProcess process(arguments, f.Path("output.txt"));
        // Waits for a download-start line so the signal arrives while the workers are busy.
        ASSERT_TRUE(WaitUntil([&] { return process.OutputSoFar().find("开始下载") != std::string::npos; }));
        kill(process.Pid(), signal);
        outcome = process.Wait();
        // A signal still lets the program write what it had collected before it exits.
        EXPECT_NE(outcome.output.find(" 文件写成功！"), std::string::npos) << outcome.output;
    }
    // Whether it was signalled or its output was closed, the process must exit normally with the
    // interrupted code instead of dying from the signal.
    ASSERT_EQ(outcome.signal, 0) << "ended by a signal";
    EXPECT_EQ(outcome.exitCode, kExitInterrupted) << outcome.output;
    EXPECT_NE(outcome.output.find("tallowin-collect: "), std::string::npos) << "the interruption is told";

    const auto records = run_testing::ParseRecords(tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv)), 3);
    std::set<std::string> written;
    for (const auto& record : records) {
        ASSERT_EQ(record.size(), 51u);
        // Field 36 of the 51-field record is the item id.
        written.insert(record[36]);
    }
    const std::vector<tallowin::ItemRow> left = ReadList(failed);
    EXPECT_LT(written.size(), rows.size()) << "the run was cut short";
    // Each row ends up either in the package or in the failed list, never in both and never in
    // neither. The sizes and the union of ids check this.
    EXPECT_EQ(written.size() + left.size(), rows.size());
    std::set<std::string> all = Ids(left);
    all.insert(written.begin(), written.end());
    EXPECT_EQ(all, Ids(rows)) << "every row is in the package or in the failed list";
}

std::string InterruptionName(const testing::TestParamInfo<Interruption>& info) {
    return testing::PrintToString(info.param);
}

INSTANTIATE_TEST_SUITE_P(TallowinCollect, CollectInterrupted,
                         testing::Values(Interruption::ClosedOutput, Interruption::Hangup, Interruption::Interrupt,
                                         Interruption::Terminate),
                         InterruptionName);

// A list file from which no row can be collected, and the text the output must contain to say why.
struct EmptyListCase {
    const char* name;
    const char* text;  // UTF-8; written as GBK
    const char* reason;
};

void PrintTo(const EmptyListCase& c, std::ostream* out) {
    *out << c.name;
}

class CollectEmptyList : public testing::TestWithParam<EmptyListCase> {};

TEST_P(CollectEmptyList, DoesNothingAndSaysWhy) {
    CliFixture f;
    ASSERT_TRUE(f.started);
    const fs::path list = f.Path("list.txt");
    // The case text is written in UTF-8 source, so it is converted to GBK, the encoding the
    // program reads lists in.
    ASSERT_TRUE(testing_support::WriteFileBytes(list, tallowin::Utf8ToGbk(GetParam().text)));
    const fs::path csv = f.Path("pack.csv");
    const Outcome outcome =
        RunCollect({"--list", list.string(), "--out", csv.string(), "--failed", f.Path("failed.txt").string()},
                   f.Path("output.txt"));
    EXPECT_EQ(outcome.exitCode, kExitNothingToCollect) << outcome.output;
    EXPECT_NE(outcome.output.find("列表中没有可采集的宝贝"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(GetParam().reason), std::string::npos) << outcome.output;
    // With nothing to collect, no request is made and no package, picture folder or failed list is
    // created.
    EXPECT_EQ(f.Requests(), 0);
    EXPECT_FALSE(fs::exists(csv));
    EXPECT_FALSE(fs::exists(f.Path("pack")));
    EXPECT_FALSE(fs::exists(f.Path("failed.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    TallowinCollect, CollectEmptyList,
    testing::Values(EmptyListCase{"EmptyFile", "", "list.txt"},
                    EmptyListCase{"NoLineOfFourParts", "标题||1||http://a/1\r\n一行\r\nx||y||z||w||v",
                                  "列表文件中有 3 行不是用“||”分开的四段，已跳过"},
                    EmptyListCase{"NoRowWithANumber", "标题||||9||http://a/1\r\n标题2||||||http://a/2",
                                  "有 2 个宝贝没有宝贝ID，已跳过"}),
    [](const testing::TestParamInfo<EmptyListCase>& info) { return std::string(info.param.name); });

TEST(TallowinCollect, SkippedLinesAreCountedInTheLog) {
    CliFixture f;
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(2);
    std::string text = tallowin::GbkToUtf8(tallowin::ListFileBytes(rows));
    // Of the appended lines, the three-part and five-part lines are counted as malformed while the
    // empty line is not, giving 2. The four-part line without an id is counted separately as 1.
    // The two generated rows still succeed.
    text += "\r\n三段||1||http://a\r\n\r\n无编号||||||http://b\r\n五||段||1||2||3";
    const fs::path list = f.Path("list.txt");
    ASSERT_TRUE(testing_support::WriteFileBytes(list, tallowin::Utf8ToGbk(text)));
    const Outcome outcome =
        RunCollect({"--list", list.string(), "--out", f.Path("pack.csv").string()}, f.Path("output.txt"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("列表文件中有 2 行不是用“||”分开的四段，已跳过"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("有 1 个宝贝没有宝贝ID，已跳过"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("成功： 2 失败：0"), std::string::npos) << outcome.output;
}

}  // namespace
