// Page text in any field must reach the package as the value it was: quotes doubled inside a quoted field, no
// quote taken for a field end, every line of the file holding the layout's column count.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector/detail_title.h"
#include "package/clean_body.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "strict_csv.h"
#include "web/codepage.h"

namespace tallowin {
namespace {

using Record = std::vector<std::string>;

// A strict reader: any fault of the file's form fails the test.
std::vector<Record> ReadCsv(const std::string& text) {
    // Parse puts the rows in table.lines and a description of the first fault in table.error, so
    // an empty error is the only passing case; the rows are still returned after a failure, so the
    // caller's own count checks report too.
    strict_csv::Table table = strict_csv::Parse(text);
    EXPECT_EQ(table.error, "");
    return std::move(table.lines);
}

// The page text and the value the package must carry differ only where the text holds "|*|", which
// comes back as one quote: "大|*|码" gives "大\"码", "|*|*|" gives "\"*|" (only the first full "|*|"
// is taken), and "x|*" without the closing bar stays as it was.
struct Hostile {
    const char* name;
    std::string text;      // what the page held
    std::string expected;  // the value the package must carry
};

// The static local builds the table once, and every loop iteration reads that same vector by
// reference.
const std::vector<Hostile>& HostileValues() {
    static const std::vector<Hostile> values = {
        {"quote", "14\" 显示器", "14\" 显示器"},
        {"quote at both ends", "\"a\"", "\"a\""},
        {"placeholder", "大|*|码", "大\"码"},
        {"placeholder at the end", "x|*", "x|*"},
        {"placeholder pieces", "|*|*|", "\"*|"},
        {"comma", "a,b", "a,b"},
        {"line breaks", "a\r\nb\nc\rd", "a\r\nb\nc\rd"},
        {"equals first", "=1+2", "=1+2"},
        {"everything", "=\"|*|,\r\n|*", "=\"\",\r\n|*"},
        {"lone bar and star", "|", "|"},
    };
    return values;
}

// Each entry reaches a text member of ItemData through a pointer-to-member; column5 uses the same
// 1-based numbering and 0 convention as column4.
struct Column {
    const char* name;
    std::string ItemData::*field;
    int column4;  // 1-based, 0: not in the 4.x layout
    int column5;
};

// The last two entries are named as unquoted columns, but the same hostile values must still come
// back whole with the column count intact.
const std::vector<Column>& PageColumns() {
    static const std::vector<Column> columns = {
        {"title", &ItemData::title, 1, 1},
        {"description", &ItemData::description, 25, 21},
        {"cateProps", &ItemData::cateProps, 27, 22},
        {"inputValues", &ItemData::inputValues, 40, 33},
        {"subtitle", &ItemData::subtitle, 0, 49},
        {"wireless_desc", &ItemData::wireless_desc, 0, 48},
        {"foodparame (unquoted)", &ItemData::foodparame, 0, 44},
        {"price (unquoted)", &ItemData::price, 8, 8},
    };
    return columns;
}

// Only a few members are set; the title "连衣裙" is what the main test looks for in the second record
// to see that the boundary between the records held.
ItemData PlainItem() {
    ItemData item;
    item.title = "连衣裙";
    item.cid = "1";
    item.num_id = "7";
    item.outer_id = "7";
    item.price = "9.00";
    return item;
}

// Cleans the body with a no-op callback, packs it for the layout, turns the GBK bytes back into
// UTF-8, reads them strictly and drops the header lines. For example, two layout-5 records make a
// five-line file that yields two rows.
std::vector<Record> WrittenRecords(const std::string& body, int layout) {
    OptionSnapshot options;  // no clean-up wanted here
    options.qcl = 1;
    const std::string cleaned = CleanPackageBody(body, CleanVariant::EndOfRun, options, [](const std::string&) {});
    const std::string text = GbkToUtf8(PackageBytes(cleaned, layout));
    std::vector<Record> records = ReadCsv(text);
    // Layout 4 writes one header line and layout 5 writes three.
    const std::size_t headerLines = layout == 4 ? 1 : 3;
    EXPECT_GE(records.size(), headerLines);
    // The min keeps the erase inside the vector when fewer lines than the header came back; the
    // EXPECT_GE above has already reported that case.
    records.erase(records.begin(),
                  records.begin() + static_cast<std::ptrdiff_t>(std::min(headerLines, records.size())));
    return records;
}

// Every pairing of layout, listed column and hostile value is written and read back, and columns
// numbered 0 for the layout are skipped.
TEST(PackageQuotes, EveryHostileValueReachesTheFileAsItWas) {
    for (const int layout : {4, 5}) {
        for (const Column& column : PageColumns()) {
            const int number = layout == 4 ? column.column4 : column.column5;
            if (number == 0)
                continue;
            for (const Hostile& value : HostileValues()) {
                SCOPED_TRACE(std::string(column.name) + " / " + value.name + " / layout " + std::to_string(layout));
                ItemData item = PlainItem();
                item.*column.field = value.text;
                // Two records, so that a field end taken too early shows in the second one as well.
                const std::string body = AssembleRecord(item, layout, "h") + AssembleRecord(PlainItem(), layout, "h");
                const std::vector<Record> records = WrittenRecords(body, layout);
                // A third row would mean a quote or line break in the value was taken as the end
                // of a record.
                ASSERT_EQ(records.size(), 2u);
                for (const Record& record : records)
                    ASSERT_EQ(static_cast<int>(record.size()), ColumnCount(layout));
                std::string expected = value.expected;
                if (layout == 4 && column.field == &ItemData::propAlias)
                    expected += ';';
                // The column numbers are 1-based, so one is taken off to index the row.
                EXPECT_EQ(records[0][static_cast<std::size_t>(number - 1)], expected);
                EXPECT_EQ(records[1][0], "连衣裙");
            }
        }
    }
}

// FindTitle must decode the &quot; entities and drop the "-淘宝网" ending. The writer must then
// double each inner quote exactly once: `"爆款" 14"` becomes `"""爆款"" 14"""`, followed by the comma,
// as the search at 125 expects.
TEST(PackageQuotes, AQuotedTitleEntityIsDoubledOnceInTheFile) {
    ItemData item = PlainItem();
    item.title = FindTitle("<title>&quot;爆款&quot; 14&quot;-淘宝网</title>");
    // This path packs the record without the clean-up step, so the raw quoting is seen as the
    // writer leaves it.
    const std::string text = GbkToUtf8(PackageBytes(AssembleRecord(item, 5, "h"), 5));
    EXPECT_NE(text.find("\r\n\"\"\"爆款\"\" 14\"\"\","), std::string::npos) << text;
    const std::vector<Record> records = WrittenRecords(AssembleRecord(item, 5, "h"), 5);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0], "\"爆款\" 14\"");
}

// An unclosed <TABLE and <a in the first record and a lone </TABLE> and ">" in the second must
// both come through unchanged. A clean-up that paired a tag in one record with the end in the next
// would alter both descriptions.
TEST(PackageQuotes, CleanUpNeverReachesAcrossFields) {
    OptionSnapshot options;
    options.qccx = true;
    options.qcl = 2;
    ItemData first = PlainItem();
    first.description = "<p>一个<TABLE 没有结尾";
    first.subtitle = "<a 没有结尾";
    ItemData second = PlainItem();
    second.description = "x</TABLE>y>";
    const std::string body = AssembleRecord(first, 5, "h") + AssembleRecord(second, 5, "h");
    const std::string cleaned = CleanPackageBody(body, CleanVariant::EndOfRun, options, [](const std::string&) {});
    const std::vector<Record> records = ReadCsv(GbkToUtf8(PackageBytes(cleaned, 5)));
    // Three header lines plus the two records make five lines.
    ASSERT_EQ(records.size(), 5u);
    for (std::size_t i = 1; i < records.size(); ++i)
        EXPECT_EQ(records[i].size(), 51u);
    // Index 20 is the description, column 21 of layout 5 in PageColumns.
    EXPECT_EQ(records[3][20], "<p>一个<TABLE 没有结尾");
    EXPECT_EQ(records[4][20], "x</TABLE>y>");
}

TEST(PackageQuotes, ALinkTargetTypedWithQuotesStaysInsideItsField) {
    OptionSnapshot options;
    options.qcl = 3;
    options.qcllr = "http://my.shop/\"x|*|";
    ItemData item = PlainItem();
    item.description = "<a href=\"http://other/1\">看</a>";
    const std::string cleaned =
        CleanPackageBody(AssembleRecord(item, 5, "h"), CleanVariant::EndOfRun, options, [](const std::string&) {});
    const std::vector<Record> records = ReadCsv(GbkToUtf8(PackageBytes(cleaned, 5)));
    ASSERT_EQ(records.size(), 4u);
    // Holding 51 fields shows the typed quote was doubled in the file rather than taken as a field
    // end.
    ASSERT_EQ(records[3].size(), 51u);
    EXPECT_EQ(records[3][20], "<a href=\"http://my.shop/\"x\"\">看</a>");
}

}  // namespace
}  // namespace tallowin
