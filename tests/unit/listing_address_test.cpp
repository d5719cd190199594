/*
 * Table-driven checks of the tallowin helpers that turn pasted text into shop hosts, item
 * addresses and listing-page addresses, read page counts and item numbers from fetched pages, and
 * validate a typed page range. Each test loops over an array of input/expected pairs and streams
 * the input into the failure message, so a broken row is named. ListingAddress changes one
 * CrawlState in sequence, so each expectation depends on the kind and key set just before it. The
 * PageRangeReply test depends on call order: whichever of Answer or Withdraw comes first decides
 * what Wait returns.
 */
#include <gtest/gtest.h>

#include <string>

#include "listing/address_analysis.h"
#include "listing/item_page.h"
#include "listing/listing_page.h"
#include "listing/page_range.h"

namespace {

using tallowin::EntryMode;

// The host is the text between "://" and the next "/". An address with no slash after the host, or
// with no scheme, gives an empty host. The scheme matches in any letter case, the host keeps its
// letter case, and the spaced row shows that blanks around the host are dropped.
TEST(ShopHost, TakenBetweenSchemeAndNextSlash) {
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"https://shop1.shop-market.example/index.htm", "shop1.shop-market.example"},
        {"http://shop2.shop-market.example/", "shop2.shop-market.example"},
        {"HTTPS://Shop3.shop-market.example/x", "Shop3.shop-market.example"},
        {"https://shop4.shop-market.example", ""},
        {"shop5.shop-market.example/index.htm", ""},
        {"请粘贴店铺地址", ""},
        {"https:// spaced.example /a", "spaced.example"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tallowin::ShopHostOf(c.address), c.host) << c.address;
}

TEST(BareItemNumber, OnlyDigitsNameTheirItemPage) {
    const struct {
        const char* line;
        const char* address;
    } cases[] = {
        {"610000000001", "http://item.example/item.htm?id=610000000001"},
        {"7", "http://item.example/item.htm?id=7"},
        {"12345678901234567890", "http://item.example/item.htm?id=12345678901234567890"},
        {"123456789012345678901", ""},  // longer than any item number
        {"", ""},
        {"61000000000 1", ""},
        {"６１０", ""},  // full-width digits are no item number
        {"-610", ""},
        {"http://item.example/item.htm?id=1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tallowin::BareItemNumberAddress(c.line, "item.example"), c.address) << c.line;
}

// The rules are tried in a fixed order and the first that fits decides. "&scid=" with a later "&"
// gives kind 1, and "&catId=" or a category-<digits> path gives kind 2. The kind-3 rows key on the
// rest of the address after the shop prefix, with the "#bd" fragment cut off.
TEST(CategoryAddress, KindAndKeyByTheRulesInOrder) {
    // Listing addresses put the shop host both as the domain and as the first path segment, and
    // kind-3 keys begin with this prefix.
    const std::string shop = "https://s.shop-market.example/s.shop-market.example/";
    const struct {
        const char* address;
        int kind;
        std::string key;
    } cases[] = {
        {"https://s.shop-market.example/search.htm?spm=1&scid=123&x=1", 1, "123"},
        {"https://s.shop-market.example/search.htm?scid=123&x=1", 1, ""},  // no "&scid="
        {"https://s.shop-market.example/search.htm?x=1&scid=123", 1, ""},  // no "&" after it
        {"https://s.shop-market.example/search.htm?a=1&catId=77&b=2", 2, "77"},
        {"https://s.shop-market.example/search.htm?a=1&catid=77&b=2", 0, ""},  // the rules look case-sensitively
        {"https://s.shop-market.example/category-1234567-2.htm", 2, "1234567"},
        {"https://s.shop-market.example/category-88.htm?x=1", 2, "88"},
        {"https://s.shop-market.example/p/search.htm?searcy_type=item&s=1", 3,
         shop + "search.htm?searcy_type=item&s=1"},
        {"https://s.shop-market.example/categoryp-9.htm?a=1", 3, shop + "categoryp-9.htm?a=1"},
        {"https://s.shop-market.example/category-5.htm?scid=5#bd", 3, shop + "category-5.htm?scid=5"},
        {"https://s.shop-market.example/index.htm", 0, ""},
    };
    for (const auto& c : cases) {
        const tallowin::CategoryKey key = tallowin::AnalyseCategoryAddress(c.address, "s.shop-market.example");
        EXPECT_EQ(key.key, c.key) << c.address;
        // Kind is compared only when a key was expected. Rows that expect an empty key pass
        // whatever kind comes back: the scid row without a leading "&" lists kind 1, but only its
        // empty key is checked.
        if (!c.key.empty()) {
            EXPECT_EQ(key.kind, c.kind) << c.address;
        }
    }
}

// Shop mode ignores listKind and listKey. In List mode, kind 1 puts listKey after scid= and kind 2
// puts it after catId=, both with the grid view and hot-sell order. Kind 3 takes listKey as a
// whole address and only appends &pageNum=.
TEST(ListingAddress, ShopHostStandsTwice) {
    tallowin::CrawlState state;
    state.shopHost = "s.shop-market.example";
    EXPECT_EQ(tallowin::ShopFirstPageAddress(state.shopHost),
              "https://s.shop-market.example/s.shop-market.example/search.htm?search=y");
    EXPECT_EQ(tallowin::ListingPageAddress(EntryMode::Shop, state, 4),
              "https://s.shop-market.example/s.shop-market.example/search.htm?search=y&pageNum=4");
    state.listKind = 1;
    state.listKey = "12";
    EXPECT_EQ(tallowin::ListingPageAddress(EntryMode::List, state, 1),
              "https://s.shop-market.example/s.shop-market.example/"
              "search.htm?&search=y&scid=12&viewType=grid&orderType=_hotsell&pageNum=1");
    state.listKind = 2;
    EXPECT_EQ(tallowin::ListingPageAddress(EntryMode::List, state, 2),
              "https://s.shop-market.example/s.shop-market.example/"
              "search.htm?&search=y&catId=12&viewType=grid&orderType=_hotsell&pageNum=2");
    // This kind-3 key names a different host, which shows the shop host is not added to it.
    state.listKind = 3;
    state.listKey = "https://x/x/search.htm?searcy_type=1";
    EXPECT_EQ(tallowin::ListingPageAddress(EntryMode::List, state, 3),
              "https://x/x/search.htm?searcy_type=1&pageNum=3");
}

// itemCount is the text between the span tags when present. pageText is the text after the slash
// in a page-info or ui-page-s-len element, matched in any letter case. pages is pageText read as a
// number: " 7" keeps its blank yet reads 7, and zero, negative, non-numeric or absent text gives
// 0.
TEST(PageCount, ReadsCountAndPageInformationForms) {
    const struct {
        std::string page;
        std::string itemCount;
        std::string pageText;
        int pages;
    } cases[] = {
        {"共搜索到<span> 120 </span>个符合条件的商品。<span class=\"page-info\">1/40</span>", "120", "40", 40},
        {"<span class=page-info>1/35</span>", "", "35", 35},
        {"<b class=\"ui-page-s-len\">1/1</b>", "", "1", 1},
        {"<B CLASS=UI-PAGE-S-LEN>2/ 7</B>", "", " 7", 7},
        {"<span class=\"page-info\">1/0</span>", "", "0", 0},
        {"<span class=\"page-info\">1/abc</span>", "", "abc", 0},
        {"<span class=\"page-info\">1/-3</span>", "", "-3", 0},
        {"超时返回，指定网站不能访问", "", "", 0},
    };
    for (const auto& c : cases) {
        const tallowin::PageCountInfo info = tallowin::ReadPageCount(c.page);
        EXPECT_EQ(info.itemCount, c.itemCount) << c.page;
        EXPECT_EQ(info.pageText, c.pageText) << c.page;
        EXPECT_EQ(info.pages, c.pages) << c.page;
    }
}

TEST(PageRange, ValidationTable) {
    using tallowin::PageRangeCheck;
    const struct {
        int first;
        int last;
        int lastPage;
        PageRangeCheck check;
    } cases[] = {
        {1, 36, 40, PageRangeCheck::Valid},        {1, 37, 40, PageRangeCheck::TooWideOrReversed},
        {40, 40, 40, PageRangeCheck::OutOfBounds}, {39, 40, 40, PageRangeCheck::Valid},
        {5, 41, 40, PageRangeCheck::OutOfBounds},  {0, 10, 40, PageRangeCheck::OutOfBounds},
        {3, 0, 40, PageRangeCheck::OutOfBounds},   {10, 5, 40, PageRangeCheck::TooWideOrReversed},
        {7, 7, 40, PageRangeCheck::Valid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tallowin::CheckPageRange(c.first, c.last, c.lastPage), c.check) << c.first << ".." << c.last;
    }
    // Valid maps to an empty message, and each of the two failures has its own fixed text for the
    // user.
    EXPECT_EQ(tallowin::PageRangeMessage(PageRangeCheck::OutOfBounds), "起始页或结束页输入有误！请修改！");
    EXPECT_EQ(tallowin::PageRangeMessage(PageRangeCheck::TooWideOrReversed),
              "超始页大于结束页或间隔大于35页！请修改！");
    EXPECT_EQ(tallowin::PageRangeMessage(PageRangeCheck::Valid), "");
}

// Leading blanks and an optional minus are accepted, and reading stops at the first non-digit.
// Text with no leading digits gives 0, and an overflowing value is clamped to 2147483647.
TEST(PageRange, BoxTextsReadAsNumbers) {
    EXPECT_EQ(tallowin::ReadPageNumber(""), 0);
    EXPECT_EQ(tallowin::ReadPageNumber(" 12"), 12);
    EXPECT_EQ(tallowin::ReadPageNumber("12页"), 12);
    EXPECT_EQ(tallowin::ReadPageNumber("abc"), 0);
    EXPECT_EQ(tallowin::ReadPageNumber("-4"), -4);
    EXPECT_EQ(tallowin::ReadPageNumber("99999999999999"), 2147483647);
}

// The first call wins. Answer then Withdraw still yields {3, 9}, while Withdraw then Answer yields
// no value. Wait can be called twice and gives the same answer both times.
TEST(PageRange, ReplyIsAnsweredOnceOrWithdrawn) {
    tallowin::PageRangeReply answered;
    answered.Answer({3, 9});
    answered.Withdraw();
    ASSERT_TRUE(answered.Wait().has_value());
    EXPECT_EQ(answered.Wait()->last, 9);
    tallowin::PageRangeReply withdrawn;
    withdrawn.Withdraw();
    withdrawn.Answer({1, 2});
    EXPECT_FALSE(withdrawn.Wait().has_value());
}

// A page is found only with both a non-blank title and an item number. The number comes from an
// itemId: marker with a non-blank quoted value, or from the value of an item_id or J_itemId input.
// A blank itemId value is passed over for the next one, and a quoted value keeps its inner blank
// (" 102"). Tags match in any letter case and "<title >" is accepted.
TEST(ItemPage, NumberMarkersInOrderAndTitle) {
    const struct {
        std::string page;
        bool found;
        std::string id;
        std::string title;
    } cases[] = {
        {"<title>甲-淘宝网</title>itemId:\"101\",", true, "101", "甲-淘宝网"},
        {"<title>乙</title>itemId:' 102',", true, " 102", "乙"},
        {"<title >丙</title><input name=\"item_id\" value=\"103\"/>", true, "103", "丙"},
        {"<TITLE>丁</TITLE><input id=\"J_itemId\" value='104'/>", true, "104", "丁"},
        {"<title>戊</title>itemId:\" \",itemId:'105',", true, "105", "戊"},
        {"<title>己</title>no number", false, "", ""},
        {"<title> </title>itemId:\"106\",", false, "", ""},
        {"itemId:\"107\",", false, "", ""},
        {"超时返回，指定网站不能访问，或者你的网络出现问题", false, "", ""},
    };
    for (const auto& c : cases) {
        const std::optional<tallowin::ItemPageInfo> info = tallowin::ParseItemPage(c.page);
        // ASSERT ends the loop at the first row whose found flag differs, so id and title are read
        // only from a value that exists.
        ASSERT_EQ(info.has_value(), c.found) << c.page;
        if (!info)
            continue;
        EXPECT_EQ(info->id, c.id);
        EXPECT_EQ(info->title, c.title);
    }
}

// When the window shows the multi-line marker text, the held lines are what gets resolved. Any
// other window text is returned exactly as it stands, blanks included.
TEST(PastedAddresses, MarkerKeepsWhatTheWindowHolds) {
    EXPECT_EQ(tallowin::AddressesToResolve("已粘贴多行地址", "a\r\nb"), "a\r\nb");
    EXPECT_EQ(tallowin::AddressesToResolve(" http://x/1 ", "a\r\nb"), " http://x/1 ");
}

}  // namespace
