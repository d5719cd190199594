#include "listing/listing_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/listing_page.h"
#include "web/regex.h"

namespace {

using tallowin::ListingMatch;
using tallowin::ListingScanner;

// Pages that probe every place where the lazy patterns could take a different path.
const std::vector<std::string> kPages = {
    "",
    "no markup at all",
    // item-name markup, with a navigation link before the first item
    "<a href=\"/\">首页</a><dl><a class=\"item-name J_TGoldData\" href=\"//h/item.htm?id=11&spm=a\" "
    "target=\"_blank\">  标题一</a><span class=\"c-price\">59.00 </span>\n"
    "<A CLASS=\"ITEM-NAME\" HREF=\"//h/item.htm?ID=22\">\n\t标题二</A><span class=\"C-PRICE\">1.5\r\n</SPAN>",
    // an item-name link whose "</a>" never comes, and a price without "</span>"
    "<a class=\"item-name\" href=\"x?id=3\">t<span class=\"c-price\">9",
    // "id=" only after the quote, tag without ">"
    "<a class=\"item-name\" href=\"/item.htm\">x</a> <a pid=\"4\" y",
    // many links without item markup after the items
    "<a class=\"item-name\" href=\"?id=5\">五</a>" + std::string(50, ' ') + "<a href=\"#\">x</a><a href=\"#\">y</a>",
    // permalink markup, both normal and needing the blanks back
    "<a target=\"_blank\" href=\"http://h/item.htm?id=6\" class=\"permalink\" style=\"\">\n   六号\n  </a>"
    "<strong>12.00 元</strong>\n"
    "<a target=\"_blank\" href=\"http://h/item.htm?id=7\" class=\"permalink\" style=\"\">\n \n </a>",
    // permalink title spanning to a later closing tag, and one without any line feed before "</a>"
    "<a target=\"_blank\" href=\"?id=8\" class=\"permalink\" style=\"\">\n八</a> more\n </a>"
    "<a target=\"_blank\" href=\"?id=9\" class=\"permalink\" style=\"\">\n九</a>",
    // CRLF after the permalink tag does not fit the pattern's line feed
    "<a target=\"_blank\" href=\"?id=10\" class=\"permalink\" style=\"\">\r\n十\r\n</a><strong>3 元</strong>",
    // prices with blanks only, and an empty price
    "<strong> 元</strong><strong>a<strong>7 元</strong> class=\"c-price\"></span>class=\"c-price\">  </span>",
};

void ExpectSame(const std::vector<ListingMatch>& scanned, std::string_view pattern, const std::string& page,
                int groups) {
    const std::vector<tallowin::RegexMatch> expected = tallowin::PerlRegex(pattern).SearchAll(page);
    ASSERT_EQ(scanned.size(), expected.size()) << pattern << "\n" << page;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(scanned[i].begin, expected[i].offset) << i;
        EXPECT_EQ(scanned[i].end - scanned[i].begin, expected[i].text.size()) << i;
        ASSERT_EQ(expected[i].groups.size(), static_cast<std::size_t>(groups));
        EXPECT_EQ(scanned[i].group1, expected[i].groups[0]) << i;
        if (groups == 2) {
            EXPECT_EQ(scanned[i].group2, expected[i].groups[1]) << i;
        }
    }
}

TEST(ListingPatterns, ScansFindWhatTheLazyPatternsFind) {
    for (const std::string& page : kPages) {
        SCOPED_TRACE(page);
        const ListingScanner scanner(page);
        ExpectSame(scanner.ItemsA1(), tallowin::kItemPatternA1, page, 2);
        ExpectSame(scanner.PricesB1(), tallowin::kPricePatternB1, page, 1);
        ExpectSame(scanner.ItemsA2(), tallowin::kItemPatternA2, page, 2);
        ExpectSame(scanner.PricesB2(), tallowin::kPricePatternB2, page, 1);
    }
}

TEST(ListingPatterns, LargePageWithoutItemMarkupStaysCheap) {
    std::string page = "排序";
    while (page.size() < 4'000'000)
        page += "<a href=\"/promo\">活动</a><span>满减</span>\n";
    const ListingScanner scanner(page);
    EXPECT_TRUE(scanner.ItemsA1().empty());
    EXPECT_TRUE(scanner.ItemsA2().empty());
    EXPECT_TRUE(tallowin::ExtractListingRows(page, "item.taobao.com").empty());
}

TEST(ListingRows, ItemNumbersPricesAndAddresses) {
    const std::string page =
        "<a class=\"item-name\" href=\"//h/item.htm?id=123&spm=x\">甲</a><span class=\"c-price\">10.00</span>"
        "<a class=\"item-name\" href=\"//h/item.htm?id=&spm=x\">无号</a><span class=\"c-price\">20.00</span>"
        "<a class=\"item-name\" href=\"//h/item.htm?id=456\">乙</a>";
    const std::vector<tallowin::ItemRow> rows = tallowin::ExtractListingRows(page, "127.0.0.1:8080");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "123");
    EXPECT_EQ(rows[0].title, "甲");
    EXPECT_EQ(rows[0].price, "10.00");
    EXPECT_EQ(rows[0].address, "http://127.0.0.1:8080/item.htm?id=123");
    // Prices pair by position: the item without a number still used up the second price.
    EXPECT_EQ(rows[1].id, "456");
    EXPECT_EQ(rows[1].price, "");
}

TEST(ListingRows, PermalinkMarkupOnlyWhenThereIsNoItemNameMatch) {
    const std::string permalink =
        "<a target=\"_blank\" href=\"http://h/item.htm?id=77\" class=\"permalink\" style=\"\">\n  丙\n</a>"
        "<strong>8.80 元</strong>";
    std::vector<tallowin::ItemRow> rows = tallowin::ExtractListingRows(permalink, "h");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "77");
    EXPECT_EQ(rows[0].title, "丙");
    EXPECT_EQ(rows[0].price, "8.80");

    rows = tallowin::ExtractListingRows(
        permalink + "<a class=\"item-name\" href=\"?id=5\">丁</a><span class=\"c-price\">1</span>", "h");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "5");
    EXPECT_EQ(rows[0].title, "丁");
    EXPECT_EQ(rows[0].price, "1");
}

TEST(ListingRows, BodyIsCutAtPageJumpAndStartsAtSorting) {
    const std::string item = "<a class=\"item-name\" href=\"?id=1\">x</a>";
    EXPECT_EQ(tallowin::ListingBody("头" + item + "综合排序" + item + "到第" + item + "到第"), "排序" + item);
    EXPECT_EQ(tallowin::ListingBody("no sort" + item), "no sort" + item);
    EXPECT_EQ(tallowin::ExtractListingRows("到第" + item, "h").size(), 0u);
}

}  // namespace
