// The re-check's reading of SKU fields and its comparison of old and current values.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "package/package_check.h"
#include "package/package_file.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "run/recheck.h"
#include "strict_csv.h"
#include "support.h"
#include "web/codepage.h"

namespace {

using tallowin::ChangeKind;
using tallowin::ComparedValues;
using tallowin::RecheckedItem;
using tallowin::SkuValue;

TEST(RecheckValues, SkuFieldsSplitIntoTheirEntries) {
    struct Case {
        const char* field;
        std::vector<std::vector<std::string>> skus;  // price, stock, key
    };
    // In each entry, the price and stock come before the double colon and the pairs of the key
    // after it. The key is returned without its final semicolon, which is also what separates it
    // from the next entry's price.
    const Case cases[] = {
        {"", {}},
        {"39.00:11::1627207:28320;20509:28314;", {{"39.00", "11", "1627207:28320;20509:28314"}}},
        {"40.00:48::1627207:28320;20509:28315;39.00:11::1627207:28320;20509:28314;",
         {{"40.00", "48", "1627207:28320;20509:28315"}, {"39.00", "11", "1627207:28320;20509:28314"}}},
        // An empty stock, and a key of one pair.
        {"39.00:::20509:28314;41:7::-1:-1234;", {{"39.00", "", "20509:28314"}, {"41", "7", "-1:-1234"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.field);
        // SkusOf turns a whole SKU field into price, stock and property entries in field order.
        const std::vector<SkuValue> skus = tallowin::SkusOf(test.field);
        ASSERT_EQ(skus.size(), test.skus.size());
        for (std::size_t i = 0; i < skus.size(); ++i) {
            EXPECT_EQ(skus[i].price, test.skus[i][0]);
            EXPECT_EQ(skus[i].stock, test.skus[i][1]);
            EXPECT_EQ(skus[i].properties, test.skus[i][2]);
        }
    }
}

TEST(RecheckValues, ComparisonNamesEveryKindThatChanged) {
    // The first SKU's key carries a pair with a negative value id, 1627207:-77, ahead of its plain
    // pair.
    const std::vector<SkuValue> two = {{"1627207:-77;1:1", "39.00", "5"}, {"1:2", "39.00", "6"}};
    struct Case {
        const char* name;
        ComparedValues after;
        std::vector<ChangeKind> kinds;
        std::size_t added;
        std::size_t removed;
    };
    const ComparedValues before{"39.00", "11", two};
    // The cases show SKUs matched by key with the negative-valued pair left out: 1:1 and
    // -1:-77;1:1 both match 1627207:-77;1:1. Amounts are compared as numbers, so 39 equals 39.00.
    // A replaced SKU counts as one added and one removed under a single SkusChanged.
    const Case cases[] = {
        {"nothing", {"39.00", "11", two}, {ChangeKind::Unchanged}, 0, 0},
        {"the same amount written otherwise", {"39", "11", two}, {ChangeKind::Unchanged}, 0, 0},
        {"price", {"45.00", "11", two}, {ChangeKind::PriceChanged}, 0, 0},
        {"a SKU's price",
         {"39.00", "11", {{"1:1", "44.00", "5"}, {"1:2", "39.00", "6"}}},
         {ChangeKind::PriceChanged},
         0,
         0},
        {"stock", {"39.00", "12", two}, {ChangeKind::StockChanged}, 0, 0},
        {"a SKU's stock",
         {"39.00", "11", {{"1:1", "39.00", "0"}, {"1:2", "39.00", "6"}}},
         {ChangeKind::StockChanged},
         0,
         0},
        {"price and stock", {"40.00", "1", two}, {ChangeKind::PriceChanged, ChangeKind::StockChanged}, 0, 0},
        {"a SKU added", {"39.00", "11", {two[0], two[1], {"1:3", "39.00", "1"}}}, {ChangeKind::SkusChanged}, 1, 0},
        {"a SKU removed", {"39.00", "11", {two[0]}}, {ChangeKind::SkusChanged}, 0, 1},
        // A custom value's pair, which channels write differently, does not tell SKUs apart.
        {"a custom value written by another channel",
         {"39.00", "11", {{"-1:-77;1:1", "39.00", "5"}, two[1]}},
         {ChangeKind::Unchanged},
         0,
         0},
        {"one replaced by another", {"39.00", "11", {two[0], {"1:3", "39.00", "6"}}}, {ChangeKind::SkusChanged}, 1, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecheckedItem check;
        tallowin::CompareValues(before, test.after, check);
        EXPECT_EQ(check.kinds, test.kinds);
        EXPECT_EQ(check.skusAdded.size(), test.added);
        EXPECT_EQ(check.skusRemoved.size(), test.removed);
        // Changed() is true exactly when kinds is anything other than the single Unchanged entry,
        // and detail text exists only for a change.
        EXPECT_EQ(check.Changed(), test.kinds != std::vector<ChangeKind>{ChangeKind::Unchanged});
        EXPECT_EQ(check.detail.empty(), !check.Changed());
    }
}

TEST(RecheckValues, ARecordReadBackAssemblesToTheSameLine) {
    tallowin::ItemData item;
    // The title holds quotes, the alias holds full-width parentheses, and the description holds a
    // comma, all of which must survive quoting in a record.
    item.title = "红色T恤 \"爆款\"";
    item.cid = "50000671";
    item.price = "39.00";
    item.num = "120";
    item.skuProps = "39.00:11::1627207:28320;20509:28314;";
    item.propAlias = "1627207:28320:红色（现货）";
    item.num_id = "610000000001";
    item.description = "<p>说明, 带逗号</p>";
    // The round trip is run for both record layouts, 4 and 5.
    for (const int layout : {4, 5}) {
        SCOPED_TRACE(layout);
        const std::string record = tallowin::AssembleRecord(item, layout, "detail.tmall.com");
        // The body's field marks become quotes in the file, which SplitRecord reads.
        std::string line;
        // The scan moves past a whole kQuoteMark at a time, writing one quote character for it,
        // and copies every other byte one by one.
        for (std::size_t at = 0; at < record.size();) {
            if (record.compare(at, tallowin::kQuoteMark.size(), tallowin::kQuoteMark) == 0) {
                line += '"';
                at += tallowin::kQuoteMark.size();
            } else {
                line += record[at++];
            }
        }
        std::vector<std::string> fields;
        ASSERT_TRUE(tallowin::SplitRecord(line, fields));
        // A record read back must have exactly the column count of its layout before it is mapped
        // to fields.
        ASSERT_EQ(static_cast<int>(fields.size()), tallowin::ColumnCount(layout));
        const tallowin::ItemData read = tallowin::RecordData(fields, layout);
        EXPECT_EQ(read.propAlias, item.propAlias);
        // Reassembling the read fields gives a byte-identical record, so no field is lost or
        // altered in either layout.
        EXPECT_EQ(tallowin::AssembleRecord(read, layout, "detail.tmall.com"), record);
    }
}

TEST(RecheckValues, TheReportQuotesWhatACsvCellCannotHold) {
    // One item whose price went from 39.00 to 45.00 while its stock stayed at 11.
    RecheckedItem check;
    check.itemNumber = "610000000001";
    check.title = "T恤, \"爆款\"";
    check.before = {"39.00", "11", {}};
    check.after = ComparedValues{"45.00", "11", {}};
    tallowin::CompareValues(check.before, *check.after, check);
    const std::string text = tallowin::ChangeReportText({check});
    // The title is wrapped in quotes with its quotes doubled, each line ends in CR LF, and the
    // empty added and removed lists leave empty cells.
    EXPECT_EQ(text,
              "item_number,title,kinds,old_price,new_price,old_stock,new_stock,skus_added,skus_removed,detail\r\n"
              "610000000001,\"T恤, \"\"爆款\"\"\",price,39.00,45.00,11,11,,,价格 39.00 → 45.00\r\n");
}

// A package as the cells a spreadsheet program holds of it.
using Grid = std::vector<std::vector<std::string>>;

// Two items as the program writes them, GBK.
std::string OwnBytes(int layout) {
    // The description holds quotes and a CR LF, so every later rewrite has to keep a cell that
    // spans lines.
    std::string body;
    const char* const numbers[] = {"610000123456", "610000654321"};
    const char* const titles[] = {"红色T恤, 爆款", "蓝色"};
    const char* const prices[] = {"39.00", "12.50"};
    for (int i = 0; i < 2; ++i) {
        tallowin::ItemData item;
        item.title = titles[i];
        item.num_id = item.outer_id = numbers[i];
        item.price = prices[i];
        item.num = "5";
        item.skuProps = std::string(prices[i]) + ":5::1627207:28320;";
        item.description = "<p>说明 \"引号\"</p>\r\n第二行";
        item.picture = "0123abcd:1:0:|;";
        // Each record is appended to the body, and PackageBytes wraps the body for the given
        // layout.
        tallowin::AppendRecordToBody(body, tallowin::AssembleRecord(item, layout, "detail.tmall.com"));
    }
    return tallowin::PackageBytes(body, layout);
}

std::size_t ColumnOf(const Grid& grid, int layout, std::string_view name) {
    // Layout 5 keeps its column names on the second grid row and layout 4 on the first. A name
    // also matches with one trailing space. When nothing matches, the header's size is returned,
    // an index past its last cell.
    const std::vector<std::string>& header = grid[layout == 5 ? 1 : 0];
    const auto found = std::find_if(header.begin(), header.end(), [name](const std::string& cell) {
        return cell == name || cell == std::string(name) + " ";
    });
    return static_cast<std::size_t>(found - header.begin());
}

// Packages that went through a spreadsheet program, or a hand, read by the re-check: the items it checks (with the
// old price it read), the rows it names and does not check, or the package refused with its reason.
TEST(RecheckPackageVariants, ReadsWhatASpreadsheetSavedAndNamesTheRowsItDamaged) {
    // Own keeps the program's bytes. The other kinds parse the package, apply the edit and write
    // it again, with CR LF or LF line ends, in GBK or in UTF-8 after a byte-order mark.
    enum class Saved { Own, Spreadsheet, SpreadsheetLf, SpreadsheetUtf8, ByHand };
    using Edit = std::function<void(Grid&, int layout)>;
    // record counts data rows only: they start at grid row 3 in layout 5 and at grid row 1 in
    // layout 4.
    const auto set = [](const char* column, std::size_t record, std::string value) {
        return Edit([=](Grid& grid, int layout) {
            grid[(layout == 5 ? 3 : 1) + record][ColumnOf(grid, layout, column)] = value;
        });
    };
    // Joins several edits into one, applied in the order given.
    const auto edits = [](std::vector<Edit> all) {
        return Edit([all](Grid& grid, int layout) {
            for (const Edit& edit : all)
                edit(grid, layout);
        });
    };
    // Both items with their old prices, as OwnBytes writes them.
    const std::vector<std::pair<std::string, std::string>> both = {{"610000123456", "39.00"},
                                                                   {"610000654321", "12.50"}};
    struct Case {
        const char* name;
        int layout;
        Saved saved;
        Edit edit;
        std::vector<std::pair<std::string, std::string>> items;  // item number, old price
        std::vector<std::pair<int, std::string>> unread;         // row, words of its reason
        std::string refusal;
        std::vector<std::string> pictures = {"0123abcd"};  // the first record's picture names
    };
    // Unread rows are numbered from one: in layout 5, record 0 is grid row 3 and is reported as
    // row 4. One column too many gives 52 columns in layout 5, and one too few gives 45 in layout
    // 4.
    const Case cases[] = {
        {"5.x as the program wrote it", 5, Saved::Own, nullptr, both, {}, ""},
        {"4.x as the program wrote it", 4, Saved::Own, nullptr, both, {}, ""},
        {"5.x saved again by a spreadsheet", 5, Saved::Spreadsheet, nullptr, both, {}, ""},
        {"4.x saved again by a spreadsheet", 4, Saved::Spreadsheet, nullptr, both, {}, ""},
        {"LF line ends", 5, Saved::SpreadsheetLf, nullptr, both, {}, ""},
        {"4.x with LF line ends", 4, Saved::SpreadsheetLf, nullptr, both, {}, ""},
        {"UTF-8 with a byte-order mark", 5, Saved::SpreadsheetUtf8, nullptr, both, {}, ""},
        {"the version line without commas", 5, Saved::ByHand, [](Grid& grid, int) { grid[0].resize(1); }, both, {}, ""},
        {"trailing empty columns",
         5,
         Saved::Spreadsheet,
         [](Grid& grid, int) {
             // Adds three empty cells to every row, the version line included.
             for (auto& row : grid)
                 row.resize(row.size() + 3);
         },
         both,
         {},
         ""},
        {"columns in another order",
         5,
         Saved::Spreadsheet,
         [](Grid& grid, int) {
             // Reverses every column but the first, so columns are found by name rather than by
             // position.
             for (auto& row : grid)
                 std::reverse(row.begin() + 1, row.end());
         },
         both,
         {},
         ""},
        {"an item number in scientific notation",
         5,
         Saved::Spreadsheet,
         edits({set("num_id", 1, "6.10001E+11"), set("outer_id", 1, "6.10001E+11")}),
         {both[0]},
         {{5, "科学计数法"}},
         ""},
        {"4.x: an item number in scientific notation",
         4,
         Saved::Spreadsheet,
         edits({set("宝贝编号", 0, "6.10001E+11"), set("数字ID", 0, "6.10001E+11")}),
         {both[1]},
         {{2, "科学计数法"}},
         ""},
        {"an item number with its digits cut",
         5,
         Saved::Spreadsheet,
         set("num_id", 0, "610000000000"),
         {both[1]},
         {{4, "截掉"}},
         ""},
        {"4.x: digits cut, the item address still whole",
         4,
         Saved::Spreadsheet,
         edits({set("宝贝编号", 1, "610000000000"), set("数字ID", 1, "610000000000")}),
         {both[0]},
         {{3, "与宝贝链接中的编号 610000654321 不一致"}},
         ""},
        {"a picture entry with an address",
         5,
         Saved::Spreadsheet,
         set("picture", 0, "0123abcd:1:0:|https://img.example/a.jpg;4567ef:1:1:|https://img.example/b.jpg;"),
         both,
         {},
         "",
         {"0123abcd", "4567ef"}},
        {"a row with a column too many",
         5,
         Saved::ByHand,
         [](Grid& grid, int) { grid[4].emplace_back("x"); },
         {both[0]},
         {{5, "有 52 列"}},
         ""},
        {"4.x: a row with a column too few",
         4,
         Saved::ByHand,
         [](Grid& grid, int) { grid[1].pop_back(); },
         {both[1]},
         {{2, "有 45 列"}},
         ""},
        {"a row without item number",
         5,
         Saved::ByHand,
         edits({set("num_id", 0, ""), set("outer_id", 0, "")}),
         {both[1]},
         {{4, "没有宝贝编号"}},
         ""},
        {"no row that can be checked",
         5,
         Saved::Spreadsheet,
         edits({set("num_id", 0, ""), set("num_id", 1, "6.10001E+11")}),
         {},
         {},
         "没有能检查的宝贝"},
        {"a column missing",
         5,
         Saved::Spreadsheet,
         [](Grid& grid, int layout) {
             // Removes price from every row that is long enough to hold it.
             const std::size_t price = ColumnOf(grid, layout, "price");
             for (auto& row : grid) {
                 if (row.size() > price)
                     row.erase(row.begin() + static_cast<long>(price));
             }
         },
         {},
         {},
         "缺少列：price"},
        {"more than a thousand rows that cannot be read",
         5,
         Saved::Spreadsheet,
         [](Grid& grid, int layout) {
             // Record 0 is given an unreadable number and then copied 1000 times, making 1001
             // unreadable rows. The refusal cites row 4 as its example.
             grid[3][ColumnOf(grid, layout, "num_id")] = "6.10001E+11";
             grid.insert(grid.end(), 1000, grid[3]);
         },
         {},
         {},
         "超过 1000 行，例如数据包第 4 行：宝贝编号 6.10001E+11"},
        {"not a package",
         5,
         Saved::Spreadsheet,
         [](Grid& grid, int) {
             // Replaces the whole package with a two-column table.
             grid = {{"编号", "价格"}, {"1", "2"}};
         },
         {},
         {},
         "不是淘宝助理数据包"},
    };
    // Every case writes to the same p.csv in one temporary directory, overwriting the previous
    // case's file.
    testing_support::TempDir dir;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string bytes = OwnBytes(test.layout);
        if (test.saved != Saved::Own) {
            // The program's GBK bytes are read as UTF-8 text, so the edits and the writer work on
            // text.
            Grid grid = strict_csv::Parse(tallowin::GbkToUtf8(bytes)).lines;
            if (test.edit)
                test.edit(grid, test.layout);
            const std::string text = strict_csv::Write(grid, test.saved == Saved::SpreadsheetLf ? "\n" : "\r\n",
                                                       test.saved != Saved::ByHand);
            // The UTF-8 case keeps its text behind a byte-order mark, and the other cases go back
            // to GBK.
            bytes = test.saved == Saved::SpreadsheetUtf8 ? "\xEF\xBB\xBF" + text : tallowin::Utf8ToGbk(text);
        }
        const std::string path = dir.str() + "/p.csv";
        ASSERT_TRUE(testing_support::WriteFileBytes(path, bytes));
        std::string error;
        // On refusal, FromPackage returns null and writes the reason into error.
        const std::shared_ptr<tallowin::Recheck> recheck = tallowin::Recheck::FromPackage(path, &error);
        if (!test.refusal.empty()) {
            EXPECT_EQ(recheck, nullptr);
            EXPECT_NE(error.find(test.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_NE(recheck, nullptr) << error;
        std::vector<std::pair<std::string, std::string>> items;
        std::vector<std::pair<int, std::string>> unread;
        // Each unread row must carry only the Failed kind, and its detail must name the row as 第 N
        // 行.
        for (const RecheckedItem& check : recheck->Results({})) {
            if (check.Unread()) {
                unread.emplace_back(check.packageRow, check.detail);
                EXPECT_EQ(check.kinds, std::vector<ChangeKind>{ChangeKind::Failed});
            } else {
                items.emplace_back(check.itemNumber, check.before.price);
            }
        }
        EXPECT_EQ(items, test.items);
        ASSERT_EQ(unread.size(), test.unread.size());
        for (std::size_t i = 0; i < unread.size(); ++i) {
            EXPECT_EQ(unread[i].first, test.unread[i].first);
            EXPECT_NE(unread[i].second.find(test.unread[i].second), std::string::npos) << unread[i].second;
            EXPECT_NE(unread[i].second.find("第 " + std::to_string(unread[i].first) + " 行"), std::string::npos);
        }
        // The package parser must also accept the same bytes, mark them as its own form only when
        // they were not rewritten, and keep the first record's picture names and its multi-line
        // description.
        tallowin::PackageFile package;
        ASSERT_TRUE(tallowin::ParsePackageBytes(bytes, package, &error)) << error;
        EXPECT_EQ(package.ownForm, test.saved == Saved::Own);
        std::vector<std::string> fields;
        ASSERT_TRUE(tallowin::SplitRecord(package.records.at(0), fields));
        const tallowin::ItemData first = tallowin::RecordData(fields, package.layout);
        // Only the name before each entry's first colon is compared, so an address after the bar
        // does not change the names.
        const std::vector<std::string_view> names = tallowin::PictureEntryNames(first.picture);
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), test.pictures);
        EXPECT_EQ(first.description, "<p>说明 \"引号\"</p>\r\n第二行");
    }
}

}  // namespace
