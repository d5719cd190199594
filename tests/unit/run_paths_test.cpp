/*
 * Checks the run's path helpers and its pause and stop control. The path tests are pure string
 * checks of how a default or a chosen CSV path splits into file, folder and package name. The
 * folder test works in a temporary directory, and one test checks that rows without an item number
 * are dropped. The RunControl tests use real threads and spin on ParkedWorkers, so the pause is
 * known to be in force before anything changes state.
 */
#include "run/run_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "run/run_control.h"
#include "support.h"

namespace tallowin {
namespace {

TEST(DefaultPackagePath, DesktopFolderThenCsvAndSeconds) {
#ifdef _WIN32
    const PackagePath path = DefaultPackagePath("C:\\Users\\u\\Desktop", "1700000000");
    EXPECT_EQ(path.csvPath, "C:\\Users\\u\\Desktop\\Qiruvo生成数据包\\csv1700000000.csv");
    EXPECT_EQ(path.outputFolder, "C:\\Users\\u\\Desktop\\Qiruvo生成数据包\\");
    EXPECT_EQ(path.packageName, "csv1700000000");
    // A trailing separator on the desktop folder is not doubled: the folder ending in a separator,
    // with seconds "5", still gives one separator before the package folder and then csv5.csv.
    EXPECT_EQ(DefaultPackagePath("C:\\Users\\u\\Desktop\\", "5").csvPath,
              "C:\\Users\\u\\Desktop\\Qiruvo生成数据包\\csv5.csv");
#else
    const PackagePath path = DefaultPackagePath("/home/u/Desktop", "1700000000");
    EXPECT_EQ(path.csvPath, "/home/u/Desktop/Qiruvo生成数据包/csv1700000000.csv");
    EXPECT_EQ(path.outputFolder, "/home/u/Desktop/Qiruvo生成数据包/");
    EXPECT_EQ(path.packageName, "csv1700000000");
    EXPECT_EQ(DefaultPackagePath("/home/u/Desktop/", "5").csvPath, "/home/u/Desktop/Qiruvo生成数据包/csv5.csv");
#endif
}

TEST(ChosenPackagePath, FolderNameAndExtension) {
    struct Case {
        std::string chosen, csv, folder, name;
    };
    // Each case lists the chosen path, then the expected CSV path, folder and package name. ".csv"
    // is added only when it is missing, and the name is the file name without that extension. A
    // dot in a folder name ("/out.d") is not taken for an extension.
    const std::vector<Case> cases = {
        {"/out/items.csv", "/out/items.csv", "/out/", "items"},   {"/out/items", "/out/items.csv", "/out/", "items"},
        {"/out/a.b.csv", "/out/a.b.csv", "/out/", "a.b"},         {"/out/.csv", "/out/.csv", "/out/", ""},
        {"/out.d/items", "/out.d/items.csv", "/out.d/", "items"},
    };
    for (const Case& c : cases) {
        const PackagePath path = ChosenPackagePath(c.chosen);
        EXPECT_EQ(path.csvPath, c.csv) << c.chosen;
        EXPECT_EQ(path.outputFolder, c.folder) << c.chosen;
        EXPECT_EQ(path.packageName, c.name) << c.chosen;
    }
}

TEST(EnsureDefaultFolder, CreatesTheFolderOnce) {
    testing_support::TempDir desktop;
    EXPECT_TRUE(EnsureDefaultFolder(desktop.str()));
    EXPECT_TRUE(std::filesystem::is_directory(FilePath(desktop.str() + "/Qiruvo生成数据包")));
    // A second call on a folder that already exists still reports success.
    EXPECT_TRUE(EnsureDefaultFolder(desktop.str()));
    // A desktop folder that does not exist yet is made along with the package folder.
    EXPECT_TRUE(EnsureDefaultFolder((desktop.path() / "missing" / "deeper").string()));
    EXPECT_TRUE(std::filesystem::is_directory(FilePath(desktop.str() + "/missing/deeper/Qiruvo生成数据包")));
    // A "desktop" that is a file cannot hold it.
    ASSERT_TRUE(testing_support::WriteFileBytes(desktop.path() / "plain-file", "x"));
    EXPECT_FALSE(EnsureDefaultFolder((desktop.path() / "plain-file").string()));
}

TEST(RowsWithNumber, DropsEveryRowWithoutAnItemNumber) {
    const std::vector<ItemRow> rows = {
        {"a", "", "", "1"}, {"b", "", "", ""}, {"c", "", "", ""}, {"d", "", "", "4"}, {"e", "", "", ""}};
    const std::vector<ItemRow> kept = RowsWithNumber(rows);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].title, "a");
    EXPECT_EQ(kept[1].title, "d");
}

TEST(RunControl, PausedWorkersWaitUntilContinue) {
    RunControl control;
    EXPECT_TRUE(control.Checkpoint());
    control.Pause();
    std::atomic<int> passed{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i) {
        control.WorkerStarted();
        workers.emplace_back([&] {
            // Each worker is counted with WorkerStarted before its thread starts, so ActiveWorkers
            // returns to zero only after both have called WorkerLeft.
            if (control.Checkpoint())
                ++passed;
            control.WorkerLeft();
        });
    }
    // Wait until both threads are parked inside Checkpoint. Only then does passed == 0 show that
    // the pause held them, not that the threads had not run yet.
    while (control.ParkedWorkers() < 2)
        std::this_thread::yield();
    EXPECT_EQ(passed.load(), 0);
    control.Continue();
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(passed.load(), 2);
    EXPECT_EQ(control.ActiveWorkers(), 0);
}

TEST(RunControl, StopReleasesAPausedWorkerAndCancelsTransfers) {
    RunControl control;
    const CancelHook hook = control.Hook();
    // Before Stop the hook reports no cancel.
    EXPECT_FALSE(hook());
    control.Pause();
    bool released = true;
    std::thread worker([&] { released = control.Checkpoint(); });
    while (control.ParkedWorkers() < 1)
        std::this_thread::yield();
    control.Stop();
    worker.join();
    EXPECT_FALSE(released);
    // After Stop the hook reports a cancel, and Checkpoint returns false at once even though
    // Continue was never called.
    EXPECT_TRUE(hook());
    EXPECT_FALSE(control.Checkpoint());
}

}  // namespace
}  // namespace tallowin
