#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listing/list_file.h"
#include "package/record_layout.h"
#include "run_harness.h"
#include "settings/options_file.h"
#include "settings/seller_rules.h"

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

TEST(TallowinCollect, UsesTheSellerRulesOfTheOptionsFile) {
    testing_support::TempRunDir home;
    market::MarketOptions options;
    options.https = false;
    market::SampleMarket server(options);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WriteEndpointsFile(home.str()));
    ASSERT_TRUE(tallowin::EnsureOptionsFile(home.str()));
    tallowin::SellerRulesText rules;
    rules.titlePrefix = "【小店】";
    rules.titleReplace = "号";
    std::string error;
    ASSERT_TRUE(tallowin::SaveSellerRules(tallowin::OptionsFilePath(home.str()), rules, &error)) << error;

    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(3);
    const fs::path list = home.path() / "list.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), rows));
    const fs::path csv = home.path() / "pack.csv";
    const Outcome outcome = RunCollect({"--list", list.string(), "--out", csv.string()}, home.path() / "output.txt");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("卖家规则：标题 替换/删除1条 前缀“【小店】”；"), std::string::npos) << outcome.output;

    const std::string text = tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv));
    const std::vector<std::vector<std::string>> records = run_testing::ParseRecords(text, 3);
    ASSERT_EQ(records.size(), rows.size());
    for (const std::vector<std::string>& record : records) {
        EXPECT_EQ(record[0].rfind("【小店】", 0), 0u) << record[0];
        EXPECT_EQ(record[0].find("号"), std::string::npos) << record[0];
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
