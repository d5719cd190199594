/*
 * Tests the seller rules. The settings' text fields (SellerRulesText) are parsed into SellerRules,
 * which are then applied to a single price, to a SKU property list and to a title.
 * ApplySellerRules runs them over an ItemData, and the test checks the result in the record
 * AssembleRecord builds from it. SaveSellerRules, LoadSellerRulesText and LoadSellerRules keep the
 * rules in a [RULES] section of the GBK options file. An invalid entry is refused before anything
 * is written, and each problem is named by its settings label. DescribeSellerRules sums up what is
 * on.
 */
#include "settings/seller_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "package/record_layout.h"
#include "package/seller_rewrite.h"
#include "settings/ini_file.h"
#include "settings/options_file.h"
#include "support.h"
#include "web/codepage.h"
#include "web/text.h"

namespace {

using namespace tallowin;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Parses `text` and fails the current test if any problem comes back. The message after
// EXPECT_TRUE is only built when the check fails, so front() is only reached on a list that is not
// empty.
SellerRules Rules(const SellerRulesText& text) {
    SellerRules rules;
    const std::vector<std::string> problems = ParseSellerRules(text, &rules);
    EXPECT_TRUE(problems.empty()) << problems.front();
    return rules;
}

// Rules with only the three price fields set; the title fields stay at their defaults.
SellerRules PriceRules(const char* multiplier, const char* add, const char* round) {
    SellerRulesText text;
    text.priceMultiplier = multiplier;
    text.priceAdd = add;
    text.priceRound = round;
    return Rules(text);
}

// --- prices ------------------------------------------------------------------------------------------------

TEST(SellerPriceRules, Table) {
    struct Case {
        const char* multiplier;
        const char* add;
        const char* round;
        const char* price;
        const char* expected;
    };
    // Worked numbers: 0.15 × 1.1 = 0.165, rounded half up to 0.17; 19.99 × 1.15 = 22.9885, giving
    // 22.99. With ".90", 19.95 moves up to 20.90, the next .90 at or above it. With add 5 and
    // round 1, 0.01 becomes 5.01 and then 6.00; 1.25 × 39 + 0.5 = 49.25 becomes 49.30. A price
    // given without decimals comes back without them when the result is whole (1999 + 5 → 2004).
    // It gets two decimals when the result is not whole (1999 × 1.3 → 2598.70).
    const std::vector<Case> cases = {
        // Multiplier alone: the product rounded half up to the cent.
        {"1.3", "", "none", "39.00", "50.70"},
        {"1.3", "", "none", "0.01", "0.01"},
        {"1.3", "", "none", "1999", "2598.70"},
        {"1.3", "", "none", "", ""},
        {"1.3", "", "none", "abc", "abc"},
        {"1.1", "", "none", "0.15", "0.17"},
        {"1.15", "", "none", "19.99", "22.99"},
        {"1", "", "none", "39.5", "39.50"},
        // Up to the next .90 / .99 at or above.
        {"1.3", "", ".90", "39.00", "50.90"},
        {"1.3", "", ".90", "0.01", "0.90"},
        {"1.3", "", ".90", "1999", "2598.90"},
        {"", "", ".90", "19.90", "19.90"},
        {"", "", ".90", "19.95", "20.90"},
        {"1.3", "", ".99", "39.00", "50.99"},
        {"1.3", "", ".99", "1999", "2598.99"},
        {"1.3", "", ".99", "", ""},
        {"1.3", "", ".99", "abc", "abc"},
        // An amount added after the multiplier, then whole yuan or tenths.
        {"", "5", "1", "39.00", "44.00"},
        {"", "5", "1", "0.01", "6.00"},
        {"", "5", "1", "1999", "2004"},
        {"1.25", "0.5", "0.1", "39.00", "49.30"},
        {"1.25", "0.5", "0.1", "0.01", "0.60"},
        {"1.25", "0.5", "0.1", "1999", "2499.30"},
        {"", "", "0.1", "0.29", "0.30"},
        {"", "", "1", "1999.01", "2000.00"},
        // A negative amount; a result below one cent leaves the price as it came.
        {"", "-1", "none", "39.00", "38.00"},
        {"", "-1", "none", "0.01", "0.01"},
        {"", "-1", "none", "1999", "1998"},
        // Text that is no plain price stays as it came.
        {"1.3", "", ".90", "88.00-120.00", "88.00-120.00"},
        {"1.3", "", ".90", "39.005", "39.005"},
        {"1.3", "", ".90", " 39", " 39"},
        {"1.3", "", ".90", "-5", "-5"},
        {"1.3", "", ".90", "99999999999", "99999999999"},
        // No rule: nothing changes, not even the form of the number.
        {"", "", "none", "39.5", "39.5"},
        {"", "0", "", "1999", "1999"},
    };
    // Fresh rules for each case; the message names the rules and the input so a failing row can be
    // found in the table.
    for (const Case& c : cases) {
        EXPECT_EQ(ApplyPriceRules(PriceRules(c.multiplier, c.add, c.round), c.price), c.expected)
            << c.multiplier << " + " << c.add << " round " << c.round << " on \"" << c.price << "\"";
    }
}

// Only the leading price of each SKU entry changes. The quantity (even an empty one) and the
// property chain after "::" keep their bytes. An entry whose price does not parse, such as "abc",
// stays as it came.
TEST(SellerPriceRules, EverySkuEntryKeepsItsQuantityAndKey) {
    const std::string skuProps =
        "39.00:10::1627207:28320;20509:28314;"
        "1999:::1627207:28321;20509:28315;"
        "abc:3::1627207:28322;";
    // 45 is absent here, but 39.00 × 1.3 = 50.70 moves up to 50.90 and 1999 × 1.3 = 2598.70 moves
    // up to 2598.90; with add 5 and round 1, 1999 becomes 2004 without decimals.
    const std::vector<std::pair<SellerRules, std::string>> cases = {
        {PriceRules("1.3", "", ".90"),
         "50.90:10::1627207:28320;20509:28314;2598.90:::1627207:28321;20509:28315;abc:3::1627207:28322;"},
        {PriceRules("", "5", "1"),
         "44.00:10::1627207:28320;20509:28314;2004:::1627207:28321;20509:28315;abc:3::1627207:28322;"},
        {PriceRules("", "", "none"), skuProps},
    };
    for (const auto& [rules, expected] : cases)
        EXPECT_EQ(ApplySkuPriceRules(rules, skuProps), expected);
    // An empty list stays empty, and an entry with an empty price is left alone rather than
    // doubled.
    EXPECT_EQ(ApplySkuPriceRules(PriceRules("2", "", "none"), ""), "");
    EXPECT_EQ(ApplySkuPriceRules(PriceRules("2", "", "none"), ":5::1:2;"), ":5::1:2;");
}

// --- titles ------------------------------------------------------------------------------------------------

TEST(SellerTitleRules, Table) {
    // Thirty characters of three UTF-8 bytes each, but two GBK bytes each: exactly 60 GBK bytes,
    // the limit the cut rule measures against.
    std::string thirtyChinese;
    for (int i = 0; i < 30; ++i)
        thirtyChinese += "鞋";
    struct Case {
        const char* name;
        const char* replace;
        const char* prefix;
        const char* suffix;
        bool cut;
        std::string title;
        std::string expected;
        bool wasCut;
    };
    // Worked cuts: "A" plus thirty characters is 61 GBK bytes, so the last character, which would
    // span byte 60, is dropped, leaving 1 + 29 × 2 = 59. With the prefix "新" (2 bytes) and the
    // suffix "包邮" (4 bytes) there are 54 bytes left for the title, which is 27 characters. A
    // 60-byte prefix plus a 4-byte suffix leaves no room, so the joined text is cut to the prefix
    // alone.
    const std::vector<Case> cases = {
        {"replace every occurrence", "耐克=NK", "", "", false, "耐克跑鞋 耐克正品", "NK跑鞋 NK正品", false},
        {"remove words, blanks left behind go", "正品||包邮", "", "", false, "包邮 正品 跑鞋 男", "跑鞋 男", false},
        {"letter case counts", "Nike", "", "", false, "NIKE 跑鞋", "NIKE 跑鞋", false},
        {"entries apply in list order", "a=b||b=c", "", "", false, "a", "c", false},
        {"prefix and suffix", "", "【小店】", " 包邮", false, "跑鞋", "【小店】跑鞋 包邮", false},
        {"a title within the limit is not cut", "", "", "", true, thirtyChinese, thirtyChinese, false},
        {"a character across byte 60 is left out", "", "", "", true, "A" + thirtyChinese,
         "A" + thirtyChinese.substr(0, 29 * 3), true},
        {"the cut keeps prefix and suffix", "", "新", "包邮", true, thirtyChinese,
         "新" + thirtyChinese.substr(0, 27 * 3) + "包邮", true},
        {"a cut leaves no trailing blank", "", "", "", true, std::string(59, 'a') + " b", std::string(59, 'a'), true},
        {"no room beside prefix and suffix: the whole is cut", "", thirtyChinese.c_str(), "包邮", true, "跑鞋",
         thirtyChinese, true},
        {"without the cut rule a long title stays", "", "", "", false, "A" + thirtyChinese, "A" + thirtyChinese, false},
        {"a rule that empties the title", "跑鞋", "新款", "包邮", true, "跑鞋", "", false},
        {"blanks only count as empty", "跑鞋", "", "", false, " 跑鞋　", "", false},
        {"an empty title stays empty", "", "新款", "", false, "", "", false},
    };
    for (const Case& c : cases) {
        SellerRulesText text;
        text.titleReplace = c.replace;
        text.titlePrefix = c.prefix;
        text.titleSuffix = c.suffix;
        text.titleCut = c.cut;
        // Starts as the opposite of the expected value, so a match proves ApplyTitleRules wrote
        // the flag rather than leaving it.
        bool wasCut = !c.wasCut;
        EXPECT_EQ(ApplyTitleRules(Rules(text), c.title, &wasCut), c.expected) << c.name;
        EXPECT_EQ(wasCut, c.wasCut) << c.name;
        // Also runs the overload without the flag. With the cut rule on, the result must stay
        // within kTitleByteLimit; otherwise 1000 is only a loose bound.
        EXPECT_LE(TextByteLength(ApplyTitleRules(Rules(text), c.title)), c.cut ? kTitleByteLimit : 1000) << c.name;
    }
}

// --- on the record -----------------------------------------------------------------------------------------

ItemData SampleItem() {
    // The second SKU's 45.00 × 1.3 = 58.50 moves up to 58.90 under the ".90" rounding used below.
    ItemData item;
    item.title = "耐克 跑鞋 正品";
    item.price = "39.00";
    item.num = "12";
    item.skuProps = "39.00:10::1627207:28320;45.00:2::1627207:28321;";
    item.num_id = "650000000001";
    item.outer_id = "650000000001";
    return item;
}

TEST(SellerRules, RecordCarriesRewrittenPricesAndTitle) {
    SellerRulesText text;
    text.priceMultiplier = "1.3";
    text.priceRound = ".90";
    text.titleReplace = "正品";
    text.titlePrefix = "【小店】";
    ItemData item = SampleItem();
    // The return is false here with no cut rule, just as it is with no rules at all in the next
    // test.
    EXPECT_FALSE(ApplySellerRules(Rules(text), item));
    const std::string record = AssembleRecord(item, 5, "mall.market.example");
    EXPECT_NE(record.find("【小店】耐克 跑鞋"), std::string::npos) << record;
    EXPECT_EQ(record.find("正品"), std::string::npos) << record;
    // The main price field now reads 50.90 (39.00 × 1.3 = 50.70, moved up to .90), followed by 0
    // and the unchanged quantity 12.
    EXPECT_NE(record.find(",50.90,0,12,"), std::string::npos) << record;
    EXPECT_NE(record.find("50.90:10::1627207:28320;58.90:2::1627207:28321;"), std::string::npos) << record;
    // No field keeps the old price, not even inside the SKU list.
    EXPECT_EQ(record.find("39.00"), std::string::npos) << record;
}

// With every rule off, nothing is reformatted: "39.00" and the SKU list come through as the same
// bytes.
TEST(SellerRules, NoRulesLeaveTheRecordByteForByte) {
    ItemData item = SampleItem();
    const std::string before = AssembleRecord(item, 5, "mall.market.example");
    EXPECT_FALSE(ApplySellerRules(SellerRules{}, item));
    EXPECT_EQ(AssembleRecord(item, 5, "mall.market.example"), before);
}

// --- the options file --------------------------------------------------------------------------------------

TEST(SellerRulesFile, RoundTripKeepsTheOtherSections) {
    // The options file starts as the default text in GBK. The saved section must follow it, so the
    // old keys stay at the very start of the decoded file.
    TempDir dir;
    const std::string path = OptionsFilePath(dir.str());
    std::filesystem::create_directories(dir.path() / "options");
    ASSERT_TRUE(WriteFileBytes(path, Utf8ToGbk(DefaultOptionsText())));

    SellerRulesText saved;
    saved.priceMultiplier = "1.30";
    saved.priceAdd = "-2.5";
    saved.priceRound = ".99";
    // Blanks around an entry and quotes in the suffix are kept verbatim through the save and the
    // load.
    saved.titleReplace = "耐克=NK||正品|| 包邮 ";
    saved.titlePrefix = "【小店】 ";
    saved.titleSuffix = "\"热卖\"";
    saved.titleCut = true;
    std::string error;
    ASSERT_TRUE(SaveSellerRules(path, saved, &error)) << error;

    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(GbkToUtf8(bytes).find(DefaultOptionsText()), 0u) << "the old keys stay where they were";
    // The section is written in GBK with CRLF line ends, and the multiplier keeps its text form
    // "1.30".
    EXPECT_NE(bytes.find(Utf8ToGbk("[RULES]\r\nprice_multiplier=1.30\r\n")), std::string::npos);
    EXPECT_NE(bytes.find("title_cut=1\r\n"), std::string::npos);

    const SellerRulesText loaded = LoadSellerRulesText(path);
    EXPECT_EQ(loaded.priceMultiplier, saved.priceMultiplier);
    EXPECT_EQ(loaded.priceAdd, saved.priceAdd);
    EXPECT_EQ(loaded.priceRound, saved.priceRound);
    EXPECT_EQ(loaded.titleReplace, saved.titleReplace);
    EXPECT_EQ(loaded.titlePrefix, saved.titlePrefix);
    EXPECT_EQ(loaded.titleSuffix, saved.titleSuffix);
    EXPECT_TRUE(loaded.titleCut);

    std::vector<std::string> problems;
    const SellerRules rules = LoadSellerRules(path, &problems);
    EXPECT_TRUE(problems.empty());
    // "1.30" parses to 13000, a multiplier in ten-thousandths; "-2.5" parses to -250 cents.
    EXPECT_EQ(rules.multiplier.value_or(0), 13000);
    EXPECT_EQ(rules.addCents, -250);
    EXPECT_EQ(rules.round, PriceRound::NinetyNine);
    ASSERT_EQ(rules.replacements.size(), 3u);
    EXPECT_EQ(rules.replacements[0], (std::pair<std::string, std::string>{"耐克", "NK"}));
    // The third entry has no "=", so it removes the word " 包邮 ", blanks included.
    EXPECT_EQ(rules.replacements[2], (std::pair<std::string, std::string>{" 包邮 ", ""}));
    EXPECT_TRUE(rules.cut);

    // Saving again with everything off turns every rule off.
    ASSERT_TRUE(SaveSellerRules(path, SellerRulesText{}, &error)) << error;
    // Saving the default text rewrites the section with every rule off; the rounding then reads
    // back as "none", not empty.
    EXPECT_FALSE(LoadSellerRules(path).AnyOn());
    EXPECT_EQ(LoadSellerRulesText(path).priceRound, "none");
}

// An options file with no [RULES] section, and a file that does not exist, both give no rules. The
// problems list is cleared rather than appended to.
TEST(SellerRulesFile, OldFileWithoutTheSectionMeansNoRules) {
    TempDir dir;
    ASSERT_TRUE(EnsureOptionsFile(dir.str()));
    std::vector<std::string> problems{"stale"};
    const SellerRules rules = LoadSellerRules(OptionsFilePath(dir.str()), &problems);
    EXPECT_FALSE(rules.AnyOn());
    EXPECT_TRUE(problems.empty());
    EXPECT_FALSE(LoadSellerRules(OptionsFilePath(dir.str()) + ".missing").AnyOn());
}

// Each case must be refused as a whole, with every bad field named by its settings label and an
// opening quote, and with no key names like "price_" or "title_". The file's bytes must stay
// unchanged. The positional SellerRulesText fields follow the order multiplier, add, round,
// replace, prefix, suffix, cut.
TEST(SellerRulesFile, InvalidEntriesAreRefusedWholeAndNamed) {
    struct Case {
        const char* name;
        SellerRulesText text;
        std::vector<std::string> named;
    };
    const std::vector<Case> cases = {
        {"text multiplier", {"abc", "", "none", "", "", "", false}, {"价格倍数“"}},
        {"zero multiplier", {"0", "", "none", "", "", "", false}, {"价格倍数“"}},
        {"negative multiplier", {"-1.3", "", "none", "", "", "", false}, {"价格倍数“"}},
        {"too many decimals", {"1.30001", "", "none", "", "", "", false}, {"价格倍数“"}},
        {"rounding not in the list", {"1.3", "", "0.5", "", "", "", false}, {"向上取整“"}},
        {"amount", {"", "5元", "none", "", "", "", false}, {"再加“"}},
        {"replacement without a word", {"", "", "none", "正品||=新", "", "", false}, {"标题删除/替换“"}},
        {"prefix GBK cannot hold", {"", "", "none", "", "🌸", "", false}, {"标题前缀“"}},
        {"two at once", {"x", "", "0.5", "", "", "", true}, {"价格倍数“", "向上取整“"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(EnsureOptionsFile(dir.str()));
        const std::string path = OptionsFilePath(dir.str());
        const std::string before = ReadFileBytes(path);
        std::string error;
        EXPECT_FALSE(SaveSellerRules(path, c.text, &error)) << c.name;
        // The settings tab's labels name them, not the file's keys.
        for (const std::string& label : c.named)
            EXPECT_NE(error.find(label), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find("price_"), std::string::npos) << error;
        EXPECT_EQ(error.find("title_"), std::string::npos) << error;
        EXPECT_EQ(ReadFileBytes(path), before) << c.name << ": nothing written";
    }
}

// A hand-edited comma decimal is refused on load, but only that rule is dropped. The rounding from
// the same section still applies, so 39.00 becomes 39.90. The problem names both the label and the
// file's section and key.
TEST(SellerRulesFile, HandEditedInvalidEntryIsLeftOffAndNamed) {
    TempDir dir;
    ASSERT_TRUE(EnsureOptionsFile(dir.str()));
    const std::string path = OptionsFilePath(dir.str());
    ASSERT_TRUE(WriteIniString(path, "RULES", "price_multiplier", "1,3"));
    ASSERT_TRUE(WriteIniString(path, "RULES", "price_round", ".90"));
    std::vector<std::string> problems;
    const SellerRules rules = LoadSellerRules(path, &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "价格倍数（options.ini [RULES] price_multiplier）“1,3”不是正数（最多4位小数，小于10000）");
    EXPECT_FALSE(rules.multiplier.has_value());
    EXPECT_EQ(rules.round, PriceRound::Ninety);
    EXPECT_EQ(ApplyPriceRules(rules, "39.00"), "39.90");
}

// The multiplier is shown as "1.3" even though it was given as "1.30", and the replacement list is
// counted by entries.
TEST(SellerRules, DescribesWhatIsOn) {
    SellerRulesText text;
    text.priceMultiplier = "1.30";
    text.priceRound = ".90";
    text.titleReplace = "正品";
    text.titleCut = true;
    EXPECT_EQ(DescribeSellerRules(Rules(text)),
              "卖家规则：价格 乘以1.3 向上取整到.90；标题 替换/删除1条 截断到60字节；");
    EXPECT_EQ(DescribeSellerRules(SellerRules{}), "卖家规则：未启用");
}

}  // namespace
