#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "collector/detail.h"
#include "item_model.h"
#include "listing/list_file.h"
#include "package/record_layout.h"
#include "run_harness.h"

namespace {

namespace fs = std::filesystem;

std::string CollectProgram() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "tallowin-collect").string();
}

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs the program with an argument vector (no shell), its standard output and error captured in a file.
Outcome RunCollect(const std::vector<std::string>& arguments, const fs::path& outputFile) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<std::string> all = {CollectProgram()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing_support::ReadFileBytes(outputFile)};
}

TEST(TallowinCollect, CollectsAListFileIntoAPackageAndListsTheFailedRows) {
    testing_support::TempRunDir home;
    market::MarketOptions options;
    options.https = false;
    market::SampleMarket server(options);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WriteEndpointsFile(home.str()));

    std::vector<tallowin::ItemRow> rows = run_testing::Rows(7);
    rows.insert(rows.begin() + 2, tallowin::ItemRow{"无编号", "", "http://x", ""});
    server.State().SetFault(rows[4].id, market::Fault::ErrorPage);
    const fs::path list = home.path() / "list.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), rows));

    const fs::path csv = home.path() / "out" / "pack.csv";
    fs::create_directories(csv.parent_path());
    const fs::path failed = home.path() / "failed.txt";
    const Outcome outcome = RunCollect({"--list", list.string(), "--out", csv.string(), "--failed", failed.string()},
                                       home.path() / "output.txt");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("准备开始采集宝贝……"), std::string::npos);
    EXPECT_NE(outcome.output.find(" 个宝贝 下载完成！成功： 6 失败：1 正在写文件..."), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find(" 文件写成功！"), std::string::npos);
    EXPECT_EQ(outcome.output.find(market::MarketChannels()[0].second), std::string::npos) << "no secret shown";

    const std::string text = tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv));
    EXPECT_EQ(run_testing::ParseRecords(text, 3).size(), 6u);
    EXPECT_TRUE(fs::is_directory(home.path() / "out" / "pack")) << "the picture folder";

    std::vector<tallowin::ItemRow> left;
    ASSERT_TRUE(tallowin::ReadListFile(failed.string(), left));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, rows[4].id);
}

// The detail fields of a Tmall and two Taobao items (both SKU map forms) in both layouts, through the program,
// with the dynamic-data service on HTTPS.
TEST(TallowinCollect, WritesPricesStockLocationAndFoodFieldsOfTmallAndTaobaoItems) {
    testing_support::TempRunDir home;
    market::MarketOptions options;
    // The item proxy and the direct address answer with the item page; the open platform's XML has no details.
    options.channelAnswer = market::EncodeChannelAnswer({market::MarketChannels()[1], market::MarketChannels()[2]});
    market::SampleMarket server(options);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WriteEndpointsFile(home.str()));
    testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", server.CaFile());

    std::vector<market::MarketItem> items;
    const auto want = [&items](const market::MarketItem& item) {
        for (const market::MarketItem& taken : items) {
            if (taken.tmall == item.tmall && (item.tmall || taken.skuForm == item.skuForm))
                return false;
        }
        return true;
    };
    for (long long number = 610000000000LL; items.size() < 3 && number < 610000000200LL; ++number) {
        const market::MarketItem item = market::MarketItemModel(std::to_string(number));
        if (want(item))
            items.push_back(item);
    }
    ASSERT_EQ(items.size(), 3u);
    std::vector<tallowin::ItemRow> rows;
    for (const market::MarketItem& item : items)
        rows.push_back({"行" + item.number, "", "http://x/item.htm?id=" + item.number, item.number});
    const fs::path list = home.path() / "list.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), rows));

    for (const int layout : {4, 5}) {
        SCOPED_TRACE(layout);
        fs::create_directories(home.path() / "options");
        testing_support::WriteFileBytes(home.path() / "options" / "options.ini",
                                        "[DL_PIC]\r\nzhj=2\r\n[SAVE]\r\ntype=" + std::to_string(layout) + "\r\n");
        const fs::path csv = home.path() / ("out" + std::to_string(layout)) / "pack.csv";
        fs::create_directories(csv.parent_path());
        const Outcome outcome =
            RunCollect({"--list", list.string(), "--out", csv.string()}, home.path() / "output.txt");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.output;

        const auto lines = run_testing::ParseRecords(tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv)), 0);
        std::size_t header = 0;
        while (header < lines.size() &&
               std::find(lines[header].begin(), lines[header].end(), "宝贝名称") == lines[header].end())
            ++header;
        ASSERT_LT(header, lines.size());
        const auto column = [&lines, header](const char* name) {
            const auto& names = lines[header];
            return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        };
        ASSERT_EQ(lines.size(), header + 1 + items.size());
        for (const market::MarketItem& item : items) {
            SCOPED_TRACE(item.number);
            const auto record =
                std::find_if(lines.begin() + static_cast<long>(header) + 1, lines.end(),
                             [&](const auto& fields) { return fields[column("数字ID")] == item.number; });
            ASSERT_NE(record, lines.end());
            const auto field = [&](const char* name) { return (*record)[column(name)]; };
            std::string state;
            std::string city;
            tallowin::SplitRegion(item.region, state, city);
            EXPECT_EQ(field("宝贝类目"), item.cid) << testing::PrintToString(*record);
            EXPECT_EQ(field("宝贝价格"), item.price);
            EXPECT_EQ(field("宝贝数量"), std::to_string(item.quantity));
            EXPECT_EQ(field("省"), state);
            EXPECT_EQ(field("城市"), city);
            const std::vector<market::MarketSku> skus = market::MarketSkus(item);
            const std::string skuProps = field("销售属性组合");
            EXPECT_EQ(skuProps.rfind(skus.back().price + ":" + std::to_string(skus.back().stock) + "::", 0), 0u)
                << skuProps;
            std::size_t entries = 0;
            for (std::size_t at = skuProps.find("::"); at != std::string::npos; at = skuProps.find("::", at + 2))
                ++entries;
            EXPECT_EQ(entries, skus.size()) << skuProps;
            EXPECT_EQ(skuProps.find(":-1:"), std::string::npos) << "negative pairs removed on Tmall only";
            if (layout == 5) {
                EXPECT_EQ(field("商品资质").empty(), item.certificate.empty());
                const bool food = item.props.size() > 5;
                EXPECT_EQ(field("食品专项").empty(), !food) << field("食品专项");
            }
        }
    }
}

TEST(TallowinCollect, RefusesBadArgumentsAndAnUnreachableConfigurationService) {
    testing_support::TempRunDir home;
    EXPECT_EQ(RunCollect({"--list"}, home.path() / "o1.txt").exitCode, 2);
    EXPECT_EQ(RunCollect({"--list", "x.txt"}, home.path() / "o2.txt").exitCode, 2);
    const fs::path list = home.path() / "list.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), run_testing::Rows(1)));
    const Outcome outcome =
        RunCollect({"--list", list.string(), "--out", (home.path() / "a.csv").string()}, home.path() / "o3.txt");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.output.find("预定信息 加载失败"), std::string::npos) << outcome.output;
    EXPECT_FALSE(fs::exists(home.path() / "a.csv"));
}

}  // namespace
