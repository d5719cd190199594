/*
 * Tests the picture stage and its helpers. Description pictures are fetched through XmlVisit and
 * rewritten to local references as the failure mode decides, while main and sale pictures are
 * fetched through Visit and saved as .tbi entries in the item's picture field. PictureAnswers
 * serves canned answers per address and records every request. Stage builds one item, its options
 * and a temporary package folder, runs DownloadPictures, and computes the paths and references the
 * tests expect. Tests that change the process-wide size or work limits restore them right after
 * Run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform.h"
#include "collector/picture_files.h"
#include "collector/pictures.h"
#include "support.h"
#include "web/limits.h"
#include "web/md5.h"
#include "web/text.h"

namespace tallowin {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// kJpeg and kPng are answers that the stage types as jpg and png, as the expected references and
// file names below show.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF picture";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png picture";
// An answer of no recognised picture type; for a description picture it leads to a second fetch of
// the same address through Visit.
const std::string kHtml = "<!DOCTYPE html><html>moved</html>";

// Answers by address, one answer after another (the last one repeats); records what was asked.
class PictureAnswers final : public PageRequests {
public:
    std::map<std::string, std::vector<std::string>> xml;
    std::map<std::string, std::vector<std::string>> page;
    // Every address asked, in order and with duplicates, so tests can count fetches and retries.
    std::vector<std::string> xmlAsked;
    std::vector<std::string> pageAsked;
    // Read by the cancel hook that Stage passes in; when true, every request returns empty before
    // any size or table check.
    bool stopped = false;
    // Addresses whose answer passes the request's size limit: refused, as the request layer refuses them.
    std::set<std::string> tooLarge;

    // Reports only whether the latest request was refused as too large; Next clears the flag on
    // every call, so a refusal never carries over to the next answer.
    AnswerFacts LastAnswer() const override { return {cut_, ""}; }

    std::string Visit(const std::string& address, const HttpVisitOptions& options) override {
        // Every request must carry a cancel hook; a missing one fails the running test.
        EXPECT_TRUE(static_cast<bool>(options.cancel));
        pageAsked.push_back(address);
        return Next(page, address, options.cancel);
    }
    // Neither recorded nor answered, so a picture fetched this way would only show up as missing.
    std::string VisitThreaded(const std::string&, const HttpVisitThreadedOptions&) override { return {}; }
    std::string XmlVisit(const std::string& address, const XmlHttpVisitOptions& options) override {
        EXPECT_TRUE(static_cast<bool>(options.cancel));
        xmlAsked.push_back(address);
        return Next(xml, address, options.cancel);
    }

private:
    // Checks run in order: cancel, then size refusal, then the table. With the list {"", kPng},
    // the first call returns the empty answer and drops it, and every later call returns kPng,
    // because the last entry is never removed.
    std::string Next(std::map<std::string, std::vector<std::string>>& table, const std::string& address,
                     const CancelHook& cancel) {
        cut_ = false;
        if (cancel())
            return {};
        if (tooLarge.count(address)) {
            cut_ = true;
            return {};
        }
        auto found = table.find(address);
        if (found == table.end() || found->second.empty())
            return {};
        std::string answer = found->second.front();
        if (found->second.size() > 1)
            found->second.erase(found->second.begin());
        return answer;
    }
    bool cut_ = false;
};

// The local references as the system the program runs on writes them.
#ifdef _WIN32
const std::string kSeparator = "\\";
const std::string kFileScheme = "file:///";
#else
const std::string kSeparator = "/";
const std::string kFileScheme = "file://";
#endif

// One item ready to run: item 501 at position 4 of 10 on worker 3, which the progress lines quote
// as 3 and 4/10. Description pictures are on and failure mode 1 applies unless a test changes
// them; layout 5 is the default.
struct Stage {
    TempDir folder;
    PictureAnswers requests;
    Endpoints endpoints;
    std::vector<std::string> logs;
    ItemWork item;
    OptionSnapshot options;
    int layout = 5;

    Stage() {
        item.itemNumber = "501";
        item.position = 4;
        item.itemTotal = 10;
        item.workerNumber = 3;
        item.data.title = "红色 T恤";
        options.downloadDescPictures = 1;
        options.pictureFailMode = 1;
    }
    std::string Pictures() const { return (folder.path() / "pkg").string(); }
    // The context is rebuilt from the current members on each call, so changes to the item,
    // options or layout between two runs take effect. create_directories leaves an existing folder
    // alone.
    void Run() {
        fs::create_directories(Pictures());
        StageContext context{requests, endpoints, options, [this] { return requests.stopped; },
                             [this](const std::string& line) { logs.push_back(line); }};
        context.pictureFolder = Pictures();
        context.packageLayout = layout;
        DownloadPictures(item, context);
    }
    // Follows the current title, so a title change between runs moves the expected folder as well.
    std::string ItemFolder() const { return Pictures() + kSeparator + ItemFolderName(item.data.title); }
    std::string FileRef(const std::string& address, const std::string& type) const {
        return kFileScheme + ItemFolder() + kSeparator + Md5Hex16(address) + "." + type;
    }
    // Whole-line equality, so expected lines need their leading spaces and the trailing \r\n.
    bool Has(const std::string& line) const {
        for (const std::string& logged : logs) {
            if (logged == line)
                return true;
        }
        return false;
    }
    // The error code swallows a missing folder, giving an empty list, and subfolders are skipped,
    // so an empty result means no picture file was written there.
    std::vector<std::string> FilesIn(const std::string& path) const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(FilePath(path), ignored)) {
            if (entry.is_regular_file())
                names.push_back(PathText(entry.path().filename()));
        }
        return names;
    }
};

// Every answer kind under every failure mode, twenty runs. A good answer is saved and referenced
// in all modes. For a failed one, modes 0 and 1 keep the online address, mode 2 removes it, and
// mode 3 fetches once more before removing it.
TEST(DescriptionPictures, EachFailureModeWithGoodBlankMissingAndEmptyAnswers) {
    struct Answer {
        const char* name;
        std::string bytes;
        bool good;
    };
    // The last case shows that a 404 placed after a zero byte does not mark an answer as failed,
    // so it is saved like the good one.
    const std::vector<Answer> answers = {
        {"good", kJpeg, true},
        {"1x1 gif", std::string(kBlankGif), false},
        {"404 page", "<html><title>404 Not Found</title></html>", false},
        {"empty", "", false},
        {"404 only after a zero byte", std::string("\xFF\xD8\x00 404", 6), true},
    };
    const std::string address = "p.test/d/a.jpg";
    for (const int mode : {0, 1, 2, 3}) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(answer.name) + ", mode " + std::to_string(mode));
            Stage stage;
            stage.options.pictureFailMode = mode;
            // Addresses sit between doubled quotes; a removed picture leaves those four quotes
            // with nothing between them.
            stage.item.data.description = "<p><IMG class=x src=\"\"http://" + address + "\"\" /></p>";
            stage.requests.xml["http://" + address] = {answer.bytes};
            stage.Run();
            const std::string kept = "<p><IMG class=x src=\"\"" + stage.FileRef(address, "jpg") + "\"\" /></p>";
            const std::string removed = "<p><IMG class=x src=\"\"\"\" /></p>";
            // The shared start of the failure lines; each mode appends its own action and the 1/1
            // count.
            const std::string failedLine = " 线程：3  第:4/10 个宝贝 描述图片 字节集为0 ";
            EXPECT_TRUE(stage.Has(" 线程：3  正在下载第:4/10 个宝贝 描述图片 1/1\r\n"));
            if (answer.good) {
                EXPECT_EQ(stage.item.data.description, kept);
                EXPECT_EQ(ReadFileBytes(stage.ItemFolder() + "/" + Md5Hex16(address) + ".jpg"), answer.bytes);
                EXPECT_EQ(stage.requests.xmlAsked.size(), 1u);
                continue;
            }
            EXPECT_TRUE(stage.FilesIn(stage.ItemFolder()).empty()) << "a failed picture writes no file";
            if (mode == 2) {
                EXPECT_EQ(stage.item.data.description, removed);
                EXPECT_TRUE(stage.Has(failedLine + "已经删除 1/1\r\n"));
            } else if (mode == 3) {
                EXPECT_EQ(stage.item.data.description, removed);
                EXPECT_TRUE(stage.Has(failedLine + "正在重新下载 1/1\r\n"));
                EXPECT_FALSE(stage.Has(failedLine + "重新下载失败===已经删除图片 1/1\r\n")) << "pass 3 only";
                // Two requests: the first fetch and the single retry. The fake repeats its only
                // answer, so the retry fails the same way.
                EXPECT_EQ(stage.requests.xmlAsked.size(), 2u);
            } else {
                EXPECT_EQ(stage.item.data.description, "<p><IMG class=x src=\"\"http://" + address + "\"\" /></p>");
                EXPECT_EQ(stage.requests.xmlAsked.size(), 1u);
            }
        }
    }
}

// a.png answers empty and then kPng, so its retry succeeds and it is kept. The background picture
// has no answer, fails both times and is removed, and its removal produces the final-failure line
// that the lone img in the previous test does not.
TEST(DescriptionPictures, ARetryThatSucceedsKeepsThePictureAndPassThreeLogsAFinalFailure) {
    Stage stage;
    stage.options.pictureFailMode = 3;
    stage.item.data.description =
        "<img src=\"\"http://p.test/a.png\"\"><td background=\"\"http://p.test/bg.jpg\"\"></td>";
    stage.requests.xml["http://p.test/a.png"] = {"", kPng};
    stage.Run();
    EXPECT_EQ(stage.item.data.description,
              "<img src=\"\"" + stage.FileRef("p.test/a.png", "png") + "\"\"><td background=\"\"\"\"></td>");
    const std::string failedLine = " 线程：3  第:4/10 个宝贝 描述图片 字节集为0 ";
    EXPECT_TRUE(stage.Has(failedLine + "正在重新下载 1/1\r\n"));
    EXPECT_TRUE(stage.Has(failedLine + "重新下载失败===已经删除图片 1/1\r\n"));
    EXPECT_EQ(ReadFileBytes(stage.ItemFolder() + "/" + Md5Hex16("p.test/a.png") + ".png"), kPng);
}

// With description pictures off, no XmlVisit is made and both descriptions stay as written, but
// the main picture is still fetched through Visit with its _50x50.jpg suffix stripped from the
// address.
TEST(DescriptionPictures, OffLeavesTheDescriptionsAndStillFetchesMainPictures) {
    Stage stage;
    stage.options.downloadDescPictures = 0;
    stage.item.data.description = "<img src=\"\"http://p.test/a.jpg\"\">";
    stage.item.data.wireless_desc = "<wapDesc><img>http://p.test/a.jpg</img></wapDesc>";
    stage.item.pageText = "<img data-src=\"//p.test/m/1.jpg_50x50.jpg\">";
    stage.requests.xml["http://p.test/a.jpg"] = {kJpeg};
    stage.requests.page["http://p.test/m/1.jpg"] = {kJpeg};
    stage.Run();
    EXPECT_EQ(stage.item.data.description, "<img src=\"\"http://p.test/a.jpg\"\">");
    EXPECT_EQ(stage.item.data.wireless_desc, "<wapDesc><img>http://p.test/a.jpg</img></wapDesc>");
    EXPECT_TRUE(stage.requests.xmlAsked.empty());
    EXPECT_EQ(stage.requests.pageAsked, std::vector<std::string>{"http://p.test/m/1.jpg"});
}

TEST(DescriptionPictures, SameAddressTwiceUnknownTypeAmpAndTheMobilePass) {
    Stage stage;
    const std::string twice = "<img src=\"\"http://P.test/a.jpg\"\"><IMG src=\"\"http://p.test/a.jpg\"\">";
    stage.item.data.description = twice + "<img src=\"\"http://p.test/x?a=1&amp;b=2\"\">";
    stage.item.data.wireless_desc = "<wapDesc><img>http://p.test/m.jpg</img></wapDesc>";
    stage.requests.xml["http://P.test/a.jpg"] = {kJpeg};
    stage.requests.xml["http://p.test/a.jpg"] = {kJpeg};
    // XmlVisit is asked with &amp; decoded to &. Its answer is HTML, so the same address is asked
    // again through Visit, which returns the png.
    stage.requests.xml["http://p.test/x?a=1&b=2"] = {kHtml};
    stage.requests.page["http://p.test/x?a=1&b=2"] = {kPng};
    stage.requests.xml["http://p.test/m.jpg"] = {kJpeg};
    stage.Run();
    // Both spellings of a.jpg get the reference named after P.test, the first spelling, so
    // addresses match ignoring letter case. The x picture is named after its &amp; form, although
    // it was fetched with &.
    const std::string a = stage.FileRef("P.test/a.jpg", "jpg");
    EXPECT_EQ(stage.item.data.description, "<img src=\"\"" + a + "\"\"><IMG src=\"\"" + a + "\"\"><img src=\"\"" +
                                               stage.FileRef("p.test/x?a=1&amp;b=2", "png") + "\"\">");
    EXPECT_EQ(stage.requests.pageAsked, std::vector<std::string>{"http://p.test/x?a=1&b=2"})
        << "an unrecognised type is fetched a second time";
    // The mobile description gets a plain path without the file scheme.
    const std::string plain = stage.ItemFolder() + kSeparator + Md5Hex16("p.test/m.jpg") + ".jpg";
    EXPECT_EQ(stage.item.data.wireless_desc, "<wapDesc><img>" + plain + "</img></wapDesc>");
    EXPECT_EQ(ReadFileBytes(plain), kJpeg);
    // Progress names the last picture against the total, 3/3 here.
    EXPECT_TRUE(stage.Has(" 线程：3  正在下载第:4/10 个宝贝 描述图片 3/3\r\n"));
}

TEST(DescriptionPictures, AWriteThatFailsKeepsTheOnlineAddressAndIsLogged) {
    Stage stage;
    fs::create_directories(stage.Pictures());
    // A regular file where the item folder belongs makes the picture write fail.
    ASSERT_TRUE(testing_support::WriteFileBytes(stage.ItemFolder(), "a file where the item folder belongs"));
    stage.item.data.description = "<img src=\"\"http://p.test/a.jpg\"\">";
    stage.requests.xml["http://p.test/a.jpg"] = {kJpeg};
    stage.Run();
    // The failed write keeps the online address, and a log line carries the write-failure text.
    EXPECT_EQ(stage.item.data.description, "<img src=\"\"http://p.test/a.jpg\"\">");
    bool logged = false;
    for (const std::string& line : stage.logs)
        logged = logged || line.find("无法写入文件") != std::string::npos;
    EXPECT_TRUE(logged);
}

// The fake refuses nothing here, so the 16-byte kJpeg (4 + 12 bytes) gets through the request and
// is caught by the stage against the 10-byte limit. Limits are process-wide and are restored right
// after Run.
TEST(DescriptionPictures, APictureOverTheSizeLimitFails) {
    const tallowin::SizeLimits before = tallowin::CurrentSizeLimits();
    tallowin::SizeLimits small = before;
    small.maxPictureBytes = 10;
    tallowin::SetSizeLimits(small);
    Stage stage;
    stage.options.pictureFailMode = 2;
    stage.item.data.description = "<img src=\"\"http://p.test/big.jpg\"\">";
    stage.requests.xml["http://p.test/big.jpg"] = {kJpeg};
    stage.Run();
    tallowin::SetSizeLimits(before);
    EXPECT_EQ(stage.item.data.description, "<img src=\"\"\"\">");
    EXPECT_TRUE(stage.FilesIn(stage.ItemFolder()).empty());
}

// A picture refused at the picture size limit: a main or sale picture leaves no file and no entry, a description
// picture fails as its failure mode says; each refusal is logged with its address.
TEST(Pictures, OverTheirSizeLimitLeaveNoFileAndNoEntry) {
    // m/1, the white swatch and big.jpg are refused; m/2, the black swatch and ok.jpg succeed.
    // Mode 1 keeps the refused description address, while modes 2 and 3 remove it.
    for (const int mode : {1, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Stage stage;
        stage.options.pictureFailMode = mode;
        stage.item.pageText =
            "<img data-src=\"//p.test/m/1.jpg_50x50.jpg\"><img data-src=\"//p.test/m/2.jpg_50x50.jpg\">"
            "<li data-value=\"1627207:28320\"><a style=\"background:url(//p.test/sku/w.jpg_30x30.jpg) center "
            "no-repeat;\"><li data-value=\"1627207:28341\"><a style=\"background:url(//p.test/sku/b.jpg_30x30.jpg) "
            "center no-repeat;\">";
        stage.item.data.description =
            "<img src=\"\"http://p.test/d/big.jpg\"\"><img src=\"\"http://p.test/d/ok.jpg\"\">";
        for (const char* address : {"http://p.test/m/1.jpg", "http://p.test/sku/w.jpg", "http://p.test/d/big.jpg"})
            stage.requests.tooLarge.insert(address);
        for (const char* address : {"http://p.test/m/2.jpg", "http://p.test/sku/b.jpg"})
            stage.requests.page[address] = {kJpeg};
        stage.requests.xml["http://p.test/d/ok.jpg"] = {kJpeg};
        stage.Run();

        // Matches the entries for main position 1 and for the black swatch. m/2 keeps position 1
        // although m/1 before it was refused, so positions also count refused pictures.
        const std::regex entries("([0-9a-f]{32})(:1:1:\\|;|:2:0:1627207:28341\\|;)");
        EXPECT_EQ(
            std::distance(std::sregex_iterator(stage.item.data.picture.begin(), stage.item.data.picture.end(), entries),
                          std::sregex_iterator()),
            2)
            << stage.item.data.picture;
        // No entry at main position 0: the refused first picture left none.
        EXPECT_EQ(stage.item.data.picture.find(":1:0:"), std::string::npos) << stage.item.data.picture;
        EXPECT_EQ(stage.item.mainPictures, 1);
        std::size_t tbi = 0;
        // Main and sale pictures are written as .tbi files directly in the package folder, each
        // named by the 32 characters its entry begins with.
        for (const std::string& name : stage.FilesIn(stage.Pictures())) {
            EXPECT_TRUE(name.ends_with(".tbi")) << name;
            EXPECT_NE(stage.item.data.picture.find(name.substr(0, 32)), std::string::npos) << name << " has no entry";
            EXPECT_FALSE(ReadFileBytes(stage.Pictures() + "/" + name).empty()) << name;
            ++tbi;
        }
        EXPECT_EQ(tbi, 2u);
        EXPECT_EQ(stage.FilesIn(stage.ItemFolder()), std::vector<std::string>{Md5Hex16("p.test/d/ok.jpg") + ".jpg"});
        const std::string ok = "<img src=\"\"" + stage.FileRef("p.test/d/ok.jpg", "jpg") + "\"\">";
        EXPECT_EQ(stage.item.data.description,
                  (mode == 1 ? "<img src=\"\"http://p.test/d/big.jpg\"\">" : "<img src=\"\"\"\">") + ok);
        int refusals = 0;
        for (const std::string& line : stage.logs)
            refusals += line.find("图片超过大小限制") != std::string::npos ? 1 : 0;
        // One refusal line per refused address makes three; mode 3 asks for big.jpg again and is
        // refused again, making four.
        EXPECT_EQ(refusals, mode == 3 ? 4 : 3);
    }
}

// The pictures one item downloads are capped, all kinds together; the cap is logged once and is a gap of the item.
TEST(Pictures, ThePerItemCapIsLoggedOnceAndNotedAsAGap) {
    // Seven pictures are offered: five in the description, one in the mobile description and one
    // main picture. With a cap of 3, the first three description fetches use it up and the main
    // picture is never asked for.
    const WorkLimits before = CurrentWorkLimits();
    WorkLimits limits = before;
    limits.picturesPerItem = 3;
    SetWorkLimits(limits);
    Stage stage;
    std::string description;
    for (int i = 0; i < 5; ++i) {
        const std::string address = "p.test/d/" + std::to_string(i) + ".jpg";
        description += "<img src=\"\"http://" + address + "\"\">";
        stage.requests.xml["http://" + address] = {kJpeg};
    }
    stage.item.data.description = description;
    stage.item.data.wireless_desc = "<wapDesc><img>http://p.test/d/w.jpg</img></wapDesc>";
    stage.item.pageText = "<img data-src=\"//p.test/m/1.jpg_50x50.jpg\">";
    stage.requests.page["http://p.test/m/1.jpg"] = {kJpeg};
    stage.Run();
    SetWorkLimits(before);

    EXPECT_EQ(stage.requests.xmlAsked.size(), 3u);
    EXPECT_TRUE(stage.requests.pageAsked.empty());
    EXPECT_EQ(stage.FilesIn(stage.ItemFolder()).size(), 3u);
    EXPECT_EQ(stage.item.mainPictures, 0);
    int capLines = 0;
    for (const std::string& line : stage.logs)
        capLines += line.find("超过每个宝贝 3 张的上限") != std::string::npos ? 1 : 0;
    EXPECT_EQ(capLines, 1);
    // The cap is also noted once among the item's gaps, with the cap number in its text.
    ASSERT_EQ(stage.item.gaps.size(), 1u);
    EXPECT_NE(stage.item.gaps[0].find("3 张的上限"), std::string::npos) << stage.item.gaps[0];
}

// What replacing each address in turn over the whole text gives (letter case ignored), for comparison. Never with
// an empty replacement: removing an address in turn could join the text around it into a new address.
std::string ReplaceInTurn(std::string text, const std::vector<AddressReplacement>& replacements) {
    // Each address makes a full pass over the result of the previous pass; inserted text is
    // skipped within its own pass but scanned by later ones.
    for (const AddressReplacement& replacement : replacements) {
        const std::string needle = "http://" + ToLowerAscii(replacement.address);
        std::string out;
        std::size_t at = 0;
        while (at < text.size()) {
            // substr stops at the end of the text, so a tail shorter than the needle never
            // matches.
            if (ToLowerAscii(std::string_view(text).substr(at, needle.size())) == needle) {
                out += replacement.replacement;
                at += needle.size();
            } else {
                out += text[at++];
            }
        }
        text = out;
    }
    return text;
}

// 20,000 addresses, each appearing twice. Every tenth one (i % 10 == 0) is removed with an empty
// replacement, which is allowed here because the doubled quotes keep neighbouring addresses apart.
// The second round reuses the first round's entries, and x.jpg is not listed, so it must stay.
TEST(ReplacePictureAddresses, ManyDistinctAddressesEachTwice) {
    std::vector<AddressReplacement> replacements;
    std::string text;
    std::string expected;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20'000; ++i) {
            const std::string address = "p.test/d/" + std::to_string(i) + ".jpg";
            if (round == 0)
                replacements.push_back({address, i % 10 ? "file:///f/" + std::to_string(i) + ".jpg" : ""});
            text += "<img src=\"\"http://" + address + "\"\">";
            expected += "<img src=\"\"" + replacements[static_cast<std::size_t>(i)].replacement + "\"\">";
        }
    }
    text += "<img src=\"\"http://p.test/d/x.jpg\"\">";
    expected += "<img src=\"\"http://p.test/d/x.jpg\"\">";
    EXPECT_EQ(ReplacePictureAddresses(text, replacements), expected);
}

TEST(ReplacePictureAddresses, EqualsReplacingEachAddressInTurn) {
    // The fixed seed makes every round repeatable, and a failure prints the round and its text.
    std::mt19937 random(23);
    // A five-letter alphabet gives short addresses that are often prefixes of one another or
    // differ only in case, so any dependence on which address is tried first would show.
    const std::string letters = "aB./x";
    const auto word = [&](std::size_t most) {
        std::string text;
        const std::size_t length = 1 + random() % most;
        for (std::size_t i = 0; i < length; ++i)
            text += letters[random() % letters.size()];
        return text;
    };
    for (int round = 0; round < 50; ++round) {
        std::vector<AddressReplacement> replacements;
        std::set<std::string> seen;
        const std::size_t count = 1 + random() % 40;
        while (replacements.size() < count) {
            const std::string address = word(6);
            // Addresses must differ ignoring case, because matching ignores it.
            if (seen.insert(ToLowerAscii(address)).second)
                replacements.push_back(
                    {address, random() % 4 ? "file:///p/" + std::to_string(replacements.size()) : "<gone>"});
        }
        std::string text;
        for (int piece = 0; piece < 200; ++piece) {
            const std::size_t pick = random() % (count + 2);
            const std::string scheme = random() % 3 ? "http://" : "HTTP://";
            // Each piece is a listed address behind either spelling of the scheme, the near miss
            // http:/, or a random word; the optional quotes let pieces run into one another.
            text += pick < count ? scheme + replacements[pick].address : pick == count ? "http:/" : word(4);
            text += random() % 2 ? "\"\"" : "";
        }
        ASSERT_EQ(ReplacePictureAddresses(text, replacements), ReplaceInTurn(text, replacements))
            << "round " << round << ": " << text;
    }
}

// A title made only of removed characters names an empty folder, and ItemFolderPath with an empty
// name is the package folder itself, so the file lands directly in pkg.
TEST(DescriptionPictures, TitleOfRemovedCharactersAndTwoItemsWithOneTitle) {
    {
        Stage stage;
        stage.item.data.title = " /.:*?\"<>|\\%\t";
        stage.item.data.description = "<img src=\"\"http://p.test/a.jpg\"\">";
        stage.requests.xml["http://p.test/a.jpg"] = {kJpeg};
        stage.Run();
        EXPECT_EQ(stage.item.data.description,
                  "<img src=\"\"" + kFileScheme + ItemFolderPath(stage.Pictures(), "") + kSeparator +
                      Md5Hex16("p.test/a.jpg") + ".jpg\"\">");
        EXPECT_EQ(stage.FilesIn(stage.Pictures()), std::vector<std::string>{Md5Hex16("p.test/a.jpg") + ".jpg"});
    }
    Stage first;
    first.item.data.description = "<img src=\"\"http://p.test/a.jpg\"\">";
    first.requests.xml["http://p.test/a.jpg"] = {kJpeg};
    first.Run();
    // The second item keeps the title, so both items share one folder. a.jpg is the same address,
    // so it maps to the same file, and only b.jpg adds one.
    ItemWork second = first.item;
    second.itemNumber = "502";
    second.data.description = "<img src=\"\"http://p.test/a.jpg\"\"><img src=\"\"http://p.test/b.jpg\"\">";
    first.item = second;
    first.requests.xml["http://p.test/b.jpg"] = {kPng};
    first.Run();
    EXPECT_EQ(first.FilesIn(first.ItemFolder()).size(), 2u) << "both items share the folder and the first file";
    // pkg holds only the item folder, and FilesIn skips folders.
    EXPECT_EQ(first.FilesIn(first.Pictures()).size(), 0u);
}

// Each entry is a 32-character lowercase hex name followed by a kind string. Layout 5 marks main
// pictures 1 and sale pictures 2, while layout 4 uses 0 and 1; the next number is the position,
// and a sale entry ends with its data-value.
TEST(MainAndSalePictures, PictureFieldOfBothLayoutsAndBothPageKinds) {
    struct Case {
        const char* name;
        bool tmall;
        int layout;
        std::string page;
        std::vector<std::string> addresses;
        std::vector<std::string> kinds;  // the entry after each name
        std::size_t sales;               // how many of them are sale-property pictures
    };
    const std::string swatches =
        "<li data-value=\"1627207:28320\" title=\"白色\">\n <a href=\"#\" "
        "style=\"background:url(//p.test/sku/w.jpg_30x30.jpg) center no-repeat;\"><span>白色</span></a></li>"
        "<li data-value=\"1627207:28341\"><a style=\"background:url(//p.test/sku/b.png_30x30.png) center "
        "no-repeat;\">";
    // In the tmall case only the image inside the link is taken, with _60x60q90.jpg stripped; the
    // data-src image is not fetched.
    const std::vector<Case> cases = {
        {"taobao 5.x",
         false,
         5,
         "<img data-src=\"//p.test/m/1.jpg_50x50.jpg\"><img data-src=\"//p.test/m/2.jpg_50x50.jpg\">" + swatches,
         {"http://p.test/m/1.jpg", "http://p.test/m/2.jpg", "http://p.test/sku/w.jpg", "http://p.test/sku/b.png"},
         {":1:0:|;", ":1:1:|;", ":2:0:1627207:28320|;", ":2:0:1627207:28341|;"},
         2},
        {"taobao 4.x",
         false,
         4,
         "<img data-src=\"//p.test/m/1.jpg_50x50.jpg\"><img data-src=\"//p.test/m/2.jpg_50x50.jpg\">" + swatches,
         {"http://p.test/m/1.jpg", "http://p.test/m/2.jpg", "http://p.test/sku/w.jpg", "http://p.test/sku/b.png"},
         {":0:0:|;", ":0:1:|;", ":1:0:1627207:28320|;", ":1:0:1627207:28341|;"},
         2},
        {"tmall markers",
         true,
         5,
         "<a href=\"#\"><img src=\"//p.test/t/1.jpg_60x60q90.jpg\"></a><img data-src=\"//p.test/x.jpg_50x50.jpg\">",
         {"http://p.test/t/1.jpg"},
         {":1:0:|;"},
         0},
        {"no main pictures",
         false,
         5,
         swatches,
         {"http://p.test/sku/w.jpg", "http://p.test/sku/b.png"},
         {":2:0:1627207:28320|;", ":2:0:1627207:28341|;"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        stage.item.isTmall = c.tmall;
        stage.item.pageText = c.page;
        stage.layout = c.layout;
        // The old value must be replaced, not extended, since the parse below starts at the first
        // name and must end with nothing left.
        stage.item.data.picture = "old";
        for (const std::string& address : c.addresses)
            stage.requests.page[address] = {address == "http://p.test/m/2.jpg" ? std::string() : kJpeg + address};
        stage.Run();
        EXPECT_EQ(stage.requests.pageAsked, c.addresses);
        std::set<std::string> names;
        std::string rest = stage.item.data.picture;
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            ASSERT_GE(rest.size(), 32u);
            const std::string name = rest.substr(0, 32);
            EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{32}"))) << name;
            names.insert(name);
            EXPECT_EQ(rest.substr(32, c.kinds[i].size()), c.kinds[i]);
            rest = rest.substr(32 + c.kinds[i].size());
            // Whatever came back is written, an empty answer too.
            const std::string bytes = c.addresses[i] == "http://p.test/m/2.jpg" ? "" : kJpeg + c.addresses[i];
            EXPECT_EQ(ReadFileBytes(stage.Pictures() + "/" + name + ".tbi"), bytes);
        }
        EXPECT_EQ(rest, "");
        EXPECT_EQ(names.size(), c.kinds.size()) << "names named in one millisecond still differ";
        const std::size_t sale = c.sales;
        // salePictures holds only the sale entries and is the tail of the picture field.
        EXPECT_EQ(stage.item.salePictures.empty(), sale == 0);
        EXPECT_TRUE(stage.item.data.picture.ends_with(stage.item.salePictures));
        // For taobao 5.x, four kinds minus two sale pictures gives 2 main pictures, so the line
        // checked is 1/2.
        const std::string mains = std::to_string(c.kinds.size() - sale);
        // Start and finish lines for both kinds are logged even when a kind has no pictures;
        // per-picture progress lines appear only when there are some.
        EXPECT_TRUE(stage.Has(" 线程：3  开始下载 第：4/10  个宝贝   宝贝主图数据！\r\n"));
        EXPECT_TRUE(stage.Has(" 线程：3  下载完毕 第：4/10  个宝贝   宝贝主图数据！\r\n"));
        EXPECT_TRUE(stage.Has(" 线程：3  开始下载 第：4/10  个宝贝   销售属性图片数据！\r\n"));
        EXPECT_TRUE(stage.Has(" 线程：3  下载完毕 第：4/10  个宝贝   销售属性图片数据！\r\n"));
        if (mains != "0") {
            EXPECT_TRUE(stage.Has(" 线程：3  正在下载 第：1/" + mains + "  张 宝贝主图数据... \r\n"));
        }
        if (sale != 0) {
            EXPECT_TRUE(stage.Has(" 线程：3  正在下载 第：2/2  张 销售属性图片数据... \r\n"));
        }
    }
}

TEST(Pictures, AStoppedRunWritesNothingMore) {
    Stage stage;
    // The cancel hook answers true from the start, so every request comes back empty: no .tbi
    // file, no description file, and the description is unchanged.
    stage.requests.stopped = true;
    stage.item.data.description = "<img src=\"\"http://p.test/a.jpg\"\">";
    stage.item.pageText = "<img data-src=\"//p.test/m/1.jpg_50x50.jpg\">";
    stage.requests.xml["http://p.test/a.jpg"] = {kJpeg};
    stage.requests.page["http://p.test/m/1.jpg"] = {kJpeg};
    stage.Run();
    EXPECT_TRUE(stage.FilesIn(stage.Pictures()).empty());
    EXPECT_TRUE(stage.FilesIn(stage.ItemFolder()).empty());
    EXPECT_EQ(stage.item.data.description, "<img src=\"\"http://p.test/a.jpg\"\">");
}

// Dots, spaces, separators, reserved characters, control characters and the emoji are dropped,
// while é and the Chinese characters stay.
TEST(ItemFolderName, OnlyNamesThatAreSafeOnWindowsAndLinux) {
    const std::string longTitle(200, 'a');
    std::string chinese;
    for (int i = 0; i < 50; ++i)
        chinese += "红";
    // A reserved device name gets an underscore only when it is the whole remaining name, so
    // CON.txt (its dot dropped) and COM10 stay as they are. 红 takes three bytes in UTF-8: 40 of
    // them fill 120 bytes and are kept, but after a leading a only 39 fit (118 bytes), since a
    // 40th would reach 121, so a cut never splits a character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"红色 T恤.2024", "红色T恤2024"},
        {"../../etc/passwd", "etcpasswd"},
        {"a\\b:c*d?e\"f<g>h|i%j\tk", "abcdefghijk"},
        {std::string("x\x01y\x1Fz\x7F", 6), "xyz"},
        {"con", "con_"},
        {"NUL", "NUL_"},
        {"Com7", "Com7_"},
        {"LPT1", "LPT1_"},
        {"CON.txt", "CONtxt"},
        {"COM10", "COM10"},
        {"trailing. ", "trailing"},
        {"花 🌸 é", "花é"},
        {" /.", ""},
        {longTitle, std::string(kMaxFolderNameBytes, 'a')},
        {chinese, chinese.substr(0, 120)},
        {"a" + chinese, "a" + chinese.substr(0, 117)},
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(ItemFolderName(title), name) << title;
}

TEST(LocalReference, WindowsAsTheListingToolReadsItAndFileAddressesElsewhere) {
    // The path style is passed in, so both styles are tested on any system.
    const std::string windows = ItemFolderPath("C:\\Users\\u\\Desktop\\pkg\\csv1", "红色T恤", PathStyle::Windows);
    EXPECT_EQ(windows, "C:\\Users\\u\\Desktop\\pkg\\csv1\\红色T恤");
    EXPECT_EQ(LocalReference(windows, "0123456789abcdef.jpg", true, PathStyle::Windows),
              "file:///C:\\Users\\u\\Desktop\\pkg\\csv1\\红色T恤\\0123456789abcdef.jpg");
    EXPECT_EQ(LocalReference(windows, "0123456789abcdef.jpg", false, PathStyle::Windows),
              "C:\\Users\\u\\Desktop\\pkg\\csv1\\红色T恤\\0123456789abcdef.jpg");
    const std::string posix = ItemFolderPath("/home/u/pkg/csv1", "红色T恤", PathStyle::Posix);
    EXPECT_EQ(LocalReference(posix, "f.jpg", true, PathStyle::Posix), "file:///home/u/pkg/csv1/红色T恤/f.jpg");
    EXPECT_EQ(LocalReference(posix, "f.jpg", false, PathStyle::Posix), "/home/u/pkg/csv1/红色T恤/f.jpg");
    EXPECT_EQ(ItemFolderPath("/home/u/pkg/csv1", "", PathStyle::Posix), "/home/u/pkg/csv1");
    // A folder's own name may hold characters that would end an address's path or begin an escape.
    EXPECT_EQ(LocalReference("/home/u/50% #1?", "f.jpg", true, PathStyle::Posix), "file:///home/u/50%25 %231%3F/f.jpg");
    // The plain path keeps those characters as they are; only the file address escapes %, # and ?
    // as %25, %23 and %3F, and it leaves the space alone.
    EXPECT_EQ(LocalReference("/home/u/50% #1?", "f.jpg", false, PathStyle::Posix), "/home/u/50% #1?/f.jpg");
    if (kNativePathStyle == PathStyle::Posix) {
        // A relative POSIX folder is made absolute, ending with the relative part and the file
        // name.
        const std::string relative = LocalReference("pkg", "f.jpg", false, PathStyle::Posix);
        EXPECT_TRUE(relative.starts_with("/") && relative.ends_with("/pkg/f.jpg")) << relative;
    }
}

// kBlankGif fails only as its exact 49 bytes; one extra byte passes. Against the second argument,
// three bytes fail at 2 and pass at 3, so only a length above it fails.
TEST(PictureFailed, BlankGifIsExactlyTheFortyNineBytes) {
    EXPECT_EQ(kBlankGif.size(), 49u);
    EXPECT_TRUE(PictureFailed(kBlankGif, 100));
    EXPECT_FALSE(PictureFailed(std::string(kBlankGif) + "x", 100));
    EXPECT_TRUE(PictureFailed("abc", 2));
    EXPECT_FALSE(PictureFailed("abc", 3));
}

// 2000 stamps taken back to back are all distinct, and each is 13 characters long.
TEST(NextPictureStamp, NeverTheSameTwice) {
    std::set<std::string> stamps;
    for (int i = 0; i < 2000; ++i)
        stamps.insert(NextPictureStamp());
    EXPECT_EQ(stamps.size(), 2000u);
    EXPECT_EQ(stamps.begin()->size(), 13u);
}

}  // namespace
}  // namespace tallowin
