/*
 * Runs the collector end to end against the sample market and checks where pictures land. The
 * first test parses the CSV package of a 12-row run. It matches each record's picture fields
 * against the files in the package's items folder and against the bytes the market serves. The
 * second test stalls every picture download, stops the run, and checks that it ends quickly and
 * leaves the items folder empty. Both tests rely on RunFixture for the market, the host and the
 * package folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "picture_routes.h"
#include "run_harness.h"

namespace {

namespace fs = std::filesystem;
using run_testing::CountContaining;
using run_testing::ParseRecords;
using run_testing::Rows;
using run_testing::RunFixture;

// Collects regular files at any depth. A folder that can't be opened sets ignored and yields an
// empty list instead of throwing, so a test can expect an empty list when the items folder was
// never created.
std::vector<fs::path> FilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    return files;
}

TEST(PictureRun, ThePackageFolderHoldsThePicturesTheRecordsName) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    const std::vector<tallowin::ItemRow> rows = Rows(12);
    auto run = fixture.Start(rows);
    ASSERT_TRUE(fixture.host.WaitEnded());
    run.reset();
    const std::string pictures = fixture.folder.str() + "/items";
    const auto records = ParseRecords(fixture.CsvText(), 3);
    ASSERT_EQ(records.size(), rows.size());
    // A main entry is a 32-hex-digit name, a literal 1 and a one-digit index, ending in "|;". The
    // index group is checked against the entry's position below.
    const std::regex mainEntry("([0-9a-f]{32}):1:([0-9]):\\|;");
    const std::regex localFile("file://(/[^\"]+?)\"");
    int localPictures = 0;
    int withMainPictures = 0;
    for (const auto& record : records) {
        const std::string& id = record[36];
        const std::string& picture = record[28];
        std::vector<std::string> names;
        for (std::sregex_iterator it(picture.begin(), picture.end(), mainEntry), end; it != end; ++it) {
            // Indexes must run 0, 1, 2 in order: the third entry found must carry 2, because names
            // holds two entries by then.
            EXPECT_EQ((*it)[2].str(), std::to_string(names.size()));
            names.push_back((*it)[1].str());
        }
        // The open-platform channel answers with the title alone: such an item has no main pictures.
        if (!names.empty()) {
            ++withMainPictures;
            EXPECT_EQ(names.size(), static_cast<std::size_t>(market::kMainPictureCount)) << id << " " << picture;
            for (std::size_t i = 0; i < names.size(); ++i) {
                // The i-th named .tbi file must hold the same bytes the market serves for the
                // item's i-th main picture.
                EXPECT_EQ(testing_support::ReadFileBytes(pictures + "/" + names[i] + ".tbi"),
                          market::MarketPictureBytes(market::MarketMainPictures(id)[i]));
            }
        }
        const std::string& description = record[20];
        for (const std::string& path : market::MarketDescriptionPictures(id)) {
            // The blank GIF, the "404" page and the empty answer fail; the failure mode 1 keeps them online.
            const bool fails =
                path.ends_with("/blank.gif") || path.ends_with("/missing.jpg") || path.ends_with("/empty.jpg");
            // A working picture's URL must be gone from the description, and a failing one must
            // still be there.
            EXPECT_EQ(description.find("http://" + fixture.server->HostPort() + path) != std::string::npos, fails)
                << path << " in " << description;
        }
        for (std::sregex_iterator it(description.begin(), description.end(), localFile), end; it != end; ++it) {
            EXPECT_TRUE(fs::is_regular_file((*it)[1].str())) << (*it)[1].str();
            ++localPictures;
        }
        const std::string& wireless = record[47];
        EXPECT_TRUE(wireless.starts_with("<wapDesc><img>" + pictures + "/")) << wireless;
    }
    EXPECT_GT(localPictures, 0);
    EXPECT_GT(withMainPictures, 0);

    for (const fs::path& file : FilesUnder(pictures))
        EXPECT_EQ(file.string().find(".tmp"), std::string::npos) << file;
    // This log line appears twice per row, so 24 times for the 12 rows.
    EXPECT_EQ(CountContaining(fixture.host.Logs(), "  个宝贝   销售属性图片数据！\r\n"), 2 * 12);
}

TEST(PictureRun, AStopDuringPictureDownloadsEndsPromptlyAndLeavesNoHalfFile) {
    RunFixture fixture;
    ASSERT_TRUE(fixture.started);
    fixture.server->State().timeoutSeconds = 120;
    fixture.server->State().SetFault("pictures", market::Fault::Timeout);
    auto run = fixture.Start(Rows(10));
    testing_support::WaitUntil([&] { return CountContaining(fixture.host.Logs(), " 个宝贝 描述图片 1/") >= 5; });
    // Exactly five lines are required, so no sixth row has reached its first description picture
    // yet.
    ASSERT_EQ(CountContaining(fixture.host.Logs(), " 个宝贝 描述图片 1/"), 5) << "every worker is on a picture";
    ASSERT_TRUE(testing_support::WaitUntil([&] { return fixture.server->State().tricklingPictures.load() >= 5; }))
        << "bytes are trickling into every worker's picture";

    const auto stopStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(run->Stop(true));
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(20))
        << "a trickling picture would hold a worker for two minutes";
    EXPECT_EQ(fixture.host.Report().recordCount, 0);
    EXPECT_EQ(FilesUnder(fixture.folder.path() / "items"), std::vector<fs::path>{}) << "no picture, whole or half";
}

}  // namespace
