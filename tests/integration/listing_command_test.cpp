/*
 * Tests the command that builds the item list against a local sample market: single item
 * addresses, pasted lines, bare item numbers, whole shops with their page-range question,
 * categories, timeouts and the threaded runner's stop. Each call hands AddToList the box text, the
 * entry mode and the pasted text, along with settings pointing at the market, a crawl state, a
 * recording host and a stop object. The fixture's state_ is shared by all calls within a test, and
 * tests check its shopHost, pageCursor, lastPage and listKind. Expected log lines are built by
 * Added, CrawlLines and Join, and compared with the host's lines once their time stamps are
 * stripped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "listing/list_command.h"
#include "listing/listing_runner.h"
#include "listing_routes.h"
#include "market.h"
#include "settings/endpoints.h"
#include "support.h"
#include "web/text.h"

namespace {

using tallowin::EntryMode;
using tallowin::ItemRow;

// Records what a command reports; answers the page-range question with a fixed range (or never).
class RecordingHost final : public tallowin::ListingHost {
public:
    // Every host callback locks the same mutex and notifies changed_, so the Wait methods can
    // block on a command running on another thread.
    void AppendLog(const std::string& line) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        changed_.notify_all();
    }
    void AddRow(const ItemRow& row) override {
        std::lock_guard lock(mutex_);
        rows_.push_back(row);
        changed_.notify_all();
    }
    // earlierRows lets a test pretend the list already held rows: with 3 earlier rows and 2 added,
    // the count line reads 5.
    int RowCount() const override {
        std::lock_guard lock(mutex_);
        return earlierRows + static_cast<int>(rows_.size());
    }
    // Only rows this host received are searched, so rows counted through earlierRows are never
    // reported as already listed.
    bool Listed(const std::string& itemNumber) const override {
        std::lock_guard lock(mutex_);
        return std::any_of(rows_.begin(), rows_.end(), [&](const ItemRow& row) { return row.id == itemNumber; });
    }
    // The question is answered only when a test set answer. Otherwise the reply is left pending,
    // which the runner test uses to show that a stop releases it. A nonzero askedWith tells
    // waiters the question came.
    void AskPageRange(int lastPage, std::shared_ptr<tallowin::PageRangeReply> reply) override {
        std::lock_guard lock(mutex_);
        askedWith = lastPage;
        if (answer)
            reply->Answer(*answer);
        changed_.notify_all();
    }

    // Messages without their time stamps and line ends.
    std::vector<std::string> Messages() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> messages;
        // Year, month and day are required, and hour, minute and second may each follow only after
        // the one before. Group 4 keeps the two leading spaces of the message, which is why every
        // expected line starts with them, and the line must end in CRLF. A line that does not
        // match is kept with a "malformed: " prefix, so the vector comparison shows it.
        static const std::regex line(R"(^\d{4}年\d{1,2}月\d{1,2}日(\d{1,2}时(\d{1,2}分(\d{1,2}秒)?)?)?(  .*)\r\n$)");
        for (const std::string& text : lines_) {
            std::smatch parts;
            messages.push_back(std::regex_match(text, parts, line) ? parts[4].str() : "malformed: " + text);
        }
        return messages;
    }
    std::vector<ItemRow> Rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    // Both waits give up after 30 seconds and return false, which the tests turn into an ASSERT
    // failure instead of a hang.
    bool WaitForQuestion() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return askedWith != 0; });
    }
    bool WaitForRows(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return rows_.size() >= count; });
    }

    // These fields are set before a run and read through the lock-protected waits; askedWith stays
    // 0 when no question was asked.
    int earlierRows = 0;
    std::optional<tallowin::PageRange> answer;
    int askedWith = 0;

private:
    // Mutable so the const readers Messages, Rows, RowCount and Listed can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<ItemRow> rows_;
};

class ListingCommand : public ::testing::Test {
protected:
    // The market's CA file is put in TALLOWIN_CA_FILE for the fixture's lifetime, and the settings
    // take the market's endpoints, so HTTPS addresses of the market are accepted.
    void SetUp() override {
        ASSERT_TRUE(market_.Start());
        ca_.emplace("TALLOWIN_CA_FILE", market_.CaFile());
        settings_.endpoints = market_.Endpoints();
    }

    std::string Http(const std::string& path) const { return market_.BaseUrl() + path; }
    std::string Https(const std::string& path) const { return market_.HttpsBaseUrl() + path; }
    std::string ItemAddress(long long id) const { return Http("/item.htm?id=" + std::to_string(id)); }

    // Every Run goes through the fixture's single host_, state_ and stop_, so rows and log lines
    // pile up across calls in one test.
    void Run(EntryMode mode, const std::string& box, const std::string& pasted = "") {
        tallowin::AddToList({box, mode, pasted}, settings_, state_, host_, stop_);
    }

    market::SampleMarket market_;
    std::optional<testing_support::ScopedEnv> ca_;
    tallowin::ListingSettings settings_;
    tallowin::CrawlState state_;
    tallowin::ListingStop stop_;
    RecordingHost host_;
};

using ShopListing = ListingCommand;

// What a command's count lines say it added to the list, and how many of those the list held already.
std::string Added(int rows, int listed = 0) {
    // Added(15, 15) gives "（本次加入列表 15 个，其中 15 个列表中原来已有）", while a listed count of 0 leaves out the
    // clause after the comma.
    return "（本次加入列表 " + std::to_string(rows) + " 个" +
           (listed > 0 ? "，其中 " + std::to_string(listed) + " 个列表中原来已有" : std::string()) + "）";
}

// Each page gives a reading line and a success line carrying the running total. For CrawlLines(5,
// 7, 2) the pages read "5 /7" to "7 /7" with totals 2, 4 and 6, and the last line says 6. The
// denominator is last, not the shop's page count. earlier raises only the totals, never the Added
// part.
std::vector<std::string> CrawlLines(int first, int last, int itemsPerPage, int earlier = 0) {
    std::vector<std::string> lines;
    for (int page = first; page <= last; ++page) {
        lines.push_back("  线程：1  正在读取宝贝列表 第：  " + std::to_string(page) + " /" + std::to_string(last) +
                        " 页");
        lines.push_back("  线程：1  读取成功，成功提取了：  " +
                        std::to_string(earlier + (page - first + 1) * itemsPerPage) + "  个宝贝" +
                        Added((page - first + 1) * itemsPerPage));
    }
    lines.push_back("  宝贝列表完成 【共提取了：  " + std::to_string(earlier + (last - first + 1) * itemsPerPage) +
                    "  个宝贝】" + Added((last - first + 1) * itemsPerPage));
    return lines;
}

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// An id of 0 marks an address that must be refused with one line naming the trimmed address,
// followed by a zero count. Other cases must give one row with no price whose address is the
// trimmed input as typed, so the case without a scheme keeps none. The short link resolves to the
// Tmall item.
TEST_F(ListingCommand, SingleItemsOfEveryPageKind) {
    const struct {
        std::string address;
        long long id;  // 0: not recognised
    } cases[] = {
        {ItemAddress(market::kTaobaoItemId), market::kTaobaoItemId},
        {ItemAddress(market::kQuotedItemId), market::kQuotedItemId},
        {ItemAddress(market::kTmallItemId), market::kTmallItemId},
        {ItemAddress(market::kTmallOldItemId), market::kTmallOldItemId},
        {Http(market::kShortLinkPath), market::kTmallItemId},
        {"  " + market_.HostPort() + "/item.htm?id=" + std::to_string(market::kTaobaoItemId), market::kTaobaoItemId},
        {ItemAddress(market::kUntitledItemId), 0},
        {Http("/item.htm?id=none"), 0},
        {"请粘贴宝贝地址，双击可粘贴多个宝贝地址！", 0},
        {"not an address at all", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // A fresh host per case keeps each case's messages apart, though state_ is still shared.
        RecordingHost host;
        tallowin::AddToList({c.address, EntryMode::Single, ""}, settings_, state_, host, stop_);
        if (c.id == 0) {
            EXPECT_TRUE(host.Rows().empty());
            EXPECT_EQ(host.Messages(),
                      (std::vector<std::string>{"  地址不正确，未识别到宝贝！（" + tallowin::Trim(c.address) + "）",
                                                "  宝贝列表完成 【共提取了：  0  个宝贝】" + Added(0)}));
            continue;
        }
        ASSERT_EQ(host.Rows().size(), 1u);
        const ItemRow row = host.Rows()[0];
        EXPECT_EQ(row.id, std::to_string(c.id));
        EXPECT_EQ(row.price, "");
        EXPECT_EQ(row.address, tallowin::Trim(c.address));
        EXPECT_NE(row.title.find("样品小店"), std::string::npos);
        EXPECT_TRUE(row.title.ends_with("-淘宝网") || row.title.ends_with("-tmall.com天猫")) << row.title;
        EXPECT_EQ(host.Messages(), std::vector<std::string>{"  宝贝列表完成 【共提取了：  1  个宝贝】" + Added(1)});
    }
}

// The box holds the multi-line placeholder, so addresses come from the pasted text. Its blank and
// whitespace-only lines are skipped without a refusal. With 3 earlier rows the first press reports
// 3 + 2 = 5, and the second reports 7 with both items already listed. Repeats are appended again,
// not dropped: rows[2] repeats rows[0].
TEST_F(ListingCommand, PastedAddressesResolveInOrderAndAgainOnTheNextPress) {
    // Blank lines, one of blanks and a tab among them, are no addresses to refuse.
    const std::string pasted =
        ItemAddress(market::kTaobaoItemId) + "\r\n\r\n \t\r\n" + ItemAddress(market::kTmallItemId) + "\r\n";
    host_.earlierRows = 3;
    Run(EntryMode::Single, "已粘贴多行地址", pasted);
    Run(EntryMode::Single, "已粘贴多行地址", pasted);
    const std::vector<ItemRow> rows = host_.Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, std::to_string(market::kTaobaoItemId));
    EXPECT_EQ(rows[1].id, std::to_string(market::kTmallItemId));
    EXPECT_EQ(rows[2].id, rows[0].id);
    EXPECT_EQ(host_.Messages(), (std::vector<std::string>{"  宝贝列表完成 【共提取了：  5  个宝贝】" + Added(2),
                                                          "  宝贝列表完成 【共提取了：  7  个宝贝】" + Added(2, 2)}));
}

// A box of blanks, including a full-width space, or an empty box, produces no log line at all, not
// even the analysing line.
TEST_F(ListingCommand, BlankBoxDoesNothing) {
    Run(EntryMode::Shop, "  　 ");
    Run(EntryMode::Single, "");
    EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(ListingCommand, TimedOutItemPageFailsWithoutSecondTry) {
    // Two seconds leave a loaded machine (the sanitized runs) time for the pages that answer; the market holds the
    // timed-out ones until it stops.
    settings_.requestTimeoutSeconds = 2;
    // The market holds the faulted page far longer than the client waits. The timed-out item is
    // then refused with the same line as an unrecognised address, and the second address, split
    // from the box's own CRLF, is still added.
    market_.State().timeoutSeconds = 60;
    market_.State().SetFault("item-" + std::to_string(market::kTaobaoItemId), market::Fault::Timeout);
    Run(EntryMode::Single, ItemAddress(market::kTaobaoItemId) + "\r\n" + ItemAddress(market::kTmallItemId));
    ASSERT_EQ(host_.Rows().size(), 1u);
    EXPECT_EQ(host_.Rows()[0].id, std::to_string(market::kTmallItemId));
    EXPECT_EQ(host_.Messages(),
              (std::vector<std::string>{"  地址不正确，未识别到宝贝！（" + ItemAddress(market::kTaobaoItemId) + "）",
                                        "  宝贝列表完成 【共提取了：  1  个宝贝】" + Added(1)}));
}

TEST_F(ListingCommand, BareItemNumbersBecomeRowsAndRefusalsAreNamedInOneLine) {
    const std::string taobao = std::to_string(market::kTaobaoItemId);
    const std::string tmall = std::to_string(market::kTmallItemId);
    const std::string untitled = std::to_string(market::kUntitledItemId);
    // What the failed items' "复制宝贝ID" puts on the clipboard: numbers with lone line breaks between them.
    Run(EntryMode::Single, "已粘贴多行地址", taobao + "\n " + tmall + " \r\n" + untitled + "\n" + Http("/none"));
    const std::vector<ItemRow> rows = host_.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, taobao);
    EXPECT_EQ(rows[0].address, "http://" + market_.HostPort() + "/item.htm?id=" + taobao);
    EXPECT_NE(rows[0].title.find("样品小店"), std::string::npos);
    EXPECT_EQ(rows[1].id, tmall);
    EXPECT_EQ(host_.Messages(),
              (std::vector<std::string>{"  2 个地址不正确，未识别到宝贝！（" + untitled + "、" + Http("/none") + "）",
                                        "  宝贝列表完成 【共提取了：  2  个宝贝】" + Added(2)}));

    // Many refusals name the first twenty and say how many there were.
    RecordingHost many;
    std::string pasted;
    // 25 refused addresses are named only up to the twentieth, /bad19, followed by " 等）", and the
    // prefix still counts all 25.
    for (int i = 0; i < 25; ++i)
        pasted += (i == 0 ? "" : "\r\n") + Http("/bad" + std::to_string(i));
    tallowin::AddToList({"已粘贴多行地址", EntryMode::Single, pasted}, settings_, state_, many, stop_);
    const std::vector<std::string> messages = many.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(
        messages[0].starts_with("  25 个地址不正确，未识别到宝贝！（" + Http("/bad0") + "、" + Http("/bad1") + "、"))
        << messages[0];
    EXPECT_TRUE(messages[0].ends_with("、" + Http("/bad19") + " 等）")) << messages[0];
    EXPECT_EQ(messages[0].find("/bad20"), std::string::npos);
}

TEST_F(ShopListing, WholeShopEndToEnd) {
    // The market shop has 3 pages of 5 items. Its rows carry http item addresses even though the
    // shop was read over https, and state_ records the shop host and page 3 as both cursor and
    // last page.
    Run(EntryMode::Shop, Https("/index.htm"));
    const std::vector<std::string> expected =
        Join({"  正在分析地址……", "  共搜索到：15 个商品", "  宝贝页码从第 1 页到第  3  页下载，总页码数是 3 页！"},
             CrawlLines(1, 3, 5));
    EXPECT_EQ(host_.Messages(), expected);
    const std::vector<ItemRow> rows = host_.Rows();
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0].id, std::to_string(market::ShopItemId(1, 0)));
    EXPECT_EQ(rows[14].id, std::to_string(market::ShopItemId(3, 4)));
    EXPECT_EQ(rows[6].address, "http://" + market_.HostPort() + "/item.htm?id=" + rows[6].id);
    EXPECT_FALSE(rows[6].price.empty());
    EXPECT_NE(rows[6].title.find("样品小店"), std::string::npos);
    EXPECT_EQ(state_.shopHost, market_.HttpsHostPort());
    EXPECT_EQ(state_.pageCursor, 3);
    EXPECT_EQ(state_.lastPage, 3);

    // Pressing again appends every item again, and the count says they were in the list already.
    Run(EntryMode::Shop, Https("/index.htm"));
    EXPECT_EQ(host_.Rows().size(), 30u);
    EXPECT_EQ(host_.Messages().back(), "  宝贝列表完成 【共提取了：  30  个宝贝】" + Added(15, 15));
}

TEST_F(ShopListing, PageCountBoundaryAsksForARangeAbove35Pages) {
    // 1 and 35 pages are crawled from page 1 without a question. At 36 the host is asked with 36
    // and its answer of 34 to 36 is used. The header line still names pages 1 to the full count
    // even when only a range is read.
    for (const int pages : {1, 35, 36}) {
        SCOPED_TRACE(pages);
        market::SetListingShop(market_.State(), {pages, 1, false, 0, 0});
        RecordingHost host;
        host.answer = tallowin::PageRange{34, 36};
        tallowin::AddToList({Https("/"), EntryMode::Shop, ""}, settings_, state_, host, stop_);
        const std::string count = std::to_string(pages);
        EXPECT_EQ(host.askedWith, pages > 35 ? pages : 0);
        const int first = pages > 35 ? 34 : 1;
        EXPECT_EQ(host.Messages(),
                  Join({"  正在分析地址……", "  共搜索到：" + count + " 个商品",
                        "  宝贝页码从第 1 页到第  " + count + "  页下载，总页码数是 " + count + " 页！"},
                       CrawlLines(first, pages, 1)));
    }
}

TEST_F(ShopListing, ChosenRangeOfA40PageShop) {
    // From 40 pages of 2 items only pages 5 to 7 are read, giving 6 rows. Both lastPage and
    // pageCursor become 7, the range's end, not 40.
    market::SetListingShop(market_.State(), {40, 2, false, 0, 0});
    host_.answer = tallowin::PageRange{5, 7};
    Run(EntryMode::Shop, Https("/shop/index.htm"));
    EXPECT_EQ(host_.askedWith, 40);
    EXPECT_EQ(host_.Messages(), Join({"  正在分析地址……", "  共搜索到：80 个商品",
                                      "  宝贝页码从第 1 页到第  40  页下载，总页码数是 40 页！"},
                                     CrawlLines(5, 7, 2)));
    ASSERT_EQ(host_.Rows().size(), 6u);
    EXPECT_EQ(host_.Rows()[0].id, std::to_string(market::ShopItemId(5, 0)));
    EXPECT_EQ(state_.lastPage, 7);
    EXPECT_EQ(state_.pageCursor, 7);
}

TEST_F(ShopListing, WrongShopAddresses) {
    // An item address, the shop placeholder, the bare base address and the multi-line placeholder
    // are each refused just after the analysing line, adding no rows.
    for (const std::string& address : {ItemAddress(market::kTaobaoItemId), std::string("请粘贴店铺地址"),
                                       market_.HttpsBaseUrl(), std::string("已粘贴多行地址")}) {
        SCOPED_TRACE(address);
        RecordingHost host;
        tallowin::AddToList({address, EntryMode::Shop, ""}, settings_, state_, host, stop_);
        EXPECT_EQ(host.Messages(), (std::vector<std::string>{"  正在分析地址……", "  店铺地址不正确，未识别到宝贝！"}));
        EXPECT_TRUE(host.Rows().empty());
    }
}

TEST_F(ShopListing, TimedOutPages) {
    // Two seconds leave a loaded machine (the sanitized runs) time for the pages that answer; the market holds the
    // timed-out ones until it stops.
    settings_.requestTimeoutSeconds = 2;
    market_.State().timeoutSeconds = 60;
    // When page 1 times out the item count is left blank and the shop yields nothing. When page 2
    // times out, page 2 still logs a success line whose total stays at 5, and page 3 brings it to
    // 10: three head lines, two per page and the final line make the 10 messages.
    market_.State().SetFault("shop-page-1", market::Fault::Timeout);
    Run(EntryMode::Shop, Https("/index.htm"));
    EXPECT_EQ(host_.Messages(),
              (std::vector<std::string>{"  正在分析地址……", "  共搜索到： 个商品", "  该店铺未识别到宝贝！"}));

    // A listing page that times out yields no rows; the crawl goes on with the next page.
    market_.State().ClearFaults();
    market_.State().SetFault("shop-page-2", market::Fault::Timeout);
    RecordingHost host;
    tallowin::AddToList({Https("/index.htm"), EntryMode::Shop, ""}, settings_, state_, host, stop_);
    const std::vector<std::string> messages = host.Messages();
    ASSERT_EQ(messages.size(), 10u);
    EXPECT_EQ(messages[5], "  线程：1  正在读取宝贝列表 第：  2 /3 页");
    EXPECT_EQ(messages[6], "  线程：1  读取成功，成功提取了：  5  个宝贝" + Added(5));
    EXPECT_EQ(messages[9], "  宝贝列表完成 【共提取了：  10  个宝贝】" + Added(10));
}

TEST_F(ShopListing, OlderMarkupFewerPricesAndMegabytePages) {
    // This shop gives two prices for its first page's three items, which pair by position. The
    // second shop has 2 pages of 4 items on pages of several megabytes, and row 7 being page 2's
    // fourth item shows each large page was read to its end.
    market::SetListingShop(market_.State(), {2, 3, true, 1, 0});
    Run(EntryMode::Shop, Https("/index.htm"));
    std::vector<ItemRow> rows = host_.Rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_FALSE(rows[0].price.empty());
    EXPECT_FALSE(rows[1].price.empty());
    // Prices pair by position: the page's two prices go to its first two items, the third gets none.
    EXPECT_EQ(rows[2].price, "");

    RecordingHost big;
    market::SetListingShop(market_.State(), {2, 4, false, 0, 3'000'000});
    tallowin::AddToList({Https("/index.htm"), EntryMode::Shop, ""}, settings_, state_, big, stop_);
    rows = big.Rows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[7].id, std::to_string(market::ShopItemId(2, 3)));
}

TEST_F(ShopListing, Categories) {
    // kind is the listKind that state_ must hold after each case. The refused scid address still
    // leaves 1, an unknown catId leaves 2 with a zero count, and the placeholder resets it to 0.
    // rowsWithoutPrice counts rows whose price came back empty, one of them in the category-303-2
    // case.
    const struct {
        std::string address;
        int kind;
        std::vector<std::string> messages;
        std::size_t rows;
        std::size_t rowsWithoutPrice;
    } cases[] = {
        {Https("/search.htm?spm=a1z10.1&scid=101&from=nav"), 1,
         Join({"  正在分析地址……", "  共搜索到：8 个商品", "  宝贝页码从第 1 页到第  2  页下载，总页码数是 2 页！"},
              CrawlLines(1, 2, 4)),
         8, 0},
        {Https("/search.htm?spm=a1z10.1&catId=202&from=nav"), 2,
         Join({"  正在分析地址……", "  共搜索到：3 个商品", "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"},
              CrawlLines(1, 1, 3)),
         3, 0},
        {Https("/category-303-2.htm"), 2,
         Join({"  正在分析地址……", "  共搜索到：4 个商品", "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"},
              CrawlLines(1, 1, 4)),
         4, 1},
        {Https("/category-404.htm?scid=404#bd"), 3,
         Join({"  正在分析地址……", "  共搜索到：2 个商品", "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"},
              CrawlLines(1, 1, 2)),
         2, 0},
        {Https("/p/search.htm?searcy_type=item&s=0"), 3,
         Join({"  正在分析地址……", "  共搜索到：15 个商品", "  宝贝页码从第 1 页到第  3  页下载，总页码数是 3 页！"},
              CrawlLines(1, 3, 5)),
         15, 0},
        {Https("/search.htm?scid=101"), 1, {"  正在分析地址……", "  分类地址不正确，未识别到宝贝！"}, 0, 0},
        {Https("/search.htm?a=1&catId=999&b=2"),
         2,
         {"  正在分析地址……", "  共搜索到：0 个商品", "  该分类未识别到宝贝！"},
         0,
         0},
        {"请粘贴列表地址", 0, {"  正在分析地址……", "  分类地址不正确，未识别到宝贝！"}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        RecordingHost host;
        tallowin::AddToList({c.address, EntryMode::List, ""}, settings_, state_, host, stop_);
        EXPECT_EQ(host.Messages(), c.messages);
        const std::vector<ItemRow> rows = host.Rows();
        EXPECT_EQ(rows.size(), c.rows);
        EXPECT_EQ(static_cast<std::size_t>(
                      std::count_if(rows.begin(), rows.end(), [](const ItemRow& row) { return row.price.empty(); })),
                  c.rowsWithoutPrice);
        EXPECT_EQ(state_.listKind, c.kind);
    }
}

TEST_F(ShopListing, RunnerKeepsStateAndStopsHonestly) {
    // A range question nobody answers is released by the stop.
    market::SetListingShop(market_.State(), {40, 1, false, 0, 0});
    // The 40-page shop makes the runner ask for a range that this host never answers. While the
    // runner waits, a second Start is refused. RequestStop releases the question, the last line
    // says nothing was read, and the runner's own state keeps lastPage 40.
    tallowin::ListingRunner runner;
    RecordingHost waiting;
    ASSERT_TRUE(runner.Start({Https("/index.htm"), EntryMode::Shop, ""}, settings_, waiting));
    ASSERT_TRUE(waiting.WaitForQuestion());
    EXPECT_EQ(waiting.askedWith, 40);
    EXPECT_FALSE(runner.Start({Https("/index.htm"), EntryMode::Shop, ""}, settings_, waiting));
    runner.RequestStop();
    runner.Join();
    EXPECT_FALSE(runner.Running());
    EXPECT_EQ(waiting.Messages().back(), "  已停止分析地址，未读取宝贝列表 【共提取了：  0  个宝贝】" + Added(0));
    EXPECT_EQ(runner.State().lastPage, 40);

    // A stop during the crawl says which pages were read.
    market::SetListingShop(market_.State(), {30, 1, false, 0, 0});
    // With 100 ms a page and one item per page, stopping after at least two rows lands mid-crawl.
    // The finish callback still runs. The rows read equal the pages read, so with 2 rows the line
    // says pages 1 to 2 were read and 3 to 30 were not, and pageCursor is 2.
    market_.State().latencyMs = 100;
    RecordingHost crawling;
    bool finished = false;
    ASSERT_TRUE(
        runner.Start({Https("/index.htm"), EntryMode::Shop, ""}, settings_, crawling, [&] { finished = true; }));
    ASSERT_TRUE(crawling.WaitForRows(2));
    runner.RequestStop();
    runner.Join();
    EXPECT_TRUE(finished);
    const std::string last = crawling.Messages().back();
    const std::size_t read = crawling.Rows().size();
    EXPECT_EQ(last, "  已停止读取宝贝列表：读完第 1 至 " + std::to_string(read) + " 页，第 " +
                        std::to_string(read + 1) + " 至 30 页未读 【共提取了：  " + std::to_string(read) +
                        "  个宝贝】" + Added(static_cast<int>(read)));
    EXPECT_EQ(runner.State().pageCursor, static_cast<int>(read));
    EXPECT_EQ(runner.State().shopHost, market_.HttpsHostPort());
}

}  // namespace
