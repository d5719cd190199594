/*
 * Tests the item list text file and the xlsx workbook export. ListFileBytes turns ItemRow values
 * into GBK lines of title||id||price||address joined by CR LF. WriteListFile and ReadListFile move
 * those lines through a file, and ParseListFile splits GBK text back into rows, counting the lines
 * it cannot use. WriteWorkbook writes the rows under a heading row into temp.xlsx, and the tests
 * pull its parts out with ZipEntry.
 */
#include "listing/list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listing/workbook.h"
#include "support.h"
#include "web/bytes.h"
#include "web/codepage.h"

namespace tallowin {
// Defined inside tallowin so that lookup by argument type finds it for EXPECT_EQ on rows from the
// anonymous namespace below.
bool operator==(const ItemRow& a, const ItemRow& b) {
    return a.title == b.title && a.price == b.price && a.address == b.address && a.id == b.id;
}
}  // namespace tallowin

namespace {

using namespace tallowin;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(ListFile, ExportsGbkLinesTrimmedAsAWhole) {
    const std::vector<ItemRow> rows = {
        {" 春季新款 连衣裙", "", "http://item.shop-market.example/item.htm?id=1", "1"},
        {"T恤", "59.00", "http://item.shop-market.example/item.htm?id=22   ", "22"},
    };
    // Trimming works on the whole line, not on each field: the first title loses its leading space
    // and the second address its trailing spaces. An empty price still leaves its empty slot
    // (||||), and the last line gets no CR LF.
    EXPECT_EQ(ListFileBytes(rows), Utf8ToGbk("春季新款 连衣裙||1||||http://item.shop-market.example/item.htm?id=1\r\n"
                                             "T恤||22||59.00||http://item.shop-market.example/item.htm?id=22"));
    EXPECT_EQ(ListFileBytes({}), "");
}

TEST(ListFile, RoundTripKeepsRowsExceptTheTrimmedEnds) {
    TempDir dir;
    const std::string path = (dir.path() / "list.txt").string();
    const std::vector<ItemRow> rows = {
        {"春季新款 连衣裙", "", "http://a/item.htm?id=1", "1"},
        {"T恤", "59.00", "http://a/item.htm?id=22  ", "22"},
    };
    ASSERT_TRUE(WriteListFile(path, rows));
    std::vector<ItemRow> back;
    ASSERT_TRUE(ReadListFile(path, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], rows[0]);
    // The trailing spaces on the address do not come back, so this row is compared field by field.
    EXPECT_EQ(back[1].address, "http://a/item.htm?id=22");
    EXPECT_EQ(back[1].price, "59.00");
}

TEST(ListFile, ImportsOnlyLinesOfExactlyFourParts) {
    // Both CR LF and a lone LF end a line, and the last line needs no line break. The three-part
    // line is skipped like the five-part one, and the blank line gives no row.
    const std::string file = Utf8ToGbk(
        "标题A||11||9.9||http://a/1\r\n"
        "含||的标题||12||1||http://a/2\r\n"  // five parts: skipped
        "\r\n"
        "三段||13||http://a/3\n"
        "unix line||14||||http://a/4\n"
        "最后一行||15||2||http://a/5");  // no line break at the end
    const std::vector<ItemRow> rows = ParseListFile(file);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (ItemRow{"标题A", "9.9", "http://a/1", "11"}));
    EXPECT_EQ(rows[1], (ItemRow{"unix line", "", "http://a/4", "14"}));
    EXPECT_EQ(rows[2], (ItemRow{"最后一行", "2", "http://a/5", "15"}));
}

TEST(ListFile, CountsTheLinesItSkips) {
    struct Case {
        const char* text;
        std::size_t rows;
        int skipped;
    };
    // Blank and space-only lines are not counted as skipped; only lines with the wrong number of
    // parts are.
    const Case cases[] = {
        {"", 0, 0},
        {"a||1||||b", 1, 0},
        {"a||1||||b\r\n\r\n   \r\n", 1, 0},  // blank lines hold nothing to lose
        {"一行\r\na||1||||b\r\nx||y||z", 1, 2},
        {"含||的标题||12||1||http://a/2\n三段||13||http://a/3", 0, 2},
        {"||||||", 1, 0},  // four empty parts are a row; it has no item number
    };
    for (const Case& c : cases) {
        // Skipped starts at -1 so each case shows that ParseListFile wrote the count, even when it
        // is 0.
        int skipped = -1;
        EXPECT_EQ(ParseListFile(Utf8ToGbk(c.text), &skipped).size(), c.rows) << c.text;
        EXPECT_EQ(skipped, c.skipped) << c.text;
    }
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.path() / "list.txt", Utf8ToGbk("a||1||||b\r\nbad")));
    std::vector<ItemRow> rows;
    int skipped = -1;
    ASSERT_TRUE(ReadListFile((dir.path() / "list.txt").string(), rows, nullptr, &skipped));
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_EQ(skipped, 1);
    // The message text carries the count and ends with CR LF.
    EXPECT_EQ(SkippedLinesMessage(3), "  列表文件中有 3 行不是用“||”分开的四段，已跳过\r\n");
}

TEST(ListFile, GbkTrailByteThatLooksLikeABarDoesNotSplitATitle) {
    // "榱" is 0xE9 0x7C in GBK: its second byte is "|".
    const std::string gbk = Utf8ToGbk("榱|榱||7||1||http://a/7");
    // The raw GBK bytes really hold "||" inside the title, so one row with the whole title shows
    // the parser steps over double-byte characters instead of searching bytes.
    ASSERT_NE(gbk.find("||"), std::string::npos);
    const std::vector<ItemRow> rows = ParseListFile(gbk);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "榱|榱");
}

TEST(ListFile, ReportsFilesThatCannotBeWrittenOrRead) {
    TempDir dir;
    std::string error;
    // Writing into a missing folder fails, and the error text names the file.
    EXPECT_FALSE(WriteListFile((dir.path() / "missing" / "list.txt").string(), {{"a", "", "b", "1"}}, &error));
    EXPECT_NE(error.find("list.txt"), std::string::npos);
    std::vector<ItemRow> rows = {{"old", "", "", ""}};
    error.clear();
    // A failed read still clears the rows passed in, so no old rows are left behind.
    EXPECT_FALSE(ReadListFile((dir.path() / "none.txt").string(), rows, &error));
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(error.empty());
}

TEST(Workbook, HoldsTheHeadingAndThreeTextColumns) {
    TempDir dir;
    const std::string path = WorkbookPath(dir.str());
    EXPECT_EQ(path, dir.str() + "/temp.xlsx");
    // WriteWorkbook returns an empty string on success and error text otherwise.
    ASSERT_EQ(WriteWorkbook(path, {{"宝贝一", "0012.50", "http://a/1", "1"}, {"宝贝二", "", "http://a/2", "99"}}), "");
    const std::string bytes = ReadFileBytes(path);
    const auto strings = ZipEntry(bytes, "xl/sharedStrings.xml");
    ASSERT_TRUE(strings.has_value());
    // The price 0012.50 is found exactly as given, leading zeros included, because it is written
    // as a shared string.
    for (const char* text : {"宝贝名称", "宝贝价格", "宝贝地址", "宝贝一", "0012.50", "http://a/2"}) {
        EXPECT_NE(strings->find(text), std::string::npos) << text;
    }
    EXPECT_EQ(strings->find(">99<"), std::string::npos);  // the item number column is not written
    const auto styles = ZipEntry(bytes, "xl/styles.xml");
    ASSERT_TRUE(styles.has_value());
    // style 1 is the built-in text format "@" (49), and every cell carries it
    EXPECT_NE(styles->find("<xf numFmtId=\"49\""), std::string::npos);
    const auto sheet = ZipEntry(bytes, "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(sheet.has_value());
    // Row 1 is the heading, so the second item's address lands in C3. Heading and data cells both
    // use style 1 as shared strings (t="s"), and no cell is in column D.
    EXPECT_NE(sheet->find("<c r=\"C3\" s=\"1\" t=\"s\">"), std::string::npos);
    EXPECT_NE(sheet->find("<c r=\"A1\" s=\"1\" t=\"s\">"), std::string::npos);
    EXPECT_EQ(sheet->find("r=\"D"), std::string::npos);
}

TEST(Workbook, EmptyListGivesTheHeadingOnlyAndFailuresAreReported) {
    TempDir dir;
    // An empty list still writes the heading across A1 to C1, with no row 2.
    ASSERT_EQ(WriteWorkbook(WorkbookPath(dir.str()), {}), "");
    const auto sheet = ZipEntry(ReadFileBytes(WorkbookPath(dir.str())), "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(sheet.has_value());
    EXPECT_NE(sheet->find("r=\"C1\""), std::string::npos);
    EXPECT_EQ(sheet->find("r=\"A2\""), std::string::npos);
    // Writing into a missing folder gives a nonempty error text instead of throwing.
    EXPECT_NE(WriteWorkbook((dir.path() / "missing" / "temp.xlsx").string(), {}), "");
}

}  // namespace
