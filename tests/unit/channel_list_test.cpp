/*
 * Checks how channel answers and start-page text are read. DecodeChannelAnswer takes
 * comma-separated hex parts, each decoding to "key.secret", and returns the channels it could
 * read, an ok flag and one problem message per part it skipped. ConfigFetch must fail cleanly
 * without a service address. NewerVersionPublished compares version digits in a key with a status
 * text. StartPageNotice pulls out the first HTML comment. Every answer is built with Hex, so the
 * tests state the plain text and let the decoder undo the hex layer.
 */
#include "settings/channel_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/start_page.h"

namespace {

using namespace tallowin;

// Writes two digits per byte, high nibble first, so Hex("A") is "41". The flag picks the letter
// case, so both cases reach the decoder.
std::string Hex(const std::string& text, bool upper = true) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : text)
        hex += {digits[c >> 4], digits[c & 0xF]};
    return hex;
}

const std::string kSecretA = "0123456789abcdef0123456789ABCDEF";
const std::string kSecretB = "ffffffffeeeeeeeeddddddddcccccccc";

// The parts come back in the order sent, a trailing CRLF does no harm, and lower-case hex decodes
// the same as upper-case.
TEST(DecodeChannelAnswer, DecodesPartsInOrderInEitherLetterCase) {
    const ChannelAnswer answer =
        DecodeChannelAnswer(Hex("12336199." + kSecretA) + "," + Hex("98736188." + kSecretB, false) + "\r\n");
    ASSERT_TRUE(answer.ok);
    ASSERT_EQ(answer.channels.size(), 2u);
    EXPECT_EQ(answer.channels[0].key, "12336199");
    EXPECT_EQ(answer.channels[0].secret, kSecretA);
    EXPECT_EQ(answer.channels[1].key, "98736188");
    EXPECT_EQ(answer.channels[1].secret, kSecretB);
    EXPECT_TRUE(answer.problems.empty());
}

// ok needs at least two channels, yet a single good part is still returned in channels. The empty
// answer is not ok.
TEST(DecodeChannelAnswer, OneChannelIsNotEnough) {
    const ChannelAnswer single = DecodeChannelAnswer(Hex("12336199." + kSecretA));
    EXPECT_FALSE(single.ok);
    EXPECT_EQ(single.channels.size(), 1u);
    EXPECT_FALSE(DecodeChannelAnswer("").ok);
}

TEST(DecodeChannelAnswer, SkipsMalformedPartsWithoutRevealingTheSecret) {
    const std::string good = Hex("12336199." + kSecretA);
    // Each bad part breaks a single rule: an odd digit count, non-hex digits, no dot or two dots,
    // a seven-character key, a 33-character secret, a line feed inside the key, or nothing at all.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"odd hex", Hex("12336199." + kSecretB).substr(1)},
        {"not hex", "zz" + Hex("2336199." + kSecretB)},
        {"no dot", Hex("12336199" + kSecretB)},
        {"two dots", Hex("12336199." + kSecretB.substr(0, 31) + ".")},
        {"short key", Hex("1233619." + kSecretB)},
        {"long secret", Hex("12336199." + kSecretB + "f")},
        {"control character", Hex("1233619\n." + kSecretB)},
        {"empty part", ""},
    };
    // A bad part between two good ones is skipped without stopping the rest. Both good channels
    // survive, ok stays true, and exactly one problem names the position with 第2段.
    for (const auto& [name, part] : bad) {
        const ChannelAnswer answer = DecodeChannelAnswer(good + "," + part + "," + good);
        EXPECT_TRUE(answer.ok) << name;
        EXPECT_EQ(answer.channels.size(), 2u) << name;
        ASSERT_EQ(answer.problems.size(), 1u) << name;
        EXPECT_NE(answer.problems[0].find("第2段"), std::string::npos) << name;
        // The problem text must not echo the secret or the first eight hex digits of the part, so
        // logged problems carry no key material.
        EXPECT_EQ(answer.problems[0].find(kSecretB.substr(0, 8)), std::string::npos) << name;
        if (!part.empty()) {
            EXPECT_EQ(answer.problems[0].find(part.substr(0, 8)), std::string::npos) << name;
        }
    }
}

// Key length is counted in characters, not bytes: two Chinese characters (six UTF-8 bytes) plus
// six digits make an accepted eight-character key.
TEST(DecodeChannelAnswer, CountsCharactersNotBytes) {
    const ChannelAnswer answer = DecodeChannelAnswer(Hex("频道336199." + kSecretA) + "," + Hex("12336199." + kSecretA));
    ASSERT_EQ(answer.channels.size(), 2u);
    EXPECT_EQ(answer.channels[0].key, "频道336199");
}

TEST(ConfigFetch, FailsWithoutAServiceAddress) {
    const ChannelAnswer answer = ConfigFetch(Endpoints{}, "tallowin-361");
    EXPECT_FALSE(answer.ok);
    EXPECT_FALSE(answer.problems.empty());
}

// Digits four to six of the key are the version. "12336299" gives 362, newer than V3.61, and
// "12340099" gives 400. Keys giving 361 or 360, keys with letters there and keys too short to have
// those digits never count as newer.
TEST(NewerVersionPublished, ComparesKeyDigitsFourToSixWithTheStatusVersion) {
    struct Case {
        const char* status;
        const char* key;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"版本号：V3.61", "12336199", false}, {"版本号：V3.61", "12336299", true},
        {"版本号：V3.61", "12336099", false}, {"版本号：V3.61", "12340099", true},
        {"版本号：V3.61", "123abc99", false}, {"版本号：V3.61", "12399", false},
        {"版本号：V3.62", "12336199", false}, {"Tallowin V2 V3.61", "12336288", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NewerVersionPublished(c.status, c.key), c.newer) << c.status << " " << c.key;
    }
    // A key carrying 361 is not newer than kVersionStatusText, so that text must state a version
    // of at least 3.61.
    EXPECT_FALSE(NewerVersionPublished(kVersionStatusText, "00036100"));
}

// Only the first complete <!-- --> pair counts. A stray --> before it is ignored, -- inside stays
// in the text, and an unclosed or missing opener gives "".
TEST(StartPageNotice, IsTheFirstCommentOrNothing) {
    EXPECT_EQ(StartPageNotice("<html><!--欢迎使用-->x<!--second--></html>"), "欢迎使用");
    EXPECT_EQ(StartPageNotice("<p>--></p><!--a--b-->"), "a--b");
    EXPECT_EQ(StartPageNotice("<!-- open only"), "");
    EXPECT_EQ(StartPageNotice("no comment -->"), "");
    EXPECT_EQ(StartPageNotice(""), "");
}

}  // namespace
