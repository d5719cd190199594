/*
 * Tests block-page detection. They check that marker files are parsed by section,
 * case-insensitively and with lenient skipping of stray lines. They check that markers match UTF-8
 * and GBK bodies as literal text and that the markers file is created in GBK and reread in either
 * encoding. They also check how BlockWatch wraps a PageRequests fake: it returns "" for a block
 * page, records what it saw, and then refuses further requests for the item. Answers counts each
 * call so the tests can prove that no request reached it.
 */
#include "collector/block_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support.h"
#include "web/codepage.h"

namespace {

using tallowin::BlockKind;
using tallowin::BlockMarkers;

TEST(BlockMarkers, DefaultsCoverEveryKind) {
    // Every marker in the default text is counted by kind; each of the three kinds needs at least
    // one.
    const BlockMarkers markers = tallowin::ParseBlockMarkers(tallowin::kDefaultBlockersText);
    std::map<BlockKind, int> kinds;
    for (const auto& marker : markers.markers)
        ++kinds[marker.kind];
    EXPECT_GE(kinds[BlockKind::Login], 1);
    EXPECT_GE(kinds[BlockKind::Verification], 1);
    EXPECT_GE(kinds[BlockKind::Denied], 1);
}

TEST(BlockMarkers, ParsesSectionsAndSkipsTheRest) {
    // Of the lines here, only "one" and "two" survive. The stray line comes before any section,
    // "empty" has no value, [other] is not a kind, and one line has no "=". Section names match
    // whatever their case, names and values are trimmed, and a value keeps anything after its
    // first "=".
    const BlockMarkers markers = tallowin::ParseBlockMarkers(
        "; comment\r\nstray=before any section\r\n[Login]\r\n one = 请登录 \r\nempty=\r\n# other comment\r\n"
        "[other]\r\nignored=x\r\n[denied]\r\nno equals sign\r\ntwo=a=b\r\n");
    ASSERT_EQ(markers.markers.size(), 2u);
    EXPECT_EQ(markers.markers[0].kind, BlockKind::Login);
    EXPECT_EQ(markers.markers[0].name, "one");
    EXPECT_EQ(markers.markers[0].text, "请登录");
    EXPECT_EQ(markers.markers[1].kind, BlockKind::Denied);
    EXPECT_EQ(markers.markers[1].text, "a=b");
}

TEST(BlockMarkers, MatchesUtf8AndGbkPagesAsText) {
    const BlockMarkers markers = tallowin::ParseBlockMarkers("[verification]\nslider=请按住滑块\ndot=a.c\n");
    struct Case {
        std::string body;
        const char* marker;  // nullptr: no match
    };
    const Case cases[] = {
        {"<p>请按住滑块，拖动到最右边</p>", "slider"},
        {tallowin::Utf8ToGbk("<p>请按住滑块，拖动到最右边</p>"), "slider"},
        {"<p>abc</p>", nullptr},  // a marker is text, not a pattern
        {"<p>a.c</p>", "dot"},
        {"", nullptr},
        {"<title>普通的宝贝页</title>", nullptr},
    };
    for (const Case& c : cases) {
        const tallowin::BlockMarker* found = markers.Match(c.body);
        if (c.marker == nullptr) {
            EXPECT_EQ(found, nullptr) << c.body;
        } else {
            ASSERT_NE(found, nullptr) << c.body;
            EXPECT_EQ(found->name, c.marker);
        }
    }
}

TEST(BlockMarkers, FileIsCreatedWithTheDefaultsAndThenRead) {
    testing_support::TempDir home;
    std::string problem;
    // With no file in the folder, loading writes the defaults there and reports no problem.
    const BlockMarkers first = tallowin::LoadBlockMarkers(home.str(), &problem);
    EXPECT_TRUE(problem.empty()) << problem;
    const std::string bytes = testing_support::ReadFileBytes(tallowin::BlockersFilePath(home.str()));
    // The file bytes are decoded from GBK before comparing, so this passes only if the defaults
    // were written in GBK.
    EXPECT_EQ(tallowin::GbkToUtf8(bytes), tallowin::kDefaultBlockersText) << "written in GBK";
    EXPECT_EQ(first.markers.size(), tallowin::ParseBlockMarkers(tallowin::kDefaultBlockersText).markers.size());

    // A user's own marker, in GBK or saved as UTF-8 by an editor.
    for (const bool utf8 : {false, true}) {
        const std::string text = "[login]\r\nmine=请先登录本站\r\n";
        ASSERT_TRUE(testing_support::WriteFileBytes(tallowin::BlockersFilePath(home.str()),
                                                    utf8 ? text : tallowin::Utf8ToGbk(text)));
        const BlockMarkers read = tallowin::LoadBlockMarkers(home.str(), &problem);
        ASSERT_EQ(read.markers.size(), 1u);
        EXPECT_EQ(read.markers[0].text, "请先登录本站") << utf8;
    }
}

// A fake whose answers are set per address; it counts what was asked.
class Answers final : public tallowin::PageRequests {
public:
    // Each of the three calls counts once and answers from pages, or with "page" for an unknown
    // address.
    std::string Visit(const std::string& address, const tallowin::HttpVisitOptions&) override {
        ++asked;
        return Answer(address);
    }
    std::string VisitThreaded(const std::string& address, const tallowin::HttpVisitThreadedOptions&) override {
        ++asked;
        return Answer(address);
    }
    std::string XmlVisit(const std::string& address, const tallowin::XmlHttpVisitOptions&) override {
        ++asked;
        return Answer(address);
    }
    std::map<std::string, std::string> pages;
    int asked = 0;

private:
    // count is checked first so that looking up an unknown address does not add an entry to pages.
    std::string Answer(const std::string& address) { return pages.count(address) ? pages[address] : "page"; }
};

TEST(BlockWatch, ABlockPageReachesNoStageAndEndsTheItemsRequests) {
    const BlockMarkers markers = tallowin::ParseBlockMarkers(tallowin::kDefaultBlockersText);
    Answers answers;
    answers.pages["http://m/sib"] = "<html><div id=\"nocaptcha\"><span id=\"nc_1_n1z\"></span></div></html>";
    // The defaults name the marker on the sib page "slider", of kind Verification.
    tallowin::BlockWatch watch(answers, markers);
    EXPECT_EQ(watch.Visit("http://m/item", {}), "page");
    EXPECT_FALSE(watch.Seen());
    // The block page comes back as "", and Seen records kind, marker and address.
    EXPECT_EQ(watch.VisitThreaded("http://m/sib", {}), "");
    ASSERT_TRUE(watch.Seen());
    EXPECT_EQ(watch.Seen()->kind, BlockKind::Verification);
    EXPECT_EQ(watch.Seen()->marker, "slider");
    EXPECT_EQ(watch.Seen()->address, "http://m/sib");
    // The count is taken after the block; the later Visit and XmlVisit must not raise it.
    const int asked = answers.asked;
    EXPECT_EQ(watch.Visit("http://m/desc", {}), "");
    EXPECT_EQ(watch.XmlVisit("http://m/pic.jpg", {}), "");
    EXPECT_EQ(answers.asked, asked) << "nothing more is asked for a blocked item";
}

// Where a page was expected, only the page's frame tells a block page: the seller's text on an item page may say
// anything. Where data was expected, only an HTML answer can be one.
TEST(BlockWatch, SellerTextIsNoBlockPage) {
    // Each case gets its own fake and watch, so a block seen in one case cannot carry over into
    // the next.
    const BlockMarkers markers = tallowin::ParseBlockMarkers(tallowin::kDefaultBlockersText);
    struct Case {
        const char* name;
        std::string answer;
        bool page;           // the item's page was expected
        const char* marker;  // nullptr: no block page
    };
    const std::string denied =
        "<!DOCTYPE html>\n<html><head><title>Access Denied</title></head><body><h1>访问被拒绝</h1>";
    const std::string login = "<html><head><title>登录</title></head><body><form id=\"login-form\"><input></form>";
    const std::string slider =
        "<html><body><div><span id=\"nc_1_n1z\"></span><p>请按住滑块，拖动到最右边</p></div></body></html>";
    const std::string punish = "<html><script>\nvar punish = \"/_____tmd_____/punish?x5secdata=1\";\n</script></html>";
    const std::string itemPage =
        "<!DOCTYPE html><html><head><title>纯棉T恤</title></head><body>"
        "<ul><li title=\"红色\">红色</li></ul><p>本店声明：访问被拒绝的买家请联系客服。亲，访问受限了"
        "请按住滑块，拖动到最右边 x5secdata</p></body></html>";
    const Case cases[] = {
        {"DeniedPage", denied, true, "accessDenied"},
        {"DeniedPageGbk", tallowin::Utf8ToGbk(denied), true, "accessDenied"},
        {"LoginForm", login, true, "loginForm"},
        {"Slider", slider, true, "slider"},
        {"PunishScript", punish, true, "punishPath"},
        {"TitleOnly", "<html><head><TITLE>亲，访问受限了</TITLE></head></html>", true, "limitedText"},
        {"SellerTextOnItemPage", itemPage, true, nullptr},
        {"SellerTextOnItemPageGbk", tallowin::Utf8ToGbk(itemPage), true, nullptr},
        {"DescriptionSaysDenied", "var desc='<p>访问被拒绝</p><p>亲，访问受限了</p>';", false, nullptr},
        {"DataWithVerificationWords", "{\"sku\":{},\"note\":\"请按住滑块，拖动到最右边 x5secdata\"}", false, nullptr},
        {"XmlAnswer", "<?xml version=\"1.0\"?><item_get_response><title>访问被拒绝</title></item_get_response>", false,
         nullptr},
        {"HtmlWhereDataWasExpected", "\r\n <html><body><h1>访问被拒绝</h1></body></html>", false, "deniedText"},
    };
    for (const Case& c : cases) {
        Answers answers;
        answers.pages["http://m/a"] = c.answer;
        tallowin::BlockWatch watch(answers, markers);
        // ExpectPage is set before Visit so the watch applies the rule for this kind of answer.
        watch.ExpectPage(c.page);
        const std::string got = watch.Visit("http://m/a", {});
        if (c.marker == nullptr) {
            EXPECT_FALSE(watch.Seen()) << c.name << ": " << watch.Seen()->marker;
            // An answer that is not a block page must come back unchanged.
            EXPECT_EQ(got, c.answer) << c.name;
        } else {
            ASSERT_TRUE(watch.Seen()) << c.name;
            EXPECT_EQ(watch.Seen()->marker, c.marker) << c.name;
            // A block page comes back as "" in place of its text.
            EXPECT_EQ(got, "") << c.name;
        }
    }
}

// Schema requests go around the watch: a login page there has its own way on.
TEST(BlockWatch, UnwatchedRequestsSeeEveryAnswer) {
    const BlockMarkers markers = tallowin::ParseBlockMarkers(tallowin::kDefaultBlockersText);
    Answers answers;
    answers.pages["http://m/schema"] = "<html><form id=\"login-form\"></form></html>";
    tallowin::BlockWatch watch(answers, markers);
    // A request made through Unwatched reaches the fake directly: the login page comes back whole
    // and Seen stays empty.
    EXPECT_EQ(watch.Unwatched().Visit("http://m/schema", {}), answers.pages["http://m/schema"]);
    EXPECT_FALSE(watch.Seen());
}

}  // namespace
