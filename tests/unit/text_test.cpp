/*
 * Tests the text helpers of web/text.h. Strings are UTF-8, but start positions and lengths count
 * GBK bytes, and searches match only on whole characters. TextBetween and its variants take the
 * piece between two markers, with different defaults for case. TextBetweenAll collects pieces line
 * by line with markers that are partly regular expressions. Also covered are GBK byte lengths and
 * cuts, Trim, and the date and time texts, including Unix time under two time zones.
 */
#include "web/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "support.h"

namespace tallowin {
namespace {

// `start` is a 1-based position in GBK bytes; positions below 1 count as 1.
struct BetweenCase {
    const char* name;
    std::string text;
    std::string left;
    std::string right;
    int start;
    bool caseSensitive;
    std::string expected;
};

TEST(TextBetween, Table) {
    // "#引号" in a marker stands for a double quote. In the GBK cases, "中" takes bytes 1–2, so "["
    // is at position 3; "中文" takes four bytes, so start 6 skips the first "[1]" at position 5.
    const std::vector<BetweenCase> cases = {
        {"quote placeholder as both markers", "a\"b\"c", "#引号", "#引号", 1, false, "b"},
        {"placeholder inside a marker", "title\":\"好物\",x", "title#引号:#引号", "#引号", 1, false, "好物"},
        {"lower-case marker finds upper-case text", "<TITLE>Shop</TITLE>", "<title>", "</title>", 1, false, "Shop"},
        {"case-sensitive misses other case", "<TITLE>Shop</TITLE>", "<title>", "</title>", 1, true, ""},
        {"left missing", "abc", "x", "c", 1, false, ""},
        {"right missing after left", "c a b", "a", "c", 1, false, ""},
        {"first left, then first right after it", "[1][2]", "[", "]", 1, false, "1"},
        {"start skips an earlier occurrence", "[1][2]", "[", "]", 2, false, "2"},
        {"start below 1 counts as 1", "[1][2]", "[", "]", -5, false, "1"},
        {"start past the end", "[1][2]", "[", "]", 99, false, ""},
        // 中 is two GBK bytes: position 3 is the byte after it.
        {"start counts GBK bytes", "中[1][2]", "[", "]", 3, false, "1"},
        {"start past a Chinese char in GBK bytes", "中文[1]x[2]", "[", "]", 6, false, "2"},
        {"start inside a character moves to the next", "中[1]", "中", "]", 2, false, ""},
        {"empty right gives empty piece", "abc", "a", "", 1, false, ""},
        {"Chinese markers", "价格：59.00元", "价格：", "元", 1, false, "59.00"},
    };
    // TextBetweenFrom's last parameter has the opposite sense (ignore case), so each row passes
    // the flag negated to get the same result.
    for (const BetweenCase& c : cases) {
        EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.caseSensitive), c.expected) << c.name;
        EXPECT_EQ(TextBetweenFrom(c.text, c.left, c.right, c.start, !c.caseSensitive), c.expected) << c.name;
    }
}

TEST(TextBetween, DefaultsDifferBetweenHelpers) {
    const std::string text = "AbC-def-ABC-tail";
    // TextBetween ignores case by default: "abc" matches "AbC" at the start, and "ABC" closes at
    // byte 8. TextBetweenFrom and TextBefore match case by default.
    EXPECT_EQ(TextBetween(text, "abc", "ABC"), "-def-");
    EXPECT_EQ(TextBetweenFrom(text, "abc", "ABC"), "");
    EXPECT_EQ(TextBetweenFrom(text, "abc", "ABC", 1, true), "-def-");
    EXPECT_EQ(TextBefore(text, "abc"), "");
    EXPECT_EQ(TextBefore(text, "ABC"), "AbC-def-");
    EXPECT_EQ(TextBefore(text, "abc", 1, true), "");
    // Start 2 skips the "AbC" at position 1, so the case-blind match is the "ABC" further on.
    EXPECT_EQ(TextBefore(text, "ABC", 2, true), "AbC-def-");
    EXPECT_EQ(TextAfter(text, "abc"), "");
    // TextAfter takes the text after the last match, here the "ABC" before "-tail".
    EXPECT_EQ(TextAfter(text, "abc", true), "-tail");
}

TEST(TextBetween, BeforeAndAfter) {
    // Again the last occurrence: after the second "&", not the first.
    EXPECT_EQ(TextAfter("a=1&b=2&c=3", "&"), "c=3");
    EXPECT_EQ(TextAfter("x--y--z", "--"), "z");
    EXPECT_EQ(TextAfter("abc", "q"), "");
    EXPECT_EQ(TextAfter("abc", ""), "");
    EXPECT_EQ(TextBefore("key=value", "="), "key");
    EXPECT_EQ(TextBefore("key=value", "#"), "");
    // Start 3 skips the "=" at position 2, so the cut is at the second "=".
    EXPECT_EQ(TextBefore("a=b=c", "=", 3), "a=b");
}

// An empty left marker means from the start and an empty right marker means to the end. A
// non-empty marker that is missing gives an empty piece, and matching is case-sensitive.
TEST(TextBetween, OpenEnded) {
    struct Case {
        std::string text, left, right, expected;
    };
    const std::vector<Case> cases = {
        {"Set-Cookie: a=1; path=/", "Set-Cookie:", ";", " a=1"},
        {"Set-Cookie: a=1; path=/", "", ";", "Set-Cookie: a=1"},
        {"Set-Cookie: a=1; path=/", "=", "", "1; path=/"},
        {"Set-Cookie: a=1", "=", ";", ""},
        {"; a=1", "=", ";", ""},
        {"no marker", "", ";", ""},
        {"no marker", "=", "", ""},
        {"SET-COOKIE: a=1;", "Set-Cookie:", ";", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextBetweenOpenEnded(c.text, c.left, c.right), c.expected) << c.text << " | " << c.left;
    }
}

TEST(TextSearch, NeverMatchesAcrossCharacterBoundaries) {
    // 中 = E4 B8 AD, 文 = E6 96 87: the last byte of one and the first of the next form no character.
    const std::string text = "中文中文";
    const std::string straddling = "\xAD\xE6";
    EXPECT_EQ(FindText(text, straddling), std::string::npos);
    EXPECT_EQ(FindText(text, straddling, 0, true), std::string::npos);
    EXPECT_EQ(TextBetween(text, straddling, "文"), "");
    EXPECT_EQ(TextAfter(text, straddling), "");
    EXPECT_EQ(ReplaceAll(text, straddling, "X"), text);
    // A marker that is the head of a character does not match inside that character either.
    EXPECT_EQ(FindText(text, "\xE4\xB8"), std::string::npos);
    // Byte offsets are 0-based here: "文" sits at bytes 3–5 and 9–11, so a search from 4 finds 9.
    EXPECT_EQ(FindText(text, "文"), 3u);
    EXPECT_EQ(FindText(text, "文", 4), 9u);
}

TEST(TextSearch, InvalidBytesAreCharactersOfTheirOwn) {
    const std::string text = "a\xFF\xB8z\xE4\xB8";  // stray bytes and a cut-off character
    EXPECT_EQ(FindText(text, "z"), 3u);
    EXPECT_EQ(FindText(text, "\xB8"), 2u);
    EXPECT_EQ(TextBetween(text, "\xFF", "z"), "\xB8");
    EXPECT_EQ(TextByteLength(text), 5);
}

// FindText matches case unless the fourth argument is true. The third argument is a 0-based byte
// start; an empty needle is found at the start, and a start past the end finds nothing.
TEST(TextSearch, FindTextCaseRules) {
    EXPECT_EQ(FindText("xxHeLLo", "hello"), std::string::npos);
    EXPECT_EQ(FindText("xxHeLLo", "hello", 0, true), 2u);
    EXPECT_EQ(FindText("hello hello", "HELLO", 1, true), 6u);
    EXPECT_EQ(FindText("abc", "", 2), 2u);
    EXPECT_EQ(FindText("abc", "a", 7), std::string::npos);
    // Only ASCII letters fold: Ä and ä stay different.
    EXPECT_EQ(FindText("Ä", "ä", 0, true), std::string::npos);
    // After the failed try at 0, the search retries at 1 and finds "aab" there.
    EXPECT_EQ(FindText("aaab", "AAB", 0, true), 1u);
}

// ReplaceAll scans left to right without overlap, so "aaa" gives "ba". An empty pattern leaves the
// text unchanged.
TEST(TextSearch, ReplaceAndSplit) {
    EXPECT_EQ(ReplaceAll("a-b-c", "-", "+"), "a+b+c");
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceAll("Aa", "a", "x"), "Ax");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAllIgnoreCase("<BR>x<br>", "<br>", "\n"), "\nx\n");
    EXPECT_EQ(ReplaceAll("宝贝|宝贝", "宝贝", "物"), "物|物");
    EXPECT_EQ(ToLowerAscii("AbC中Z"), "abc中z");
    EXPECT_EQ(ToUpperAscii("AbC中z"), "ABC中Z");

    // Empty pieces between adjacent delimiters are kept, and an empty delimiter returns the whole
    // text as one piece.
    const std::vector<std::string> rows = SplitText("a||b||||c", "||");
    EXPECT_EQ(rows, (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(SplitText("", "\r\n"), (std::vector<std::string>{""}));
    EXPECT_EQ(SplitText("x\r\n", "\r\n"), (std::vector<std::string>{"x", ""}));
    EXPECT_EQ(SplitText("abc", ""), (std::vector<std::string>{"abc"}));
}

// Markers are regular-expression pieces in which ?, * and + are literal, while . and | keep their
// meaning. Matching ignores case, takes the shortest piece and never crosses a line break. `out`
// is replaced, not appended to, and the count is returned. With a limit of 4 GBK bytes, "中文" (4)
// is kept and "中文字" (6) is skipped.
TEST(TextBetweenAll, PiecesOnEachLine) {
    struct Case {
        const char* name;
        std::string text, left, right;
        int maxLength;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"one per line, in order",
         "<img src=\"//a/1.jpg\">\n<img src=\"//a/2.jpg\">\n<IMG SRC=\"//a/3.jpg\">",
         "src=\"",
         "\"",
         0,
         {"//a/1.jpg", "//a/2.jpg", "//a/3.jpg"}},
        {"never across a line break", "<a\nb> <c>", "<", ">", 0, {"c"}},
        {"shortest piece", "<a><b>", "<", ">", 0, {"a", "b"}},
        {"question mark and star are literal", "?x=1* ?x=2*", "?x=", "*", 0, {"1", "2"}},
        {"plus is literal", "a+1+ a+2+", "a+", "+", 0, {"1", "2"}},
        {"dot keeps its meaning", "a1b a2b", "a.", "b", 0, {"", ""}},
        {"alternation keeps its meaning", "<1> )", "<", ">|\\)", 0, {"1", ""}},
        {"long pieces skipped in GBK bytes", "<中文><中文字><ab>", "<", ">", 4, {"中文", "ab"}},
        {"unmatched parenthesis", "(a)", "(", "a", 0, {}},
        {"nothing found", "abc", "<", ">", 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out = {"stale"};
        const int n = TextBetweenAll(c.text, c.left, c.right, out, c.maxLength);
        EXPECT_EQ(out, c.expected) << c.name;
        EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.name;
    }
}

// The text before the two flags is wrapped around each piece. The first flag keeps the left marker
// and the second the right, as the two calls show; "<B>" matches "<b>" regardless of case.
TEST(TextBetweenAll, PrefixSuffixAndMarkers) {
    std::vector<std::string> out;
    EXPECT_EQ(TextBetweenAll("<b>1</b><B>2</B>", "<b>", "</b>", out, 0, "http:", ".jpg", true, true), 2);
    EXPECT_EQ(out, (std::vector<std::string>{"<b>http:1.jpg</b>", "<b>http:2.jpg</b>"}));
    EXPECT_EQ(TextBetweenAll("<b>1</b>", "<b>", "</b>", out, 0, "", "", false, true), 1);
    EXPECT_EQ(out, (std::vector<std::string>{"1</b>"}));
}

// Each Chinese character and the full-width space count two GBK bytes. A character with no GBK
// form counts one.
TEST(TextGbkBytes, LengthAndCut) {
    struct Case {
        std::string text;
        int length;
    };
    const std::vector<Case> lengths = {
        {"", 0},
        {"abc", 3},
        {"中文", 4},
        {"a中b", 4},
        {"\xF0\x9F\x98\x80", 1},  // 😀 has no GBK form: "?"
        {"\xE3\x80\x80", 2},      // full-width space
    };
    for (const Case& c : lengths) {
        EXPECT_EQ(TextByteLength(c.text), c.length) << c.text;
    }
    EXPECT_EQ(CutToGbkBytes("中文abc", 4), "中文");
    // The cut never splits a character: three bytes hold "中" but not half of "文".
    EXPECT_EQ(CutToGbkBytes("中文abc", 3), "中");
    EXPECT_EQ(CutToGbkBytes("a中文", 2), "a");
    EXPECT_EQ(CutToGbkBytes("abc", 16), "abc");
    EXPECT_EQ(CutToGbkBytes("abc", 0), "");
    // The emoji counts one byte, so "a" plus the emoji fits in 2 and keeps its four UTF-8 bytes.
    EXPECT_EQ(CutToGbkBytes("a\xF0\x9F\x98\x80z", 2), "a\xF0\x9F\x98\x80");
}

// Only ASCII space and the full-width space are trimmed; tab, CR and LF stay.
TEST(TextTrim, OnlySpaceAndFullWidthSpace) {
    EXPECT_EQ(Trim("  a b  "), "a b");
    EXPECT_EQ(Trim("\xE3\x80\x80 中 \xE3\x80\x80"), "中");
    EXPECT_EQ(Trim("\ta\r\n"), "\ta\r\n");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
}

// tm_mon is 0-based (4 is May). Trailing zero parts of the time are dropped, but a zero between
// non-zero parts stays, as in "9时0分7秒".
TEST(TextTime, NowTextForms) {
    std::tm t{};
    t.tm_year = 2014 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 1;
    struct Case {
        int hour, minute, second;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {9, 5, 7, "2014年5月1日9时5分7秒"},
        {9, 5, 0, "2014年5月1日9时5分"},
        {9, 0, 0, "2014年5月1日9时"},
        {0, 0, 0, "2014年5月1日"},
        {9, 0, 7, "2014年5月1日9时0分7秒"},
        {0, 0, 3, "2014年5月1日0时0分3秒"},
        {23, 59, 59, "2014年5月1日23时59分59秒"},
    };
    for (const Case& c : cases) {
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(NowText(t), c.expected);
    }
    EXPECT_NE(NowText().find("日"), std::string::npos);
}

TEST(TextTime, DateAndUnixTime) {
    // Month and day are zero-padded to two digits.
    EXPECT_EQ(DateText(2013, 3, 5), "2013-03-05");
    EXPECT_EQ(DateText(2024, 12, 25), "2024-12-25");

    // On a clock set to UTC+8 the text is plain Unix time; on a UTC clock it is eight hours behind.
    struct Zone {
        const char* tz;
        long long shift;
    };
    // UnixTimeText is expected to read the local clock: it matches plain Unix time under UTC+8 and
    // is eight hours behind it under UTC. tzset makes the C library reread TZ after each change.
    for (const Zone& zone : {Zone{"CST-8", 0}, Zone{"UTC0", -8 * 3600}}) {
        testing_support::ScopedEnv tz("TZ", zone.tz);
        tzset();
        // The system clock, not time(): time() reads a coarse clock that can lag a second boundary by a tick.
        const auto now = [] {
            return static_cast<long long>(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count());
        };
        const long long before = now();
        const long long seconds = std::stoll(UnixTimeText(true));
        const long long millis = std::stoll(UnixTimeText());
        const long long after = now();
        EXPECT_GE(seconds, before + zone.shift) << zone.tz;
        EXPECT_LE(seconds, after + zone.shift) << zone.tz;
        // The milliseconds are read after the seconds, so they can only be equal or later.
        EXPECT_GE(millis / 1000, seconds) << zone.tz;
        EXPECT_LE(millis / 1000, after + zone.shift) << zone.tz;
    }
    // The scoped TZ has been restored by now; this tzset makes later tests use the original zone
    // again.
    tzset();
}

}  // namespace
}  // namespace tallowin
