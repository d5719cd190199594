/*
 * Pins the package layouts. PackageHeader gives one line of 46 names for layout 4, and for any
 * other layout a version line and then English and Chinese name lines of 51 columns.
 * AssembleRecord places item fields, fixed values and |*| marks in those columns. PackageBytes
 * turns marks into quotes and control characters into spaces, then writes the text as GBK after
 * the header. LibraryItemFromRecord reads a record back in either the marked or the quoted form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/library_item.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "web/codepage.h"
#include "web/text.h"

namespace tallowin {
namespace {

// Fields of a record line, the placeholder standing for the quotes (no value in these tests holds a comma).
std::vector<std::string> Fields(std::string line) {
    // Checks for the ending CR LF, drops it and splits on every comma. At the last field, find
    // gives npos, and substr from start with a length of npos - start takes the rest. Marks stay
    // in the fields, so expected values are built with Quoted.
    EXPECT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    line.resize(line.size() - 2);
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return fields;
}

std::string Quoted(const std::string& value) {
    return "|*|" + value + "|*|";
}

// An item with a value in most fields, each distinct enough to be found in its column; num_id and
// outer_id share 123.
ItemData SampleItem() {
    ItemData item;
    item.title = "红色连衣裙";
    item.cid = "50010850";
    item.location_state = "浙江";
    item.location_city = "杭州";
    item.price = "88.00";
    item.num = "9";
    item.valid_thru = "7";
    item.freight_payer = "0";
    item.has_warranty = "0";
    item.upload_fail_msg = "200";
    item.description = "<p>desc</p>";
    item.cateProps = "20000:1;";
    item.picture = "abc:1:0:|;";
    item.skuProps = "88:9::1627207:28341;";
    item.inputPids = "20000";
    item.inputValues = "品牌";
    item.propAlias = "1627207:28341:红";
    item.num_id = "123";
    item.outer_id = "123";
    item.foodparame = "a";
    item.wireless_desc = "<wapDesc></wapDesc>";
    item.subtitle = "卖点";
    item.input_custom_cpv = "cpv";
    item.qualification = "%7B%20%7D";
    return item;
}

TEST(PackageHeader, FourXIsOneLineOf46NamesEndingInABlank) {
    const std::string header = PackageHeader(4);
    // rfind from position 0 only looks at the start, so 0 means the header begins with these
    // names.
    EXPECT_EQ(header.rfind("宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,", 0), 0u);
    EXPECT_EQ(header.substr(header.size() - std::string("宝贝链接 \r\n").size()), "宝贝链接 \r\n");
    // The only CR LF is the last two bytes: the 4.x header is a single line.
    EXPECT_EQ(header.find("\r\n"), header.size() - 2);
    EXPECT_EQ(Fields(header).size(), 46u);
}

TEST(PackageHeader, FiveXIsVersionLineThenEnglishThenChineseNames) {
    const std::string header = PackageHeader(5);
    const std::string versionLine = "version 1.00" + std::string(47, ',') + "\r\n";
    ASSERT_EQ(header.rfind(versionLine, 0), 0u);
    // The English line runs from the end of the version line through its own CR LF; everything
    // after it is the Chinese line.
    const std::size_t second = header.find("\r\n", versionLine.size());
    const std::string english = header.substr(versionLine.size(), second + 2 - versionLine.size());
    const std::string chinese = header.substr(second + 2);
    EXPECT_EQ(english.rfind("title,cid,seller_cids,stuff_status,", 0), 0u);
    EXPECT_NE(english.find(",is_lighting_consigment,is_xinpin,foodparame,features,"), std::string::npos);
    EXPECT_TRUE(english.ends_with(",input_custom_cpv,qualification\r\n")) << english;
    EXPECT_TRUE(chinese.ends_with(",自定义属性值,商品资质\r\n")) << chinese;
    EXPECT_EQ(Fields(english).size(), 51u);
    EXPECT_EQ(Fields(chinese).size(), 51u);
    EXPECT_EQ(PackageHeader(0), header) << "anything but 4 is the 5.x layout";
}

TEST(AssembleRecord, FourXColumnsQuotesAndFixedValues) {
    // The host given becomes the item link in the last column, built from num_id 123 and ending in
    // an ampersand.
    const std::vector<std::string> fields = Fields(AssembleRecord(SampleItem(), 4, "mall.market.example"));
    ASSERT_EQ(fields.size(), 46u);
    struct Expect {
        int column;  // 1-based
        std::string value;
    };
    // Columns left out are not pinned here. Text values sit in marks and numbers are bare; empty
    // text still gets its marks, as in column 3, while an empty bare value, as in 13, is nothing
    // at all. propAlias gains a trailing semicolon in column 42.
    const std::vector<Expect> table = {
        {1, Quoted("红色连衣裙")},
        {2, "50010850"},
        {3, Quoted("")},
        {4, "0"},
        {5, Quoted("浙江")},
        {6, Quoted("杭州")},
        {7, Quoted("1")},
        {8, "88.00"},
        {9, "0"},
        {10, "9"},
        {11, "7"},
        {12, "0"},
        {13, ""},
        {16, ""},
        {18, "0"},
        {19, "0"},
        {20, "1"},
        {21, "0"},
        {22, "1"},
        {23, Quoted("")},
        {25, Quoted("<p>desc</p>")},
        {27, Quoted("20000:1;")},
        {30, "0"},
        {33, "200"},
        {36, Quoted("abc:1:0:|;")},
        {37, Quoted("")},
        {38, Quoted("88:9::1627207:28341;")},
        {39, Quoted("20000")},
        {40, Quoted("品牌")},
        {41, Quoted("123")},
        {42, Quoted("1627207:28341:红;")},
        {43, "0"},
        {44, Quoted("123")},
        {45, "123"},
        {46, Quoted("http://mall.market.example/item.htm?id=123&")},
    };
    for (const Expect& expect : table) {
        EXPECT_EQ(fields[static_cast<std::size_t>(expect.column - 1)], expect.value) << "column " << expect.column;
    }
}

TEST(AssembleRecord, FiveXColumnsQuotesAndFixedValues) {
    const std::vector<std::string> fields = Fields(AssembleRecord(SampleItem(), 5, "mall.market.example"));
    ASSERT_EQ(fields.size(), 51u);
    struct Expect {
        int column;
        std::string value;
    };
    // In 5.x propAlias in column 35 gains no semicolon, and several columns hold values the item
    // does not supply, such as 1 in column 4.
    const std::vector<Expect> table = {
        {1, Quoted("红色连衣裙")},
        {4, "1"},
        {7, "1"},
        {16, "0"},
        {18, "1"},
        {19, "0"},
        {21, Quoted("<p>desc</p>")},
        {29, Quoted("abc:1:0:|;")},
        {34, Quoted("123")},
        {35, Quoted("1627207:28341:红")},
        {36, "0"},
        {37, "123"},
        {38, "0"},
        {39, "2"},
        {40, ""},
        {41, "1"},
        {42, "0"},
        {43, "0"},
        {44, "a"},
        {45, Quoted("")},
        {46, ""},
        {47, ""},
        {48, Quoted("<wapDesc></wapDesc>")},
        {49, Quoted("卖点")},
        {50, Quoted("cpv")},
        {51, Quoted("%7B%20%7D")},
    };
    for (const Expect& expect : table) {
        EXPECT_EQ(fields[static_cast<std::size_t>(expect.column - 1)], expect.value) << "column " << expect.column;
    }
}

TEST(AssembleRecord, EmptyPropAliasIsASemicolonIn4xAndEmptyIn5x) {
    ItemData item = SampleItem();
    item.propAlias.clear();
    // Index 41 is column 42 in 4.x and index 34 is column 35 in 5.x: an empty alias becomes a lone
    // semicolon only in 4.x.
    EXPECT_EQ(Fields(AssembleRecord(item, 4, "h"))[41], Quoted(";"));
    EXPECT_EQ(Fields(AssembleRecord(item, 5, "h"))[34], Quoted(""));
}

TEST(AssembleRecord, EveryColumnCountMatchesItsHeader) {
    for (const int layout : {4, 5}) {
        // Even an empty item fills every column, so record and header widths agree at 46 and 51.
        EXPECT_EQ(static_cast<int>(Fields(AssembleRecord(ItemData{}, layout, "h")).size()), ColumnCount(layout));
    }
    EXPECT_EQ(ColumnCount(4), 46);
    EXPECT_EQ(ColumnCount(5), 51);
}

TEST(PackageBytes, PlaceholdersBecomeQuotesAndTextBecomesGbkWithoutByteOrderMark) {
    ItemData item = SampleItem();
    // The title holds a mark, a raw quote and an emoji GBK lacks.
    item.title = "大|*|码\"连衣裙🌸";
    const std::string body = AssembleRecord(item, 5, "h");
    const std::string bytes = PackageBytes(body, 5);
    // No UTF-8 byte order mark leads the file.
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
    const std::string text = GbkToUtf8(bytes);
    EXPECT_EQ(text.rfind(PackageHeader(5), 0), 0u);
    const std::string record = text.substr(PackageHeader(5).size());
    // The mark and the raw quote both come out as doubled quotes inside the quoted title. The
    // emoji becomes ?, and the category number stays bare.
    EXPECT_EQ(record.rfind("\"大\"\"码\"\"连衣裙?\",50010850,\"\",1,", 0), 0u) << record;
    EXPECT_EQ(record.find("|*|"), std::string::npos);
    EXPECT_EQ(record.substr(record.size() - 2), "\r\n");
    EXPECT_NE(bytes.find("\xC1\xAC\xD2\xC2\xC8\xB9"), std::string::npos) << "连衣裙 as GBK bytes";
}

// A zero byte ends a value for the readers of the file; tab and line breaks stay inside a quoted value.
TEST(PackageBytes, ControlCharactersBecomeSpaces) {
    ItemData item = SampleItem();
    // The length argument keeps the embedded zero: 3 + 1 + 3 + 1 + 3 = 11 bytes, and for the state
    // below 6 + 1 = 7.
    item.title = std::string("连\0衣\x1f裙", 11);
    item.description = "<p>一\t二\r\n三\x07</p>";
    item.location_state = std::string("浙江\0", 7);
    const std::string text = GbkToUtf8(PackageBytes(AssembleRecord(item, 5, "h"), 5));
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_NE(text.find("\"连 衣 裙\""), std::string::npos) << text;
    // Tab and CR LF survive inside the quoted description, while the byte 0x07 becomes a space.
    EXPECT_NE(text.find("<p>一\t二\r\n三 </p>"), std::string::npos) << text;
    EXPECT_NE(text.find("浙江 "), std::string::npos) << text;
    // Tab and CR LF remain in the text, so IsControlCharacter must leave them out for this count
    // to be zero.
    EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return IsControlCharacter(c); }), 0);
}

TEST(PackageBytes, EmptyBodyGivesTheHeaderAlone) {
    // An empty body adds no record: the bytes are the header alone, in GBK.
    EXPECT_EQ(PackageBytes("", 4), Utf8ToGbk(PackageHeader(4)));
    EXPECT_EQ(PackageBytes("", 5), Utf8ToGbk(PackageHeader(5)));
}

}  // namespace
// Assembles one item in each layout, then reads it back both with marks and with marks turned into
// quotes, as a file holds it; the quote and comma in the title exercise reading quoted values.
TEST(LibraryItemFromRecord, ReadsBothLayoutsInBothForms) {
    tallowin::ItemData data;
    data.title = "连衣裙 \"新款\", 夏";
    data.cid = "50010850";
    data.price = "99.00";
    data.num = "120";
    data.num_id = "6543210";
    data.skuProps = "99.00:50::1627207:28320;20509:28315;109.00:70::1627207:-1001;20509:28316;";
    data.propAlias = "1627207:28320:白色（现货）;";
    data.input_custom_cpv = "1627207:-1001:拼色;";
    // In skuProps each sku reads price:quantity::properties. Values 1627207:28320 and
    // 1627207:-1001 take their names from propAlias and input_custom_cpv, while 20509:28315 has no
    // alias and keeps its id.
    const std::vector<SkuValue> skus = {{"1627207:白色（现货）;20509:28315", "99.00", "50"},
                                        {"1627207:拼色;20509:28316", "109.00", "70"}};
    for (const int layout : {4, 5}) {
        const std::string record = tallowin::AssembleRecord(data, layout, "detail.tmall.com");
        // As a package file holds it: the marks are quotes.
        const std::string csv = tallowin::ReplaceAll(record, std::string(tallowin::kQuoteMark), "\"");
        for (const std::string& line : {record, csv}) {
            const LibraryItem item = tallowin::LibraryItemFromRecord(line, layout);
            EXPECT_EQ("6543210", item.itemNumber) << layout;
            EXPECT_EQ(data.title, item.title) << layout;
            EXPECT_EQ("99.00", item.price) << layout;
            EXPECT_EQ("120", item.stock) << layout;
            EXPECT_EQ("50010850", item.category) << layout;
            if (layout == 5)
                EXPECT_EQ(skus, item.skus);
            else  // layout 4 has no custom-value column
                EXPECT_EQ(skus[0], item.skus.at(0));
        }
    }
    // The re-check reads the same field into the same values, named by the same aliases.
    EXPECT_EQ(skus, tallowin::NamedSkus(tallowin::SkusOf(data.skuProps), data.propAlias + ";" + data.input_custom_cpv));
    // A line far too short for the layout yields an item with no number rather than a failure.
    EXPECT_TRUE(tallowin::LibraryItemFromRecord("a,b,c\r\n", 5).itemNumber.empty());
}

}  // namespace tallowin
