// The check before a package is written: one summary line names what is off, nothing is said when all is well.

#include "package/package_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "package/record_layout.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// Builds one record in the given layout with a fixed item number and a description holding a
// quote, a comma and a CR LF, so every case also reads quoted values that span lines; the picture
// field stays empty unless given.
std::string Record(const std::string& title, int layout, const std::string& picture = "") {
    tallowin::ItemData item;
    item.title = title;
    item.num_id = "600000000001";
    item.description = "<p>\"描述\", 第一行\r\n第二行</p>";
    item.picture = picture;
    return tallowin::AssembleRecord(item, layout, "detail.tmall.com");
}

// Drops the record's last field separator: one column short.
std::string OneColumnShort(std::string record) {
    // The last comma precedes the final field, and erasing it joins the last two fields, leaving
    // the record one column short while its quotes stay balanced.
    record.erase(record.rfind(','), 1);
    return record;
}

// One expected outcome of CheckPackageBody: the five counts it must report, and a piece of text
// the one-line summary must hold.
struct CheckCase {
    const char* name;
    int layout;
    std::string body;
    int records;
    int wrongColumns;
    int badQuotes;
    int nonGbk;
    int missingPictures;
    const char* inSummary;  // "" when the summary must be empty
};

// Lets gtest print a failing case by its name instead of dumping the whole body.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class PackageCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(PackageCheck, CountsWhatIsOffInOneLine) {
    const CheckCase& c = GetParam();
    testing_support::TempDir folder;
    // Only picture 0123abcd has a file in the folder. In PictureMissing, feedbeef and c0ffee00 are
    // therefore the 2 missing, and PictureThere finds its one.
    testing_support::WriteFileBytes(folder.path() / "0123abcd.tbi", "picture");
    const tallowin::PackageCheck check = tallowin::CheckPackageBody(c.body, c.layout, folder.str());
    EXPECT_EQ(check.records, c.records);
    EXPECT_EQ(check.wrongColumnCount, c.wrongColumns);
    EXPECT_EQ(check.unbalancedQuotes, c.badQuotes);
    EXPECT_EQ(check.nonGbkCharacters, c.nonGbk);
    EXPECT_EQ(check.missingPictures, c.missingPictures);
    const std::string summary = tallowin::PackageCheckSummary(check);
    if (std::string(c.inSummary).empty()) {
        EXPECT_EQ(summary, "");
        return;
    }
    EXPECT_NE(summary.find(c.inSummary), std::string::npos) << summary;
    // The summary is one line: its first newline is its last character.
    EXPECT_EQ(summary.find('\n'), summary.size() - 1) << "one line: " << summary;
}

// Built once, before the tests run; joining copies makes multi-record bodies, as AllWell does with
// 2 records.
const std::string kGood5 = Record("好宝贝", 5);
// In the cases below, a layout-4 record checked as layout 5 counts as one record with wrong
// columns. The control-character title keeps its zero byte through the length argument, 3 + 1 + 3
// + 1 = 8 bytes, giving 2 control characters in one record.
const std::string kGood4 = Record("好宝贝", 4);

INSTANTIATE_TEST_SUITE_P(
    Package, PackageCheck,
    testing::Values(CheckCase{"AllWell", 5, kGood5 + kGood5, 2, 0, 0, 0, 0, ""},
                    CheckCase{"AllWellLayout4", 4, kGood4, 1, 0, 0, 0, 0, ""},
                    CheckCase{"Empty", 5, "", 0, 0, 0, 0, 0, ""},
                    CheckCase{"ColumnMissing", 5, kGood5 + OneColumnShort(kGood5), 2, 1, 0, 0, 0, "1 条记录的列数不对"},
                    CheckCase{"LayoutMismatch", 5, kGood4, 1, 1, 0, 0, 0, "1 条记录的列数不对"},
                    // A quoted field that never closes runs to the end of the body: its record never ends.
                    CheckCase{"QuoteNeverClosed", 5, kGood5 + "|*|open,1,2\r\n", 2, 0, 1, 0, 0, "1 条记录的引号不成对"},
                    CheckCase{"CharactersGbkLacks", 5, Record("表情😀和泰文ก", 5) + kGood5, 2, 0, 0, 2, 0,
                              "2 个字符不能用GBK表示（1 条记录）"},
                    // Counted where the workers' body holds them; the writer turns them into spaces.
                    CheckCase{"ControlCharacters", 5, Record(std::string("标\0题\x01", 8), 5) + kGood5, 2, 0, 0, 0, 0,
                              "2 个控制字符（1 条记录）已写成空格"},
                    CheckCase{"PictureThere", 5, Record("图", 5, "0123abcd:1:0:|;"), 1, 0, 0, 0, 0, ""},
                    CheckCase{"PictureMissing", 5,
                              Record("图", 5, "0123abcd:1:0:|;feedbeef:1:1:|;c0ffee00:2:0:1627207:28320|;"), 1, 0, 0, 0,
                              2, "2 张图片文件不存在（1 条记录）"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Characters GBK lacks are counted per title, per other value and per record, in both layouts. The
// four records give titles 1 and 3, so 2; the second record's description and city, so 2 values;
// and records 1 to 3, so 3, while the fourth is all GBK.
TEST(PackageCheckFields, TitlesAndOtherValuesHoldingCharactersGbkLacksAreCountedApart) {
    for (const int layout : {4, 5}) {
        const auto record = [layout](const std::string& title, const std::string& description,
                                     const std::string& city) {
            tallowin::ItemData item;
            item.title = title;
            item.description = description;
            item.location_city = city;
            return tallowin::AssembleRecord(item, layout, "detail.tmall.com");
        };
        // Two characters in one title count one title; a value counts once however many it holds.
        const std::string body = record("表情😀和ก", "<p>好</p>", "杭州") + record("好", "<p>😀😀</p>", "ก市") +
                                 record("好😀", "<p>好</p>", "杭州") + record("好", "<p>好</p>", "杭州");
        // An empty folder is passed because these items hold no pictures to look up.
        const tallowin::PackageCheck check = tallowin::CheckPackageBody(body, layout, "");
        EXPECT_EQ(check.nonGbkTitles, 2) << layout;
        EXPECT_EQ(check.nonGbkValues, 2) << layout;
        EXPECT_EQ(check.nonGbkRecords, 3) << layout;
    }
}

}  // namespace
