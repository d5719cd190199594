/*
 * Checks the text-conversion layer: GBK to and from UTF-8, page and answer decoding that chooses a
 * charset, UTF-8 and UTF-16LE byte readers, Big5 to simplified Chinese, and the JavaScript
 * unescaper. Table tests pair raw input bytes with the exact output bytes expected. The round-trip
 * test walks the whole two-byte GBK grid. The threading test checks that converters called from
 * several threads at once give the same answers as a single call.
 */
#include "web/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "web/answer_text.h"

namespace tallowin {
namespace {

using namespace std::string_literals;

// One table row. name labels a failure; input and expected are raw byte strings compared byte for
// byte.
struct ConvertCase {
    const char* name;
    std::string input;
    std::string expected;
};

// ASCII passes through and each lead/trail pair becomes one character. Trail bytes 0x5C and 0x7C
// must not be read as backslash or bar. A lead byte cut off at the end becomes one U+FFFD.
TEST(Gbk, DecodesToUtf8) {
    const std::vector<ConvertCase> cases = {
        {"ascii", "abc", "abc"},
        {"empty", "", ""},
        {"two-byte characters", "\xD6\xD0\xCE\xC4", "中文"},
        // Trail bytes that look like "\" and "|" belong to their lead byte.
        {"trail byte 0x5C", "\x95\x5C", "昞"},
        {"trail byte 0x7C", "\x91\x7C", "憒"},
        {"trail bytes beside ascii", "a\x95\x5C\\\x91\x7C|", "a昞\\憒|"},
        {"full-width space", "\xA1\xA1", "\xE3\x80\x80"},
        {"lone lead byte at the end", "ab\xD6", "ab\xEF\xBF\xBD"},
    };
    for (const ConvertCase& c : cases) {
        EXPECT_EQ(GbkToUtf8(c.input), c.expected) << c.name;
    }
}

// A character GBK cannot hold, and each malformed UTF-8 sequence, becomes a single substitute
// byte, "?" by default.
TEST(Gbk, EncodesFromUtf8) {
    const std::vector<ConvertCase> cases = {
        {"ascii", "abc", "abc"},
        {"chinese", "中文", "\xD6\xD0\xCE\xC4"},
        {"trail bytes 0x5C and 0x7C", "昞憒", "\x95\x5C\x91\x7C"},
        {"no GBK form becomes ?",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"invalid UTF-8 becomes ?",
         "a\xFF"
         "b",
         "a?b"},
    };
    for (const ConvertCase& c : cases) {
        EXPECT_EQ(Utf8ToGbk(c.input), c.expected) << c.name;
    }
    // The second argument replaces "?" as the substitute. A four-byte emoji still gives only one
    // substitute.
    EXPECT_EQ(Utf8ToGbk("x\xF0\x9F\x98\x80", '_'), "x_");
    EXPECT_TRUE(FitsGbk("中文abc昞"));
    EXPECT_FALSE(FitsGbk("中\xF0\x9F\x98\x80"));
    EXPECT_FALSE(FitsGbk("a\xFF"));
    // GbkByteLength gives the encoded size of one code point: 1 for ASCII, 2 for a GBK character,
    // and 0 for anything GBK cannot hold. So 0 is also the no-fit answer, which Hangul syllables
    // get.
    EXPECT_EQ(GbkByteLength(U'a'), 1);
    EXPECT_EQ(GbkByteLength(U'中'), 2);
    EXPECT_EQ(GbkByteLength(U'\U0001F600'), 0);
    EXPECT_EQ(GbkByteLength(U'ぁ'), 2);
    EXPECT_EQ(GbkByteLength(U'\uAC00'), 0);  // Hangul syllables are not in GBK
}

TEST(Gbk, RoundTripsEveryTwoByteCharacter) {
    // Every character GBK holds survives GBK -> UTF-8 -> GBK.
    std::string all;
    // Covers lead bytes 0x81..0xFE and trail bytes 0x40..0xFE without 0x7F, 126 × 190 pairs in
    // all.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
            const std::string text = GbkToUtf8(pair);
            if (text == "\xEF\xBF\xBD") {
                continue;  // unassigned
            }
            // U+E000..U+F8FF: the user-defined areas and the few codes GBK itself leaves to private use.
            const bool privateUse = text >= "\xEE\x80\x80" && text <= "\xEF\xA3\xBF";
            // UTF-8 bytes compared as strings sort like their code points, which lets privateUse
            // test a code-point range on encoded text. Those characters must come back as "?", and
            // every other one as its original pair.
            ASSERT_EQ(Utf8ToGbk(text), privateUse ? "?" : pair) << std::hex << lead << " " << trail;
            if (!privateUse) {
                all += text;
            }
        }
    }
    // All round-tripped characters joined into one string must pass FitsGbk, so FitsGbk agrees
    // with Utf8ToGbk on every assigned pair.
    EXPECT_TRUE(FitsGbk(all));
}

TEST(Gbk, WritesOnlyWhatStrictGbkReadersAccept) {
    // Code page 936 decodes these to private-use characters or to the euro sign; a strict GBK reader rejects
    // the bytes they came from, so they are written as "?".
    const std::vector<ConvertCase> cases = {
        {"stray byte 0xFF",
         "a\xFF"
         "b",
         "a?b"},
        {"stray byte 0x80 (euro)",
         "a\x80"
         "b",
         "a?b"},
        {"user-defined area", "\xAA\xA1\xF8\xA1\xA1\x40", "???"},
        {"vertical forms GBK leaves to private use", "\xA6\xD9\xFE\x51", "??"},
        {"ordinary characters around them", "\xD6\xD0\xFF\xCE\xC4", "\xD6\xD0?\xCE\xC4"},
    };
    // Each input is decoded first, so this checks that bytes the reader tolerates are still
    // refused on output. FitsGbk must say no exactly when the expected output contains "?".
    for (const ConvertCase& c : cases) {
        const std::string text = GbkToUtf8(c.input);
        EXPECT_EQ(Utf8ToGbk(text), c.expected) << c.name;
        EXPECT_EQ(FitsGbk(text), c.expected.find('?') == std::string::npos) << c.name;
    }
    // A euro sign or private-use code point typed straight into UTF-8 is refused the same way, and
    // GbkByteLength agrees by returning 0.
    EXPECT_EQ(Utf8ToGbk("\xE2\x82\xAC"), "?");  // the euro sign typed in
    EXPECT_EQ(Utf8ToGbk("\xEE\x80\x80"), "?");  // U+E000
    EXPECT_EQ(GbkByteLength(U'\uE000'), 0);
    EXPECT_EQ(GbkByteLength(U'\u20AC'), 0);
    EXPECT_EQ(GbkByteLength(U'\uF8F5'), 0);
}

// Only the quoted gbk and the upper-case GBK declarations select GBK; the unquoted lower-case form
// is read as UTF-8. Zero bytes become spaces in either encoding. Overlong and surrogate forms give
// one U+FFFD per byte (five for five bytes), while a cut but well-begun four-byte form gives one.
TEST(DecodePage, ChoosesTheCharsetAndClearsZeros) {
    const std::vector<ConvertCase> cases = {
        {"gbk declared with quote", "<meta charset=\"gbk\">\xD6\xD0\x95\x5C", "<meta charset=\"gbk\">中昞"},
        {"GBK declared upper case", "<meta content=\"text/html; charset=GBK\">\xD6\xD0",
         "<meta content=\"text/html; charset=GBK\">中"},
        {"other spellings are UTF-8", "charset=gbk \xE4\xB8\xAD", "charset=gbk 中"},
        {"utf-8 with invalid bytes",
         "a\xFF"
         "b\xE4\xB8"
         "c",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c"},
        {"zero bytes become spaces", "a\0b\0"s, "a b "},
        {"zeros in a gbk page", "charset=GBK\0\xD6\xD0"s, "charset=GBK 中"},
        {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Three bytes of a four-byte form: one replacement character of the same length.
        {"cut four-byte form", "a\xF1\x88\x89", "a\xEF\xBF\xBD"},
    };
    for (const ConvertCase& c : cases) {
        EXPECT_EQ(DecodePage(c.input), c.expected) << c.name;
    }
}

TEST(DecodePage, HoldsThePageOnceAndNoMore) {
    // A GBK page of Chinese text decodes to one and a half times its size, and holds no reserve beyond it.
    std::string gbk = "charset=GBK";
    for (int i = 0; i < 50'000; ++i) {
        gbk += "\xD6\xD0";
    }
    const std::string text = DecodePage(gbk);
    // The 11 bytes of "charset=GBK" plus 50,000 characters at 3 UTF-8 bytes each make 150,011
    // bytes.
    EXPECT_EQ(text.size(), 11u + 150'000u);
    // The 32-byte slack allows for allocator rounding but not for a buffer grown by doubling, so
    // the decoder must size its output up front.
    EXPECT_LE(text.capacity(), text.size() + 32);
    EXPECT_LE(GbkToUtf8(gbk).capacity(), text.size() + 32);

    // A valid UTF-8 page moved in keeps its buffer; one with invalid bytes gets a new one of the exact size.
    std::string utf8(200'000, 'a');
    // The address is taken before the move so the test can show the very same buffer comes back.
    const char* buffer = utf8.data();
    const std::string kept = DecodePage(std::move(utf8));
    EXPECT_EQ(kept.data(), buffer);
    std::string broken(200'000, 'b');
    broken[7] = '\xFF';
    const std::string mended = DecodePage(std::move(broken));
    // The one bad byte becomes a three-byte U+FFFD, so 200,000 bytes grow to 200,002.
    EXPECT_EQ(mended.size(), 200'002u);
    EXPECT_LE(mended.capacity(), mended.size() + 32);
}

TEST(DecodeAnswer, DeclaredCharsetThenServiceEncodingThenTheValidOne) {
    const std::string gbk = Utf8ToGbk("浙江杭州");  // not valid UTF-8
    const std::string utf8 = "浙江杭州";            // also valid GBK: only a declaration or the default tells
    const std::string odd = "浙江杭州市'";          // UTF-8 that is not valid GBK
    // 2100 blanks push a later charset past the first 2 KB that the body scan reads, so it no
    // longer counts as a declaration.
    const std::string farAway(2100, ' ');
    struct Case {
        const char* name;
        std::string bytes;
        std::string contentType;
        TextEncoding byDefault;
        std::string expected;
    };
    // The rows fix the order of choice: a charset in the content type, then one in the body's
    // first 2 KB, then the service default. An unknown charset name counts as no charset. When the
    // chosen encoding does not fit the bytes, the one they are valid in is used. Undeclared valid
    // UTF-8 containing Chinese beats a GBK default. GBK bytes that happen to form only two-byte
    // UTF-8 sequences stay GBK.
    const std::vector<Case> cases = {
        {"header GBK", gbk, "text/html; charset=GBK", TextEncoding::Utf8, "浙江杭州"},
        {"header gb2312, quoted", gbk, "text/html;charset=\"gb2312\"", TextEncoding::Utf8, "浙江杭州"},
        {"header GB18030, mixed case", gbk, "text/plain; Charset=Gb18030", TextEncoding::Utf8, "浙江杭州"},
        {"header UTF-8 over a GBK default", utf8, "application/json; charset=UTF-8", TextEncoding::Gbk, "浙江杭州"},
        {"header wins over the body", "<meta charset=\"gbk\">" + utf8, "text/html; charset=utf-8", TextEncoding::Gbk,
         "<meta charset=\"gbk\">浙江杭州"},
        {"body charset near the start", "<meta charset=\"GBK\">" + gbk, "text/html", TextEncoding::Utf8,
         "<meta charset=\"GBK\">浙江杭州"},
        {"body charset in the first 2 KB declares UTF-8", "<meta charset=utf-8>" + utf8, "", TextEncoding::Gbk,
         "<meta charset=utf-8>浙江杭州"},
        {"body charset past the first 2 KB is no declaration", farAway + "charset=gbk " + utf8, "", TextEncoding::Gbk,
         farAway + "charset=gbk 浙江杭州"},
        {"unknown header charset falls back to the default", gbk, "text/html; charset=iso-8859-1", TextEncoding::Gbk,
         "浙江杭州"},
        // A dynamic-data answer is JSON without a charset, sent in GBK.
        {"GBK default", "{location:'" + gbk + "'}", "application/json", TextEncoding::Gbk, "{location:'浙江杭州'}"},
        {"UTF-8 default", "{location:'" + utf8 + "'}", "", TextEncoding::Utf8, "{location:'浙江杭州'}"},
        {"UTF-8 default, GBK bytes", "{location:'" + gbk + "'}", "", TextEncoding::Utf8, "{location:'浙江杭州'}"},
        {"GBK default, UTF-8 bytes", odd, "", TextEncoding::Gbk, "浙江杭州市'"},
        // A description service answers UTF-8 without a charset: valid UTF-8 holding Chinese is UTF-8.
        {"undeclared UTF-8 over a GBK default", "<p>" + utf8 + "</p>", "text/html", TextEncoding::Gbk,
         "<p>浙江杭州</p>"},
        {"undeclared UTF-8 with a two-byte sign beside Chinese", "20×30厘米", "", TextEncoding::Gbk, "20×30厘米"},
        {"declared GBK wins over bytes that are valid UTF-8", utf8, "text/html; charset=gbk", TextEncoding::Utf8,
         GbkToUtf8(utf8)},
        // GBK text whose characters happen to form two-byte UTF-8 ("忙" is C3 A6, "æ" in UTF-8) stays GBK.
        {"GBK of one character that is valid UTF-8", Utf8ToGbk("忙"), "", TextEncoding::Gbk, "忙"},
        {"GBK of two such characters among ASCII", Utf8ToGbk("L:忙,XL:茫"), "", TextEncoding::Gbk, "L:忙,XL:茫"},
        {"only two-byte UTF-8 on a UTF-8 service", "20×30", "", TextEncoding::Utf8, "20×30"},
        {"declared UTF-8, GBK bytes", gbk, "text/html; charset=utf-8", TextEncoding::Utf8, "浙江杭州"},
        {"declared GBK, UTF-8 bytes", odd, "text/html; charset=gbk", TextEncoding::Gbk, "浙江杭州市'"},
        {"valid in neither", "a\xFF\xFF" + gbk.substr(0, 1), "", TextEncoding::Utf8,
         "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"zero bytes become spaces", "a\0b\0"s, "", TextEncoding::Utf8, "a b "},
        {"zero bytes in a GBK answer", "\0"s + gbk + "\0"s, "", TextEncoding::Gbk, " 浙江杭州 "},
        {"a zero byte never hides a declaration", "\0charset=gbk\0"s + gbk, "", TextEncoding::Utf8,
         " charset=gbk 浙江杭州"},
        {"empty", "", "text/html; charset=gbk", TextEncoding::Gbk, ""},
    };
    for (const Case& c : cases) {
        const std::string text = DecodeAnswer(c.bytes, c.contentType, c.byDefault);
        EXPECT_EQ(text, c.expected) << c.name;
        // Every decoding path must turn zero bytes into spaces, so no result ever contains '\0'.
        EXPECT_EQ(text.find('\0'), std::string::npos) << c.name;
    }
}

TEST(OtherCodePages, Utf8AndUtf16) {
    // Utf8BytesToText stops at the first zero byte and replaces a stray continuation byte with
    // U+FFFD.
    EXPECT_EQ(Utf8BytesToText("ab\xE4\xB8\xAD\0rest"s), "ab中");
    EXPECT_EQ(Utf8BytesToText("a\x80"), "a\xEF\xBF\xBD");
    // Utf16LeBytesToText reads units low byte first and stops at a zero unit. It joins a surrogate
    // pair into one four-byte character, turns a lone high surrogate into U+FFFD, and drops an odd
    // last byte.
    EXPECT_EQ(Utf16LeBytesToText("a\0-N\0\0z\0"s), "a中");
    EXPECT_EQ(Utf16LeBytesToText("=\xD8\0\xDE"s), "\xF0\x9F\x98\x80");  // surrogate pair
    EXPECT_EQ(Utf16LeBytesToText("=\xD8"
                                 "a\0"s),
              "\xEF\xBF\xBD"
              "a");                               // lone high surrogate
    EXPECT_EQ(Utf16LeBytesToText("a\0b"s), "a");  // odd last byte dropped
}

TEST(OtherCodePages, Big5ToSimplified) {
    // 體臺灣 in Big5, then ASCII, then a zero ending the text.
    EXPECT_EQ(Big5ToSimplified("\xC5\xE9\xBB\x4F\xC6\x57 ok\0tail"s), "体台湾 ok");
    EXPECT_EQ(Big5ToSimplified("\xA4\xA4\xA4\xE5"), "中文");
    EXPECT_EQ(Big5ToSimplified(""), "");
}

TEST(OtherCodePages, ConvertersServeManyThreadsAtOnce) {
    // What Big5ToSimplified gives is its own test's matter (under Wine the system maps no traditional character);
    // here every thread must get the answer of one.
    const std::string simplified = Big5ToSimplified("\xC5\xE9");
    ASSERT_FALSE(simplified.empty());
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of good, so no lock is needed. The vector is read only
    // after every join.
    std::vector<int> good(5, 0);
    for (int t = 0; t < 5; ++t) {
        threads.emplace_back([t, &good, &simplified] {
            for (int i = 0; i < 200; ++i) {
                if (DecodePage("charset=GBK\xD6\xD0\x95\x5C") == "charset=GBK中昞" &&
                    Utf8ToGbk("中文") == "\xD6\xD0\xCE\xC4" && Big5ToSimplified("\xC5\xE9") == simplified) {
                    ++good[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // All 5 × 200 rounds must have matched in every thread.
    EXPECT_EQ(good, std::vector<int>(5, 200));
}

struct UnescapeCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(UnescapeJs, Table) {
    const std::vector<UnescapeCase> cases = {
        {"backslash u", "\\u4e2d", "中"},
        {"backslash u upper hex", "\\u4E2D\\u6587", "中文"},
        {"percent u", "%u4e2d", "中"},
        {"percent hex is Latin-1", "%41%E4%B8%AD", "A\xC3\xA4\xC2\xB8\xC2\xAD"},
        {"malformed percent stays", "100% %zz %u12 %4", "100% %zz %u12 %4"},
        {"escaped slash and quotes", "http:\\/\\/a.cn\\/x \\\"q\\\" \\'s\\'", "http://a.cn/x \"q\" 's'"},
        {"curly quote comes back straight", "it’s 'ok'", "it's 'ok'"},
        {"control escapes", "a\\nb\\tc\\rd", "a\nb\tc\rd"},
        {"other escapes", "\\b\\f\\v\\0", "\b\f\v"s + '\0'},
        {"hex escape", "\\x41\\x2f", "A/"},
        {"hex escape feeds unescape", "\\x25u4e2d", "中"},
        {"bad hex escape keeps the letter", "\\xZ1", "xZ1"},
        {"octal escape", "\\101\\60", "A0"},
        {"backslash before plain char", "\\q\\中", "q中"},
        {"double backslash before u", "\\\\u4e2d", "中"},
        {"escaped backslash", "a\\\\b", "a\\b"},
        {"crlf survives", "a\r\nb", "a\r\nb"},
        {"leading CR drops every CR", "\rab\rc", "abc"},
        {"surrogate pair", "\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"lone surrogate", "%ud83d!", "\xEF\xBF\xBD!"},
        {"empty", "", ""},
        {"bare line feed is no literal", "a\nb", ""},
        {"lone CR is no literal", "a\rb", ""},
        {"trailing backslash is no literal", "abc\\", ""},
        {"invalid UTF-8", "a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const UnescapeCase& c : cases) {
        EXPECT_EQ(UnescapeJs(c.input), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tallowin
