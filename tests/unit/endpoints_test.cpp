/*
 * Covers where the program finds its run folder and how LoadEndpoints reads the endpoints file
 * under it. Besides filling an Endpoints value, LoadEndpoints pushes keys from a limits section
 * into process-wide size limits and pacing. These settings outlive each test, so the tests save
 * them first and put them back with SetSizeLimits or SetPacing. Each case creates the options
 * folder in a fresh TempRunDir before writing the file at EndpointsFilePath. The platform tests
 * point PATH at folders holding small shell scripts named xdg-open, and the processor binding is
 * checked in a forked child.
 */
#include "settings/endpoints.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "platform.h"
#include "support.h"
#include "web/limits.h"
#include "web/pacing.h"

namespace {

using namespace tallowin;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::TempRunDir;
using testing_support::WriteFileBytes;

TEST(RunDirectory, IsTallowinHomeWithoutTrailingSlashElseTheProgramFolder) {
    {
        // A trailing slash in TALLOWIN_HOME is dropped from the result.
        ScopedEnv home("TALLOWIN_HOME", "/srv/tallowin/");
        EXPECT_EQ(RunDirectory(), "/srv/tallowin");
    }
    // An empty TALLOWIN_HOME counts as unset, so both calls give the folder of the running
    // executable, found through /proc/self/exe.
    ScopedEnv empty("TALLOWIN_HOME", "");
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(RunDirectory(), program);
    EXPECT_EQ(ProgramDirectory(), program);
}

TEST(LoadEndpoints, ReadsEveryKeyAndKeepsDefaultsForMissingOrEmptyOnes) {
    TempRunDir run;
    std::filesystem::create_directories(run.path() / "options");
    // Key names match regardless of case, since itemproxyhost fills ItemProxyHost. An empty value
    // such as TmallItemHost= keeps the default, as do keys absent from the file, like
    // TaobaoItemHost and OpenApiGateway.
    ASSERT_TRUE(WriteFileBytes(EndpointsFilePath(run.str()),
                               "[Endpoints]\r\nMakerServiceBase=http://127.0.0.1:81/maker/\r\n"
                               "itemproxyhost=127.0.0.1:81\r\nTmallItemHost=\r\nStartPageUrl=http://h/start.htm\r\n"
                               "ClientToken=shop-7\r\n"));
    const Endpoints endpoints = LoadEndpoints(run.str());
    EXPECT_EQ(endpoints.MakerServiceBase, "http://127.0.0.1:81/maker/");
    EXPECT_EQ(endpoints.ItemProxyHost, "127.0.0.1:81");
    EXPECT_EQ(endpoints.TmallItemHost, "detail.tmall.com");
    EXPECT_EQ(endpoints.TaobaoItemHost, "item.taobao.com");
    EXPECT_EQ(endpoints.StartPageUrl, "http://h/start.htm");
    EXPECT_EQ(endpoints.OpenApiGateway, "");
    EXPECT_EQ(endpoints.ClientToken, "shop-7");

    // A folder with no endpoints file still gives a full Endpoints value of defaults, including
    // ClientToken, rather than failing.
    const Endpoints none = LoadEndpoints((run.path() / "elsewhere").string());
    EXPECT_EQ(none.MakerServiceBase, "");
    EXPECT_EQ(none.LoginPageUrl, "https://login.taobao.com/member/login.jhtml");
    EXPECT_EQ(none.ClientToken, "tallowin-361");
}

TEST(LoadEndpoints, AppliesSizeLimitsAndIgnoresUnreadableOnes) {
    const SizeLimits before = CurrentSizeLimits();
    TempRunDir run;
    std::filesystem::create_directories(run.path() / "options");
    ASSERT_TRUE(WriteFileBytes(EndpointsFilePath(run.str()),
                               "[limits]\r\nMaxBodyBytes=1000\r\nMaxInflatedBytes=-5\r\nMaxPictureBytes=3000\r\n"));
    LoadEndpoints(run.str());
    EXPECT_EQ(CurrentSizeLimits().maxBodyBytes, 1000u);
    EXPECT_EQ(CurrentSizeLimits().maxInflatedBytes, before.maxInflatedBytes);
    EXPECT_EQ(CurrentSizeLimits().maxPictureBytes, 3000u);
    SetSizeLimits(before);
}

TEST(LoadEndpoints, PictureSizeLimit) {
    const SizeLimits before = CurrentSizeLimits();
    // Zero, text and a missing key all leave the 20 MiB picture limit; only a positive number
    // replaces it.
    const std::vector<std::pair<std::string, std::size_t>> cases = {{"", 20u * 1024u * 1024u},
                                                                    {"MaxPictureBytes=4096\r\n", 4096u},
                                                                    {"MaxPictureBytes=0\r\n", 20u * 1024u * 1024u},
                                                                    {"MaxPictureBytes=lots\r\n", 20u * 1024u * 1024u}};
    for (const auto& [line, limit] : cases) {
        TempRunDir run;
        std::filesystem::create_directories(run.path() / "options");
        ASSERT_TRUE(WriteFileBytes(EndpointsFilePath(run.str()), "[limits]\r\n" + line));
        // Resetting before each load is needed because an unreadable or zero value keeps whatever
        // limit is current; without it the 4096 from the case before would show through for the
        // zero case.
        SetSizeLimits(before);
        LoadEndpoints(run.str());
        EXPECT_EQ(CurrentSizeLimits().maxPictureBytes, limit) << line;
    }
    SetSizeLimits(before);
}

TEST(LoadEndpoints, Pacing) {
    const PacingSettings before = CurrentPacing();
    struct Case {
        std::string lines;
        double rate;
        int retries;
        long long first;
        long long longest;
    };
    // Traced cases: a rate of 0, -1 or text gives 0, and BusyRetries=0 is kept. BusyRetries=99 is
    // capped at 20, while text keeps 3. BusyLongestWaitMs=10 is below a first wait of 9000 and is
    // raised to 9000.
    const Case cases[] = {
        {"", 0, 3, 2000, 60000},
        {"RequestsPerSecondPerHost=2.5\r\nBusyRetries=0\r\nBusyFirstWaitMs=500\r\nBusyLongestWaitMs=4000\r\n", 2.5, 0,
         500, 4000},
        {"RequestsPerSecondPerHost=0\r\nBusyRetries=99\r\n", 0, 20, 2000, 60000},
        {"RequestsPerSecondPerHost=-1\r\nBusyRetries=x\r\nBusyFirstWaitMs=9000\r\nBusyLongestWaitMs=10\r\n", 0, 3, 9000,
         9000},
        {"RequestsPerSecondPerHost=fast\r\n", 0, 3, 2000, 60000},
    };
    // Pacing is not reset between cases, yet case three expects a 2000 ms first wait after case
    // two set 500, so each load starts pacing from its defaults and not from the last values.
    for (const Case& c : cases) {
        TempRunDir run;
        std::filesystem::create_directories(run.path() / "options");
        ASSERT_TRUE(WriteFileBytes(EndpointsFilePath(run.str()), "[limits]\r\n" + c.lines));
        LoadEndpoints(run.str());
        const PacingSettings pacing = CurrentPacing();
        EXPECT_EQ(pacing.requestsPerSecond, c.rate) << c.lines;
        EXPECT_EQ(pacing.busyRetries, c.retries) << c.lines;
        EXPECT_EQ(pacing.firstBackoff.count(), c.first) << c.lines;
        EXPECT_EQ(pacing.longestBackoff.count(), c.longest) << c.lines;
    }
    SetPacing(before);
}

TEST(Platform, DesktopFallsBackToHomeDesktop) {
    TempDir home;
    ScopedEnv homeVariable("HOME", home.str());
    ScopedEnv path("PATH", home.str());  // no xdg-user-dir to ask
    // With no xdg-user-dir on PATH, the desktop is HOME followed by /Desktop.
    EXPECT_EQ(DesktopDirectory(), home.str() + "/Desktop");
}

TEST(Platform, OpeningReportsWhatCannotBeStarted) {
    std::string error;
    // An empty target fails and still fills the error text.
    EXPECT_FALSE(OpenWithDefaultProgram("", &error));
    EXPECT_FALSE(error.empty());
    TempDir empty;
    // With PATH on an empty folder xdg-open cannot be found, and the error text names it.
    ScopedEnv path("PATH", empty.str());
    error.clear();
    EXPECT_FALSE(OpenWithDefaultProgram("/tmp/temp.xlsx", &error));
    EXPECT_NE(error.find("xdg-open"), std::string::npos);
}

TEST(Platform, OpeningSaysWhenNoProgramTakesTheTarget) {
    TempDir bin;
    // What xdg-open does when it finds no program for the target.
    ASSERT_TRUE(WriteFileBytes(bin.path() / "xdg-open", "#!/bin/sh\nexit 3\n"));
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
    std::string error;
    // A nonzero exit from xdg-open counts as failure, and the message carries its exit code 3.
    EXPECT_FALSE(OpenWithDefaultProgram("/tmp", &error));
    EXPECT_EQ(error, "没有可以打开它的默认程序（xdg-open 退出码 3）");
}

TEST(Platform, OpeningStartsTheDefaultProgramWithTheTargetAsOneArgument) {
    TempDir bin;
    const std::string record = bin.str() + "/args";
    ASSERT_TRUE(WriteFileBytes(bin.path() / "xdg-open",
                               "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " + record + "\n"));
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
    // The target holds a space, a semicolon and $( ). The script's record shows all of it arriving
    // as a single argument, with none of it acted on by a shell.
    ASSERT_TRUE(OpenWithDefaultProgram("/tmp/a b;$(touch x).xlsx"));
    // The record may appear only after the call returns, so the test polls up to 200 times, 10 ms
    // apart (about 2 s).
    for (int i = 0; i < 200 && testing_support::ReadFileBytes(record).empty(); ++i)
        usleep(10000);
    EXPECT_EQ(testing_support::ReadFileBytes(record), "[/tmp/a b;$(touch x).xlsx]");
}

TEST(Platform, BindsTheProcessToOneProcessor) {
    // The binding runs in a forked child so the test process keeps its own processor set; the
    // child reports back only through its exit status.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t set;
        // Success needs the call to return true and the affinity mask read back to hold exactly
        // one processor.
        const bool ok = BindToFirstProcessor() && sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
