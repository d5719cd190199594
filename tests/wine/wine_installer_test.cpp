// The Windows installer under Wine: installed silently into a folder whose path holds Chinese and a space; the
// installed tallowin-collect.exe collects from the sample market on this machine with the program folder as its run
// directory (options, endpoints and the library there); the silent uninstaller then removes the program, its
// shortcuts and its entry in the system's programs, and keeps the seller's files.
// scripts/windows runs it with TALLOWIN_WINE (the Wine loader) and TALLOWIN_INSTALLER (the installer).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "collect_process.h"
#include "library/copied_library.h"
#include "listing/list_file.h"
#include "market.h"
#include "package/package_file.h"
#include "run_harness.h"
#include "support.h"
#include "web/codepage.h"
#include "wine_support.h"

namespace {

namespace fs = std::filesystem;
using collect_testing::CollectProcess;
using collect_testing::Outcome;
using wine_testing::Under;
using wine_testing::Variable;
using wine_testing::WindowsPath;

constexpr char kUninstallKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tallowin";
const std::string kUninstaller = "卸载 Tallowin.exe";

// The folders named Tallowin in the start menus of Wine's users.
std::vector<fs::path> StartMenuFolders() {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(Variable("WINEPREFIX")) / "drive_c" / "users",
                                                              fs::directory_options::skip_permission_denied, error)) {
        if (entry.is_directory() && entry.path().filename() == "Tallowin" &&
            entry.path().parent_path().filename() == "Programs") {
            found.push_back(entry.path());
        }
    }
    return found;
}

class InstallerUnderWine : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_regular_file(wine_)) << "TALLOWIN_WINE names no Wine loader: " << wine_;
        ASSERT_TRUE(fs::is_regular_file(installer_)) << "TALLOWIN_INSTALLER names no installer: " << installer_;
        ASSERT_FALSE(Variable("WINEPREFIX").empty()) << "the Wine folder of scripts/windows";
        market::MarketOptions options;
        // The dynamic data's HTTPS addresses name the market "localhost": Schannel matches a certificate's DNS
        // names only, not its address.
        options.httpsName = "localhost";
        server_ = std::make_unique<market::SampleMarket>(options);
        ASSERT_TRUE(server_->Start());
    }

    // Runs a Windows program (or one of Wine's own, such as "reg") and waits until every Windows program started
    // for it has ended: the installer and the uninstaller carry on in processes of their own.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& output) {
        testing_support::ScopedEnv quiet("WINEDEBUG", "-all");
        testing_support::ScopedEnv local("TALLOWIN_LOOPBACK_ONLY", "1");
        testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", WindowsPath(server_->CaFile()));
        Outcome outcome = CollectProcess(arguments, temp_.path() / output, -1, {wine_}).Wait();
        CollectProcess({"-w"}, temp_.path() / "wineserver.txt", -1, {wineserver_}).Wait();
        return outcome;
    }

    bool UninstallEntryThere() { return Run({"reg", "query", kUninstallKey}, "reg.txt").exitCode == 0; }

    const std::string wine_ = Variable("TALLOWIN_WINE");
    const std::string wineserver_ = (fs::path(wine_).parent_path() / "wineserver").string();
    const std::string installer_ = Variable("TALLOWIN_INSTALLER");
    std::unique_ptr<market::SampleMarket> server_;
    testing_support::TempDir temp_;
};

TEST_F(InstallerUnderWine, InstallsInAChineseFolderCollectsAndUninstallsKeepingTheSellersFiles) {
    const fs::path folder = Under(temp_.path(), "程序 文件夹") / "Tallowin";
    // "/D=" must come last and unquoted, so the line goes through the system's command interpreter as it stands.
    const Outcome installed =
        Run({"cmd", "/c", WindowsPath(installer_) + " /S /D=" + WindowsPath(folder)}, "install.txt");
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    ASSERT_TRUE(fs::is_regular_file(folder / "tallowin-collect.exe")) << "installed into the folder asked for";
    ASSERT_TRUE(fs::is_regular_file(Under(folder, kUninstaller)));
    EXPECT_TRUE(UninstallEntryThere()) << "listed in the system's programs";
    const std::vector<fs::path> menus = StartMenuFolders();
    ASSERT_EQ(menus.size(), 1u) << "a start-menu folder";
    EXPECT_TRUE(fs::is_regular_file(Under(menus[0], "卸载 Tallowin.lnk")));
    const bool window = fs::is_regular_file(folder / "tallowin.exe");
    if (window) {
        EXPECT_TRUE(fs::is_regular_file(menus[0] / "Tallowin.lnk"));
    }

    // The installed program collects with the program folder as its run directory: no TALLOWIN_HOME.
    ASSERT_TRUE(server_->WriteEndpointsFile(folder.string()));
    const fs::path endpoints = folder / "options" / "endpoints.ini";
    ASSERT_TRUE(
        testing_support::WriteFileBytes(endpoints, tallowin::Utf8ToGbk(testing_support::ReadFileBytes(endpoints))));
    const fs::path options = folder / "options" / "options.ini";
    ASSERT_TRUE(testing_support::WriteFileBytes(options, tallowin::Utf8ToGbk("[SAVE]\r\ntype=5\r\n")));
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(4);
    const fs::path list = temp_.path() / "list.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), rows));
    const fs::path csv = Under(temp_.path(), "数据包 夏") / "pack.csv";
    fs::create_directories(csv.parent_path());
    const Outcome collected = Run({WindowsPath(folder / "tallowin-collect.exe"), "--list", WindowsPath(list), "--out",
                                   WindowsPath(csv), "--quiet"},
                                  "collect.txt");
    ASSERT_EQ(collected.exitCode, 0) << collected.output;
    tallowin::PackageFile package;
    std::string error;
    ASSERT_TRUE(tallowin::ReadPackageFile(csv.string(), package, &error)) << error;
    EXPECT_EQ(package.records.size(), rows.size());
    const fs::path library = tallowin::CopiedLibrary::DefaultPath(folder.string());
    EXPECT_TRUE(fs::is_regular_file(library)) << "the library in the program folder";

    // The silent uninstall: the program goes, the seller's files stay.
    const Outcome removed = Run({WindowsPath(Under(folder, kUninstaller)), "/S"}, "uninstall.txt");
    ASSERT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_FALSE(fs::exists(folder / "tallowin-collect.exe"));
    EXPECT_FALSE(fs::exists(folder / "tallowin.exe"));
    EXPECT_FALSE(fs::exists(Under(folder, kUninstaller)));
    EXPECT_TRUE(StartMenuFolders().empty()) << "the start-menu folder is removed";
    EXPECT_FALSE(UninstallEntryThere()) << "no longer listed in the system's programs";
    for (const fs::path& kept : {endpoints, options, library, csv})
        EXPECT_TRUE(fs::is_regular_file(kept)) << kept << " is the seller's and stays";
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".dll") || name.ends_with(".exe") || name.ends_with(".qm")) << entry.path();
    }
}

}  // namespace
