// The one-pass scanners against the patterns they stand for, on texts built from the patterns' own words so that
// every near miss (a word cut short, a line feed between two words, letter case, a second start before the end)
// comes up many times.

#include "collector/page_scanners.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "web/regex.h"

namespace {

using tallowin::DescriptionPicturePattern;

// Reference answers from the regex engine: Execute returns the match count, and matches and groups
// are both numbered from 1. Each match yields its first `groups` captures in order.
std::vector<std::vector<std::string>> EngineGroups(std::string_view pattern, const std::string& text, int groups) {
    tallowin::RegexObject object;
    object.Create(pattern);
    const int count = object.Execute(text);
    std::vector<std::vector<std::string>> matches;
    for (int i = 1; i <= count; ++i) {
        std::vector<std::string> match;
        for (int j = 1; j <= groups; ++j)
            match.push_back(object.SubMatchText(i, j));
        matches.push_back(match);
    }
    return matches;
}

// `words` must not be empty, since the distribution's upper bound is size() - 1.
std::string RandomText(std::mt19937& random, const std::vector<std::string>& words, int length) {
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::string text;
    for (int i = 0; i < length; ++i)
        text += words[pick(random)];
    return text;
}

// These are fragments both scanner tests share: quotes single and doubled, angle brackets, three
// kinds of line break, a Chinese word, and a URL start in both cases, so that boundaries and
// letter case keep coming up.
const std::vector<std::string> kCommonWords = {"\"",   "\"\"", ">",       "<",       " ",     "\n", "\r\n", "\t", "x",
                                               "中文", "_",    "http://", "HTTP://", "a.jpg", "/",  "=",    "#"};

// The added words are whole, cut-short and upper-case pieces of the swatch markup, so random joins
// produce near misses as well as full matches.
TEST(ScanSwatches, SameAsThePattern) {
    std::vector<std::string> words = kCommonWords;
    for (const char* word :
         {"<li data-value=\"", "<LI DATA-VALUE=\"", "<li data-value=\"1627207:28320\"", "<a", "<A ", "<a href=\"#\"",
          "style=\"background:url(", "STYLE=\"Background:URL(", "jpg", "gif", "PNG", "jpg_", "png_30x30.jpg",
          " center no-repeat;\">", " CENTER no-repeat;\">", " center no-repeat;", "<li data-value=\"1:2\"><a style="})
        words.emplace_back(word);
    // A fixed seed gives the same texts on each run, so a failing text can be seen again.
    std::mt19937 random(20261214);
    for (int round = 0; round < 4000; ++round) {
        // The lengths cycle from 4 to 43 words.
        const std::string text = RandomText(random, words, 4 + round % 40);
        const auto expected = EngineGroups(tallowin::kSwatchPattern, text, 2);
        const std::vector<tallowin::Swatch> got = tallowin::ScanSwatches(text);
        // The sizes are checked first, because the loop below indexes both vectors.
        ASSERT_EQ(got.size(), expected.size()) << text;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].value, expected[i][0]) << text;
            EXPECT_EQ(got[i].address, expected[i][1]) << text;
        }
    }
}

// All three picture patterns share one random stream, and each compares the scanner against
// capture group 1 of the pattern.
TEST(ScanDescriptionPictures, SameAsThePatterns) {
    std::vector<std::string> words = kCommonWords;
    for (const char* word : {"<IMG ", "<img ", "<img", "src=\"\"http://", "SRC=\"\"http://", "src=\"http://",
                             "<img>http://", "<IMG>HTTP://", "</img>", "</IMG>", "<\\/img>", "background=\"\"http://",
                             "BACKGROUND=\"\"http://", "background=\"http://", "img.test/a.jpg"})
        words.emplace_back(word);
    std::mt19937 random(1214);
    for (const DescriptionPicturePattern pattern :
         {DescriptionPicturePattern::ImgTag, DescriptionPicturePattern::WapImg,
          DescriptionPicturePattern::Background}) {
        for (int round = 0; round < 3000; ++round) {
            // The lengths cycle from 3 to 42 words.
            const std::string text = RandomText(random, words, 3 + round % 40);
            std::vector<std::string> expected;
            for (const auto& groups : EngineGroups(tallowin::PatternText(pattern), text, 1))
                expected.push_back(groups[0]);
            EXPECT_EQ(tallowin::ScanDescriptionPictures(text, pattern), expected)
                << tallowin::PatternText(pattern) << " over " << text;
        }
    }
}

// The long line that used to end the pattern's search on its step budget: every swatch is found.
TEST(ScanSwatches, FindsEverySwatchAfterALongLineOfMarkup) {
    // The 2000 filler blocks each hold a data-value item without a background style after it, and
    // only the last three blocks are real swatches.
    std::string page;
    for (int i = 0; i < 2000; ++i)
        page += "<div class=\"x\"><a href=\"#\">链接</a></div><li data-value=\"1:" + std::to_string(i) + "\">";
    for (int i = 0; i < 3; ++i) {
        page += "<li data-value=\"1627207:2832" + std::to_string(i) +
                "\"><a href=\"#\" style=\"background:url(//img.test/s" + std::to_string(i) +
                ".jpg_30x30.jpg) center no-repeat;\">";
    }
    const std::vector<tallowin::Swatch> swatches = tallowin::ScanSwatches(page);
    ASSERT_EQ(swatches.size(), 3u);
    EXPECT_EQ(swatches[2].value, "1627207:28322");
    // The address ends at the first image name, so "//img.test/s2.jpg_30x30.jpg" is cut to
    // "//img.test/s2.jpg".
    EXPECT_EQ(swatches[2].address, "//img.test/s2.jpg");
}

// Broken UTF-8 stops the pattern's "." too: such a text goes to the pattern, with the same result.
TEST(ScanDescriptionPictures, TextThatIsNotUtf8GoesToThePattern) {
    // The \xFF byte is not valid UTF-8; whatever the pattern answers for this text is the answer
    // the scanner must give.
    const std::string text = "<img src=\"\"http://a.test/\xFF.jpg\"\">";
    std::vector<std::string> expected;
    for (const auto& groups : EngineGroups(tallowin::PatternText(DescriptionPicturePattern::ImgTag), text, 1))
        expected.push_back(groups[0]);
    EXPECT_EQ(tallowin::ScanDescriptionPictures(text, DescriptionPicturePattern::ImgTag), expected);
}

// The seller id is found in a link query, in an object with a double-quoted value, and in single
// quotes with spaces around the colon. "sellerIdx" must not count, and an empty value gives "".
TEST(ShopFromPage, FindsTheSellerId) {
    const struct {
        const char* page;
        const char* shop;
    } cases[] = {
        {R"(<a href="//shop.example/view?sellerId=2200001&shopId=1">)", "2200001"},
        {R"(var g_config = { itemId:"1", sellerId:"2200002" };)", "2200002"},
        {"TShop.Setup({ itemId:'1', sellerId : '2200003' });", "2200003"},
        {"sellerIdx=5 sellerId=&x", ""},
        {"no seller here", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shop, tallowin::ShopFromPage(c.page)) << c.page;
}

}  // namespace
