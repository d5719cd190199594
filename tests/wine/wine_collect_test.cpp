// tallowin-collect.exe (the Windows build) under Wine against the sample market on this machine, beside this
// build's tallowin-collect: a shop of Chinese titles with pictures on, into a package folder named in Chinese, the
// options and endpoints files in GBK, the Windows run killed part-way and resumed from its journal. Both packages
// must be the same bytes apart from the local picture references, and both picture folders the same files. Then the
// work done on a package afterwards, in a folder named in Chinese: its failed pictures fetched again, and the
// package checked again against the market in its changed mode.
// scripts/windows runs it with TALLOWIN_WINE (the Wine loader) and TALLOWIN_WINDOWS_COLLECT (the .exe).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "channels.h"
#include "collect_process.h"
#include "collector/picture_failures.h"
#include "collector/picture_files.h"
#include "library/copied_library.h"
#include "listing/list_file.h"
#include "market.h"
#include "package/package_file.h"
#include "picture_routes.h"
#include "run/picture_retry.h"
#include "run/run_journal.h"
#include "run_harness.h"
#include "strict_csv.h"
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

constexpr int kItems = 16;
const std::string kPackageFolder = "宝贝数据包 春季";  // Chinese and a space
const std::string kRunFolderOfWindows = "运行目录";

// Every file under `folder` by its path below it, with its bytes; a picture the package names by a run's own name
// (`pictures`, see WithRunNamesAlike) under what that name became.
std::map<std::u8string, std::string> FilesUnder(const fs::path& folder,
                                                const std::map<std::string, std::string>& pictures) {
    std::map<std::u8string, std::string> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file())
            continue;
        fs::path name = fs::relative(entry.path(), folder);
        if (const auto renamed = pictures.find(entry.path().stem().string()); renamed != pictures.end())
            name.replace_filename(renamed->second + entry.path().extension().string());
        files[name.u8string()] = testing_support::ReadFileBytes(entry.path());
    }
    return files;
}

// The package's text with the references to its own folder made alike: `root` (the package folder as the run named
// it) becomes "<package>", and on Windows the separators after it become "/" up to the end of the reference.
std::string WithReferencesAlike(const std::string& text, const std::string& root, bool windows) {
    const std::string scheme = windows ? "file:///" : "file://";
    const std::string marker = "<package>";
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t found = text.find(root, at);
        if (found == std::string::npos)
            break;
        std::size_t copyEnd = found;
        if (found >= scheme.size() && text.compare(found - scheme.size(), scheme.size(), scheme) == 0)
            copyEnd = found - scheme.size();
        out.append(text, at, copyEnd - at);
        if (copyEnd != found)
            out += "file://";
        out += marker;
        at = found + root.size();
        if (windows) {
            for (; at < text.size() && std::string_view("\"<>|\r\n").find(text[at]) == std::string_view::npos; ++at)
                out += text[at] == '\\' ? '/' : text[at];
        }
    }
    out.append(text, at, std::string::npos);
    return out;
}

// What differs between two runs by design, named alike: the main and sale pictures' names (MD5 of the time of
// download, the title and the item number) become "<picture ITEM K>" and the numbers given to custom properties
// (drawn at random) "<number K>", K counted within the item. `pictures` receives each picture's name and what it
// became.
std::string WithRunNamesAlike(const std::string& field, const std::string& item,
                              std::map<std::string, std::string>& own, std::map<std::string, std::string>& pictures) {
    static const std::regex named(R"(\b([0-9a-f]{32})(:\d+:\d+:)|\b(999\d{5})()\b)");
    std::string out;
    auto last = field.cbegin();
    for (std::sregex_iterator match(field.begin(), field.end(), named), end; match != end; ++match) {
        out.append(last, (*match)[0].first);
        const bool picture = (*match)[1].matched;
        const std::string value = (*match)[picture ? 1 : 3].str();
        const auto [at, added] =
            own.emplace(value, picture ? "<picture " + item + " " + std::to_string(own.size()) + ">"
                                       : "<number " + std::to_string(own.size()) + ">");
        if (picture)
            pictures[value] = at->second;
        out += at->second + (*match)[picture ? 2 : 4].str();
        last = (*match)[0].second;
    }
    out.append(last, field.cend());
    return out;
}

// A package's lines with the run's own names made alike, the items by item number: a run's workers finish items in
// no fixed order.
struct Package {
    std::vector<std::vector<std::string>> head;
    std::map<std::string, std::vector<std::string>> items;
    std::map<std::string, std::string> pictures;
    std::string error;
};

Package ReadPackage(const std::string& text) {
    Package package;
    strict_csv::Table table = strict_csv::Parse(text);
    package.error = table.error;
    for (std::size_t line = 0; line < table.lines.size(); ++line) {
        std::vector<std::string>& fields = table.lines[line];
        if (line < 3 || fields.size() <= 36) {
            package.head.push_back(fields);
            continue;
        }
        const std::string item = fields[36];
        std::map<std::string, std::string> own;
        for (std::string& field : fields)
            field = WithRunNamesAlike(field, item, own, package.pictures);
        if (!package.items.emplace(item, fields).second)
            package.error += "item " + item + " twice; ";
    }
    return package;
}

// A program's output for a failure message: its start (where the run's own lines are; Wine's report of a crash
// follows them at length) and its end.
std::string Shown(const std::string& text) {
    if (text.size() <= 6000)
        return text;
    return text.substr(0, 4000) + "\n[...]\n" + text.substr(text.size() - 2000);
}

// The parts of two packages that must agree: the head lines and each item's line (but for `except`), field by field.
void ExpectAlike(const Package& linux, const Package& windows, const std::set<std::string>& except) {
    EXPECT_EQ(windows.head, linux.head);
    for (const auto& [item, fields] : linux.items) {
        const auto found = windows.items.find(item);
        if (except.contains(item) || found == windows.items.end())
            continue;
        for (std::size_t field = 0; field < fields.size(); ++field) {
            EXPECT_EQ(field < found->second.size() ? found->second[field] : "(none)", fields[field])
                << "item " << item << ", field " << field;
        }
        EXPECT_EQ(found->second.size(), fields.size()) << "item " << item;
    }
}

std::set<std::string> ItemsOf(const Package& package) {
    std::set<std::string> items;
    for (const auto& [item, fields] : package.items)
        items.insert(item);
    return items;
}

class CollectUnderWine : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_regular_file(wine_)) << "TALLOWIN_WINE names no Wine loader: " << wine_;
        ASSERT_TRUE(fs::is_regular_file(program_)) << "TALLOWIN_WINDOWS_COLLECT names no program: " << program_;
        market::MarketOptions options;
        options.latencyMs = 60;  // a pace at which a run is killed long before its last item
        // The dynamic data's HTTPS addresses name the market "localhost", a loopback name the request layer allows
        // without a lookup: the Schannel of this curl matches a certificate's DNS names only, not its address.
        options.httpsName = "localhost";
        ASSERT_NO_FATAL_FAILURE(Serve(options));
        ASSERT_TRUE(tallowin::WriteListFile(list_.string(), rows_));
    }

    // Puts a market with `options` in the place of the one there (the run directories made after it name it).
    void Serve(market::MarketOptions options) {
        options.httpsName = "localhost";
        server_.reset();
        server_ = std::make_unique<market::SampleMarket>(options);
        ASSERT_TRUE(server_->Start());
    }

    // The market's endpoints in the run directory `home`, written in GBK.
    void WriteEndpoints(const fs::path& home) {
        EXPECT_TRUE(server_->WriteEndpointsFile(home.string()));
        const fs::path endpoints = home / "options" / "endpoints.ini";
        const std::string written = testing_support::ReadFileBytes(endpoints);
        EXPECT_TRUE(testing_support::WriteFileBytes(endpoints,
                                                    tallowin::Utf8ToGbk("; 本机的样品市场（测试用）\r\n") + written));
    }

    // A run directory: the market's endpoints and the options with picture download on, both written in GBK.
    fs::path RunDirectory(const std::string& name) {
        const fs::path home = Under(temp_.path(), name);
        fs::create_directories(home);
        WriteEndpoints(home);
        // A misread "真" would turn the pictures off, which the comparison of the picture folders would show.
        EXPECT_TRUE(testing_support::WriteFileBytes(
            home / "options" / "options.ini",
            tallowin::Utf8ToGbk("[DL_PIC]\r\ndownload=真\r\nfall=3\r\nqcl=1\r\n[SAVE]\r\ntype=5\r\n")));
        return home;
    }

    // Starts this build's tallowin-collect, or with `windows` the Windows one under Wine, in the run directory
    // `home`, paths in the program's own form.
    std::unique_ptr<CollectProcess> Start(bool windows, const fs::path& home, const std::vector<fs::path>& paths,
                                          const std::vector<std::string>& flags, const std::string& output) {
        const auto form = [windows](const fs::path& path) { return windows ? WindowsPath(path) : path.string(); };
        testing_support::ScopedEnv local("TALLOWIN_LOOPBACK_ONLY", "1");
        testing_support::ScopedEnv quiet("WINEDEBUG", "-all");
        testing_support::ScopedEnv runDirectory("TALLOWIN_HOME", form(home));
        testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", form(server_->CaFile()));
        std::vector<std::string> arguments;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            arguments.push_back(flags[i]);
            if (i < paths.size())
                arguments.push_back(form(paths[i]));
        }
        return std::make_unique<CollectProcess>(arguments, temp_.path() / output, -1,
                                                windows ? std::vector<std::string>{wine_, program_}
                                                        : std::vector<std::string>{collect_testing::CollectProgram()});
    }

    // The package at `csv` (a run of `windows` or not), read with its run's own names made alike.
    Package Read(const fs::path& csv, bool windows) {
        const std::string bytes = testing_support::ReadFileBytes(csv);
        const std::string text = tallowin::GbkToUtf8(bytes);
        // Text that round-trips through GBK compares as its bytes do.
        EXPECT_EQ(tallowin::Utf8ToGbk(text), bytes) << csv;
        const std::string root = windows ? WindowsPath(csv.parent_path()) : csv.parent_path().string();
        if (windows) {
            EXPECT_NE(text.find("file:///" + root + "\\pack\\"), std::string::npos)
                << "the local references are in Windows form (drive, backslashes)";
        }
        Package package = ReadPackage(WithReferencesAlike(text, root, windows));
        EXPECT_EQ(package.error, "") << csv;
        return package;
    }

    void ExpectItemFolders(const fs::path& pictures) {
        for (const tallowin::ItemRow& row : rows_) {
            const std::string folder = tallowin::ItemFolderName(run_testing::TitleInPackage(row.id));
            EXPECT_TRUE(fs::is_directory(Under(pictures, folder))) << folder;
        }
    }

    const std::string wine_ = Variable("TALLOWIN_WINE");
    const std::string program_ = Variable("TALLOWIN_WINDOWS_COLLECT");
    std::unique_ptr<market::SampleMarket> server_;
    testing_support::TempDir temp_;
    const std::vector<tallowin::ItemRow> rows_ = run_testing::Rows(kItems);
    const fs::path list_ = temp_.path() / "list.txt";
};

TEST_F(CollectUnderWine, AShopOfChineseTitlesKilledResumedAndEqualToTheLinuxPackage) {
    const fs::path linuxCsv = Under(RunDirectory("linux"), kPackageFolder) / "pack.csv";
    const Outcome linuxRun =
        Start(false, linuxCsv.parent_path().parent_path(), {list_, linuxCsv}, {"--list", "--out"}, "linux.txt")->Wait();
    ASSERT_EQ(linuxRun.exitCode, 0) << Shown(linuxRun.output);
    const Package linux = Read(linuxCsv, false);
    ASSERT_EQ(ItemsOf(linux), collect_testing::Ids(rows_));

    // The same run on Windows: the same package, the same pictures under the same names.
    const fs::path windowsCsv = Under(RunDirectory(kRunFolderOfWindows), kPackageFolder) / "pack.csv";
    const Outcome windowsRun =
        Start(true, windowsCsv.parent_path().parent_path(), {list_, windowsCsv}, {"--list", "--out"}, "windows.txt")
            ->Wait();
    ASSERT_EQ(windowsRun.exitCode, 0) << Shown(windowsRun.output);
    const Package windows = Read(windowsCsv, true);
    EXPECT_EQ(ItemsOf(windows), collect_testing::Ids(rows_)) << "every item once";
    ExpectAlike(linux, windows, {});
    const auto linuxFiles = FilesUnder(linuxCsv.parent_path() / "pack", linux.pictures);
    const auto windowsFiles = FilesUnder(windowsCsv.parent_path() / "pack", windows.pictures);
    EXPECT_FALSE(windowsFiles.empty()) << "pictures were downloaded";
    EXPECT_TRUE(linuxFiles == windowsFiles)
        << linuxFiles.size() << " files on Linux, " << windowsFiles.size() << " under Wine";
    ExpectItemFolders(windowsCsv.parent_path() / "pack");

    // Killed part-way on Windows and resumed from its journal.
    const fs::path home = RunDirectory(kRunFolderOfWindows + " 续");
    const fs::path csv = Under(home, kPackageFolder) / "pack.csv";
    const std::string journal = tallowin::JournalPathFor(csv.string());
    const auto journalled = [&journal] {
        tallowin::RecoveredRun run;
        return tallowin::ReadJournal(journal, run, nullptr) ? run.entries.size() : 0u;
    };
    {
        const auto first = Start(true, home, {list_, csv}, {"--list", "--out"}, "first.txt");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (journalled() < 4 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(first->Pid(), SIGKILL);
        const Outcome killed = first->Wait();
        ASSERT_EQ(killed.signal, SIGKILL) << Shown(killed.output);
    }
    ASSERT_FALSE(fs::exists(csv)) << "no package from a killed run";
    tallowin::RecoveredRun recovered;
    ASSERT_TRUE(tallowin::ReadJournal(journal, recovered, nullptr));
    ASSERT_GE(recovered.entries.size(), 4u);
    ASSERT_LT(recovered.entries.size(), rows_.size()) << "killed part-way";
    std::map<std::string, int> requestsAtKill;
    for (const tallowin::ItemRow& row : rows_)
        requestsAtKill[row.id] = server_->State().ItemRequests(row.id);
    const Outcome resumed = Start(true, home, {csv}, {"--out", "--resume"}, "resumed.txt")->Wait();
    ASSERT_EQ(resumed.exitCode, 0) << Shown(resumed.output);
    EXPECT_FALSE(fs::exists(journal)) << "the journal of a written package is removed";
    const Package again = Read(csv, true);
    EXPECT_EQ(ItemsOf(again), collect_testing::Ids(rows_)) << "every item once";
    for (const tallowin::JournalEntry& entry : recovered.entries) {
        EXPECT_EQ(server_->State().ItemRequests(entry.itemNumber), requestsAtKill[entry.itemNumber])
            << entry.itemNumber << " was fetched again";
    }
    // The journalled items come into the package as they were collected. The others are not compared: a resumed
    // run collects them with another history (items in flight were fetched twice; the items journalled before are
    // not collected again), and a Linux run killed and resumed differs from its uninterrupted run in them too.
    std::set<std::string> notJournalled = collect_testing::Ids(rows_);
    for (const tallowin::JournalEntry& entry : recovered.entries)
        notJournalled.erase(entry.itemNumber);
    ExpectAlike(linux, again, notJournalled);
    // Every picture the package names is there.
    for (const auto& [name, placeholder] : again.pictures)
        EXPECT_TRUE(fs::is_regular_file(csv.parent_path() / "pack" / (name + ".tbi"))) << name;
    ExpectItemFolders(csv.parent_path() / "pack");
}

// The pictures that failed in a Windows run fetched again by tallowin-collect.exe --retry-pictures: the list beside
// a package in a folder named in Chinese is found, and the pictures come into its picture folder.
TEST_F(CollectUnderWine, RetriesTheFailedPicturesOfAPackageInAChineseFolder) {
    const std::vector<tallowin::ItemRow> rows(rows_.begin(), rows_.begin() + 3);
    std::set<std::string> faulted;
    for (const tallowin::ItemRow& row : rows) {
        faulted.insert(market::MarketMainPictures(row.id)[0]);
        server_->State().SetFault(market::MarketMainPictures(row.id)[0], market::Fault::NotFound);
    }
    const fs::path list = temp_.path() / "three.txt";
    ASSERT_TRUE(tallowin::WriteListFile(list.string(), rows));
    const fs::path home = RunDirectory(kRunFolderOfWindows + " 图片");
    const fs::path csv = Under(home, kPackageFolder) / "pack.csv";
    const Outcome run = Start(true, home, {list, csv}, {"--list", "--out"}, "run.txt")->Wait();
    ASSERT_EQ(run.exitCode, 0) << Shown(run.output);
    // The faulted pictures the list beside the package names, by their files.
    const auto listedFaulted = [&] {
        tallowin::FailedPictureList listed;
        std::map<std::string, std::string> files;
        if (!tallowin::ReadFailedPictureList(csv.string(), listed, nullptr))
            return files;
        for (const tallowin::FailedPicture& picture : listed.pictures) {
            const std::string path = picture.address.substr(server_->BaseUrl().size());
            if (faulted.count(path) != 0)
                files[path] = picture.file;
        }
        return files;
    };
    const std::map<std::string, std::string> failed = listedFaulted();
    ASSERT_EQ(failed.size(), faulted.size());

    server_->State().ClearFaults();
    const Outcome retry = Start(true, home, {csv}, {"--retry-pictures"}, "retry.txt")->Wait();
    ASSERT_EQ(retry.exitCode, 0) << Shown(retry.output);
    EXPECT_TRUE(listedFaulted().empty()) << "the list beside the package no longer names them";
    for (const auto& [path, file] : failed) {
        EXPECT_EQ(testing_support::ReadFileBytes(csv.parent_path() / "pack" / (file + ".tbi")),
                  market::MarketPictureBytes(path))
            << path;
    }
}

// A package in a folder named in Chinese checked again by tallowin-collect.exe --recheck against the market in its
// changed mode: the report and the update package are written beside it, the update package holds exactly the items
// whose price, stock or SKUs changed, and the library in the run directory keeps the check.
TEST_F(CollectUnderWine, RechecksAPackageInAChineseFolder) {
    // The item proxy and the direct address, which both answer with the item page: the copy and the check read each
    // item from the same kind of answer, whichever channel a worker takes.
    market::MarketOptions options;
    options.channelAnswer = market::EncodeChannelAnswer({market::MarketChannels()[1], market::MarketChannels()[2]});
    ASSERT_NO_FATAL_FAILURE(Serve(options));
    const fs::path home = RunDirectory(kRunFolderOfWindows + " 检查");
    const fs::path folder = Under(home, kPackageFolder);
    const fs::path csv = folder / "pack.csv";
    const Outcome copy = Start(true, home, {list_, csv}, {"--list", "--out"}, "copy.txt")->Wait();
    ASSERT_EQ(copy.exitCode, 0) << Shown(copy.output);

    // Some time later the market has changed (the same market: its address and certificate stay).
    server_->State().changedSeed = 11;
    std::set<std::string> changed;
    for (const tallowin::ItemRow& row : rows_) {
        switch (server_->State().ChangeOf(row.id)) {
            case market::ItemChange::Price:
            case market::ItemChange::Stock:
            case market::ItemChange::PriceAndStock:
            case market::ItemChange::SkuAdded:
            case market::ItemChange::SkuRemoved:
                changed.insert(row.id);
                break;
            default:
                break;
        }
    }
    ASSERT_FALSE(changed.empty()) << "the changed mode changed no item at this seed";
    const fs::path report = Under(folder, "变化报告.csv");
    const fs::path update = Under(folder, "更新包.csv");
    const Outcome check =
        Start(true, home, {csv, report, update}, {"--recheck", "--report", "--out"}, "check.txt")->Wait();
    ASSERT_EQ(check.exitCode, 0) << Shown(check.output);
    EXPECT_FALSE(fs::exists(tallowin::JournalPathFor(update.string()))) << "the finished check removed its journal";

    const strict_csv::Table table = strict_csv::Parse(testing_support::ReadFileBytes(report));
    ASSERT_TRUE(table.error.empty()) << table.error;
    EXPECT_EQ(table.lines.size(), rows_.size() + 1) << "a line for each item under the head";
    tallowin::PackageFile updated;
    std::string error;
    ASSERT_TRUE(tallowin::ReadPackageFile(update.string(), updated, &error)) << error;
    std::set<std::string> items;
    for (const std::string& line : updated.records) {
        std::vector<std::string> fields;
        ASSERT_TRUE(tallowin::SplitRecord(line, fields));
        ASSERT_GT(fields.size(), 36u);
        items.insert(fields[36]);
    }
    EXPECT_EQ(items, changed);
    EXPECT_TRUE(fs::is_directory(Under(folder, "更新包"))) << "the update package's picture folder";

    auto library =
        tallowin::CopiedLibrary::Open(tallowin::CopiedLibrary::DefaultPath(home.string()), [](const std::string&) {});
    ASSERT_TRUE(library->Available()) << library->Problem();
    EXPECT_EQ(library->History(rows_[0].id).size(), 1u) << "the check is kept in the run directory's library";
}

}  // namespace
