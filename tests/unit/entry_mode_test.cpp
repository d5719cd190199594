/*
 * Tests the texts and the address-box rules for the three entry modes, Single, List and Shop. The
 * box shows a per-mode hint until the user types. AddressTextAfterModeChange,
 * AddressTextOnFocusLost and ClickEmptiesAddressBox decide what the box holds as the mode changes,
 * as focus leaves and on a click. When pasted multi-address text is held, kPastedMarker takes the
 * place of the Single hint. LineCounterText and CleanPastedAddresses count and tidy that pasted
 * text.
 */
#include "listing/entry_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tallowin;

constexpr std::string_view kSingleHint = "请粘贴宝贝地址，双击可粘贴多个宝贝地址！";

TEST(EntryModes, NameTheirTexts) {
    EXPECT_EQ(EntryModeText(EntryMode::Single), "单品");
    EXPECT_EQ(EntryModeText(EntryMode::List), "列表");
    EXPECT_EQ(EntryModeText(EntryMode::Shop), "店铺");
    EXPECT_EQ(AddressLabel(EntryMode::List), "列表地址：");
    EXPECT_EQ(ModeBannerText(EntryMode::Shop),
              "【店铺模式】 就是采集整个店铺的所有宝贝 粘贴店铺的首页地址即可进行采集");
    // The host given is placed into the example address as is.
    EXPECT_EQ(MultiAddressExample("127.0.0.1:8123"), "如：http://127.0.0.1:8123/item.htm?id=87654321");
}

TEST(AddressBox, ModeChangeSetsTheHintAndTheSameModeKeepsTheText) {
    struct Case {
        EntryMode from, to;
        const char* box;
        const char* pasted;
        std::string_view expected;
    };
    // A change to another mode replaces whatever the box held with that mode's hint, while staying
    // in List keeps the typed address. Pasted text matters only when the new mode is Single: then
    // the marker shows. A switch to List with pasted text still shows the List hint.
    const std::vector<Case> cases = {
        {EntryMode::Single, EntryMode::List, "http://x", "", "请粘贴列表地址"},
        {EntryMode::List, EntryMode::List, "http://shop/category", "", "http://shop/category"},
        {EntryMode::List, EntryMode::Shop, "", "", "请粘贴店铺地址"},
        {EntryMode::Shop, EntryMode::Single, "x", "", kSingleHint},
        {EntryMode::Shop, EntryMode::Single, "x", "http://a\r\nhttp://b", kPastedMarker},
        {EntryMode::Shop, EntryMode::List, "x", "http://a", "请粘贴列表地址"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressTextAfterModeChange(c.from, c.to, c.box, c.pasted), c.expected) << c.box;
    }
}

TEST(AddressBox, ClickEmptiesOnlyTheThreeHints) {
    EXPECT_TRUE(ClickEmptiesAddressBox(kSingleHint));
    EXPECT_TRUE(ClickEmptiesAddressBox("请粘贴列表地址"));
    EXPECT_TRUE(ClickEmptiesAddressBox("请粘贴店铺地址"));
    EXPECT_FALSE(ClickEmptiesAddressBox(kPastedMarker));
    // The match is exact, so a hint with a trailing space, the marker and an empty box are all
    // left alone on a click.
    EXPECT_FALSE(ClickEmptiesAddressBox("请粘贴店铺地址 "));
    EXPECT_FALSE(ClickEmptiesAddressBox(""));
}

TEST(AddressBox, LeavingItEmptyBringsTheModeTextBack) {
    // An empty box on focus loss gets the mode's hint, or the marker when Single has pasted text;
    // typed text stays.
    EXPECT_EQ(AddressTextOnFocusLost(EntryMode::Shop, "", ""), "请粘贴店铺地址");
    EXPECT_EQ(AddressTextOnFocusLost(EntryMode::Single, "", ""), kSingleHint);
    EXPECT_EQ(AddressTextOnFocusLost(EntryMode::Single, "", "http://a"), kPastedMarker);
    EXPECT_EQ(AddressTextOnFocusLost(EntryMode::List, "http://typed", ""), "http://typed");
}

TEST(MultiAddress, CounterCountsEveryLineIncludingBlankOnes) {
    // Lines are split on CR LF and blank ones count: a, blank, b, blank, c gives 5. An empty text
    // gives 0, not 1.
    EXPECT_EQ(LineCounterText("a\r\n\r\nb\r\n\r\nc"), "当前共：[5]行");
    EXPECT_EQ(LineCounterText("a"), "当前共：[1]行");
    EXPECT_EQ(LineCounterText(""), "当前共：[0]行");
}

TEST(MultiAddress, SavingDropsBlankLinesAndTheOuterLineBreaks) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"http://a\r\n\r\nhttp://b\r\n\r\nhttp://c", "http://a\r\nhttp://b\r\nhttp://c"},
        {"http://a\r\n\r\n\r\nhttp://b\r\nhttp://c", "http://a\r\nhttp://b\r\nhttp://c"},
        {"  \r\nhttp://a\r\n   \r\nhttp://b\r\n  ", "http://a\r\nhttp://b"},
        // only one line break comes off each end; a lone one left there has no partner to match
        {"\r\n\r\nhttp://a\r\n\r\n", "\r\nhttp://a\r\n"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanPastedAddresses(c.text), c.expected) << c.text;
}

}  // namespace
