// The re-check's reading of SKU fields and its comparison of old and current values.

#include <gtest/gtest.h>

#include "package/package_file.h"
#include "package/record_layout.h"
#include "run/recheck.h"

namespace {

using tallowin::ChangeKind;
using tallowin::CheckedValues;
using tallowin::ItemCheck;
using tallowin::SkuValue;

TEST(RecheckValues, SkuFieldsSplitIntoTheirEntries) {
    struct Case {
        const char* field;
        std::vector<std::vector<std::string>> skus;  // price, stock, key
    };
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
        const std::vector<SkuValue> skus = tallowin::SkusOf(test.field);
        ASSERT_EQ(skus.size(), test.skus.size());
        for (std::size_t i = 0; i < skus.size(); ++i) {
            EXPECT_EQ(skus[i].price, test.skus[i][0]);
            EXPECT_EQ(skus[i].stock, test.skus[i][1]);
            EXPECT_EQ(skus[i].key, test.skus[i][2]);
        }
    }
}

TEST(RecheckValues, ComparisonNamesEveryKindThatChanged) {
    const std::vector<SkuValue> two = {{"1627207:-77;1:1", "39.00", "5"}, {"1:2", "39.00", "6"}};
    struct Case {
        const char* name;
        CheckedValues after;
        std::vector<ChangeKind> kinds;
        std::size_t added;
        std::size_t removed;
    };
    const CheckedValues before{"39.00", "11", two};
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
        ItemCheck check;
        tallowin::CompareValues(before, test.after, check);
        EXPECT_EQ(check.kinds, test.kinds);
        EXPECT_EQ(check.skusAdded.size(), test.added);
        EXPECT_EQ(check.skusRemoved.size(), test.removed);
        EXPECT_EQ(check.Changed(), test.kinds != std::vector<ChangeKind>{ChangeKind::Unchanged});
        EXPECT_EQ(check.detail.empty(), !check.Changed());
    }
}

TEST(RecheckValues, ARecordReadBackAssemblesToTheSameLine) {
    tallowin::ItemData item;
    item.title = "红色T恤 \"爆款\"";
    item.cid = "50000671";
    item.price = "39.00";
    item.num = "120";
    item.skuProps = "39.00:11::1627207:28320;20509:28314;";
    item.propAlias = "1627207:28320:红色（现货）";
    item.num_id = "610000000001";
    item.description = "<p>说明, 带逗号</p>";
    for (const int layout : {4, 5}) {
        SCOPED_TRACE(layout);
        const std::string record = tallowin::AssembleRecord(item, layout, "detail.tmall.com");
        // The body's field marks become quotes in the file, which SplitRecord reads.
        std::string line;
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
        ASSERT_EQ(static_cast<int>(fields.size()), tallowin::ColumnCount(layout));
        const tallowin::ItemData read = tallowin::RecordData(fields, layout);
        EXPECT_EQ(read.propAlias, item.propAlias);
        EXPECT_EQ(tallowin::AssembleRecord(read, layout, "detail.tmall.com"), record);
    }
}

TEST(RecheckValues, TheReportQuotesWhatACsvCellCannotHold) {
    ItemCheck check;
    check.itemNumber = "610000000001";
    check.title = "T恤, \"爆款\"";
    check.before = {"39.00", "11", {}};
    check.after = CheckedValues{"45.00", "11", {}};
    tallowin::CompareValues(check.before, *check.after, check);
    const std::string text = tallowin::ChangeReportText({check});
    EXPECT_EQ(text,
              "item_number,title,kinds,old_price,new_price,old_stock,new_stock,skus_added,skus_removed,detail\r\n"
              "610000000001,\"T恤, \"\"爆款\"\"\",price,39.00,45.00,11,11,,,价格 39.00 → 45.00\r\n");
}

}  // namespace
