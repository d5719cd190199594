/*
 * Carries out one add-to-list command, ignoring a blank box and otherwise dispatching by the entry
 * mode. Single mode resolves each address line through its item page. Shop and category modes
 * derive a host or key and read the page count from the first listing page. For many pages they
 * ask the user for a range, then crawl the pages and add the rows each one lists. Every row and
 * log line passes through a Tally around the caller's host, so the logged totals show what this
 * command added and how many of those were listed already; the ListingStop is checked around the
 * requests, and each stage ends with a log line saying how far it got.
 */
#include "listing/list_command.h"

#include <exception>
#include <set>
#include <vector>

#include "listing/item_page.h"
#include "listing/listing_page.h"
#include "web/codepage.h"
#include "web/http.h"
#include "web/text.h"

namespace tallowin {
namespace {

// Printed as the thread number in every crawl log line.
constexpr const char* kThreadNumber = "1";

// The host of one command, counting the rows the command adds and how many of them the list held already: the
// counts in the log are of the whole list.
class Tally final : public ListingHost {
public:
    explicit Tally(ListingHost& host) : host_(host) {}

    void AppendLog(const std::string& line) override { host_.AppendLog(line); }
    // Every row counts as added, and as already listed when its id was in the list at the start or
    // was already added by this command. Rows with an empty id never count as listed. E.g. ids 5,
    // 5, 7 with 7 listed before: added_ 3, listed_ 2.
    void AddRow(const ItemRow& row) override {
        ++added_;
        if (!row.id.empty() && (host_.Listed(row.id) || !addedIds_.insert(row.id).second))
            ++listed_;
        host_.AddRow(row);
    }
    // Forwarded as is: per the host's contract the count already includes the rows this command
    // added.
    int RowCount() const override { return host_.RowCount(); }
    bool Listed(const std::string& itemNumber) const override { return host_.Listed(itemNumber); }
    void AskPageRange(int lastPage, std::shared_ptr<PageRangeReply> reply) override {
        host_.AskPageRange(lastPage, std::move(reply));
    }

    // The whole list's count, then what this command added to it.
    std::string CountText() const { return std::to_string(RowCount()) + "  个宝贝"; }
    // The clause about rows listed before appears only when listed_ is not zero; added_ 3, listed_
    // 0 gives just "（本次加入列表 3 个）".
    std::string AddedText() const {
        std::string text = "（本次加入列表 " + std::to_string(added_) + " 个";
        if (listed_ > 0)
            text += "，其中 " + std::to_string(listed_) + " 个列表中原来已有";
        return text + "）";
    }

private:
    ListingHost& host_;
    int added_ = 0;
    int listed_ = 0;
    // Ids this command added that the host did not list at the start, kept to catch repeats within
    // the command.
    std::set<std::string> addedIds_;
};

void Log(ListingHost& host, const std::string& message) {
    host.AppendLog(ListingLogLine(message));
}

// "【共提取了：  N  个宝贝】" with what the command added after it.
std::string TotalText(const Tally& host) {
    return "【共提取了：  " + host.CountText() + "】" + host.AddedText();
}

void LogListDone(Tally& host) {
    Log(host, "  宝贝列表完成 " + TotalText(host));
}

// The hook holds the stop by reference, so it must not outlive the ListingStop; here it only lives
// in one command's request options.
CancelHook CancelOn(ListingStop& stop) {
    return [&stop] { return stop.Requested(); };
}

// A listing page as text; "" when the stop interrupted its request.
std::string FetchListingPage(const std::string& address, const ListingSettings& settings, ListingStop& stop) {
    HttpVisitThreadedOptions options;
    options.timeoutSeconds = settings.requestTimeoutSeconds;
    options.cancel = CancelOn(stop);
    std::string page = DecodePage(HttpVisitThreaded(address, options));
    // A page fetched while a stop arrived is dropped. Callers can then read an empty result with a
    // stop as stopped, and an empty result without one as a failed or empty answer.
    return stop.Requested() ? std::string() : page;
}

void LogStoppedBeforeCrawl(Tally& host) {
    Log(host, "  已停止分析地址，未读取宝贝列表 " + TotalText(host));
}

// The pasted text's lines: "\r\n" parts, and within them any lone line break (a list copied from another
// program, or pasted into the one-line box).
std::vector<std::string> AddressLines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& part : SplitText(text, "\r\n")) {
        std::size_t start = 0;
        // `at` runs one past the end so the text after the last break becomes a line too. '\r' and
        // '\n' each end a line, so part "a\nb" gives "a" and "b", and a "\n\r" pair gives an empty
        // line that the caller drops as blank.
        for (std::size_t at = 0; at <= part.size(); ++at) {
            if (at == part.size() || part[at] == '\n' || part[at] == '\r') {
                lines.push_back(part.substr(start, at - start));
                start = at + 1;
            }
        }
    }
    return lines;
}

// One line for every refused address of a command, naming them: a list of many refusals is one line, not many.
void LogRefused(ListingHost& host, const std::vector<std::string>& refused) {
    // At most 20 addresses are named, and " 等" marks a longer list: 25 refusals log the count 25
    // and name the first 20.
    constexpr std::size_t kNamed = 20;
    if (refused.empty())
        return;
    // A single refusal uses its own wording, without a count.
    if (refused.size() == 1) {
        Log(host, "  地址不正确，未识别到宝贝！（" + refused.front() + "）");
        return;
    }
    std::string names;
    for (std::size_t i = 0; i < refused.size() && i < kNamed; ++i)
        names += (i == 0 ? "" : "、") + refused[i];
    if (refused.size() > kNamed)
        names += " 等";
    Log(host, "  " + std::to_string(refused.size()) + " 个地址不正确，未识别到宝贝！（" + names + "）");
}

void ResolveSingleItems(const AddToListRequest& request, const ListingSettings& settings, Tally& host,
                        ListingStop& stop) {
    // A blank line (the line break after the last address, most often) names nothing to refuse.
    std::vector<std::string> lines;
    for (const std::string& line : AddressLines(AddressesToResolve(request.addressBoxText, request.pastedAddresses))) {
        std::string address = Trim(line);
        // A line is kept only when something other than space, tab, vertical tab or form feed
        // remains after trimming, so a blank line is neither requested nor refused.
        if (address.find_first_not_of(" \t\v\f") != std::string::npos)
            lines.push_back(std::move(address));
    }
    ItemPageRequest pageRequest;
    pageRequest.timeoutSeconds = settings.requestTimeoutSeconds;
    pageRequest.cancel = CancelOn(stop);
    // Counts the addresses whose request finished without a stop; compared with lines.size() at
    // the end to tell a stopped run from a complete one.
    std::size_t done = 0;
    std::vector<std::string> refused;
    for (const std::string& address : lines) {
        if (stop.Requested())
            break;
        // A bare number (as the failed items' "复制宝贝ID" copies it) stands for its item page.
        const std::string numbered = BareItemNumberAddress(address, settings.endpoints.TaobaoItemHost);
        // The row keeps the address actually requested, so a bare number is stored as its full
        // item address, while a refusal names the line as typed.
        const std::string& requested = numbered.empty() ? address : numbered;
        const std::optional<ItemPageInfo> item = ResolveItemPage(requested, pageRequest);
        // A stop during the request drops that address's result: it is neither added nor refused,
        // and done stays where it was.
        if (stop.Requested())
            break;
        ++done;
        if (item) {
            host.AddRow({item->title, "", requested, item->id});
        } else {
            refused.push_back(address);
        }
    }
    // Refusals are logged even after a stop, ahead of the stop line.
    LogRefused(host, refused);
    // E.g. 5 lines and a stop during the third request: done is 2 and the log reads "处理了 2 / 5".
    if (done < lines.size()) {
        Log(host, "  已停止添加：处理了 " + std::to_string(done) + " / " + std::to_string(lines.size()) + " 个地址 " +
                      TotalText(host));
        return;
    }
    LogListDone(host);
}

// Reads pages state.pageCursor + 1 to state.lastPage.
void CrawlPages(EntryMode mode, const ListingSettings& settings, CrawlState& state, Tally& host, ListingStop& stop);

// Page count of the first page, the range question for a large shop, then the crawl.
void PageCount(const std::string& firstPage, const std::string& failureLine, EntryMode mode,
               const ListingSettings& settings, CrawlState& state, Tally& host, ListingStop& stop) {
    const PageCountInfo info = ReadPageCount(firstPage);
    Log(host, "  共搜索到：" + info.itemCount + " 个商品");
    // A page count of 0 (no page information, or a value below one) ends the command with the
    // mode's no-items line.
    if (info.pages == 0) {
        Log(host, failureLine);
        return;
    }
    Log(host, "  宝贝页码从第 1 页到第  " + info.pageText + "  页下载，总页码数是 " + info.pageText + " 页！");
    state.lastPage = info.pages;
    state.pageCursor = 0;
    // Only a count above kPagesWithoutAsking leads to the question; otherwise every page is
    // crawled from page 1.
    if (state.lastPage > kPagesWithoutAsking) {
        auto reply = std::make_shared<PageRangeReply>();
        // The reply is registered with the stop before the question is shown, so a stop can
        // withdraw it while this thread waits.
        stop.SetPendingQuestion(reply);
        host.AskPageRange(state.lastPage, reply);
        // This thread waits here for the user's answer or the withdrawal; no answer means nothing
        // is crawled.
        const std::optional<PageRange> range = reply->Wait();
        // Cleared before the range is used, so the stop no longer holds this reply.
        stop.SetPendingQuestion(nullptr);
        // The range is checked against the full page count; an invalid one ends the command the
        // same way a withdrawn question does.
        if (!range || CheckPageRange(range->first, range->last, state.lastPage) != PageRangeCheck::Valid) {
            LogStoppedBeforeCrawl(host);
            return;
        }
        state.lastPage = range->last;
        // pageCursor is the last page read, so a start at range->first sets it one lower: range
        // 3..7 of 40 pages gives pageCursor 2 and lastPage 7, and pages 3 to 7 are read.
        state.pageCursor = range->first - 1;
    }
    CrawlPages(mode, settings, state, host, stop);
}

// The first listing page decides the page count; an empty answer means the address was wrong.
void CountFromFirstPage(const std::string& firstPageAddress, const std::string& failure, const std::string& noItems,
                        EntryMode mode, const ListingSettings& settings, CrawlState& state, Tally& host,
                        ListingStop& stop) {
    const std::string firstPage = FetchListingPage(firstPageAddress, settings, stop);
    // The stop is tested before the empty page because FetchListingPage also returns "" on a stop,
    // which would otherwise be logged as a wrong address.
    if (stop.Requested()) {
        LogStoppedBeforeCrawl(host);
        return;
    }
    if (firstPage.empty()) {
        Log(host, failure);
        return;
    }
    PageCount(firstPage, noItems, mode, settings, state, host, stop);
}

void AnalyseShop(const std::string& address, const ListingSettings& settings, CrawlState& state, Tally& host,
                 ListingStop& stop) {
    const std::string failure = "  店铺地址不正确，未识别到宝贝！";
    Log(host, "  正在分析地址……");
    state.shopHost = ShopHostOf(address);
    // An empty host, or one equal to either item-page host, names no shop and is refused before
    // any request.
    if (state.shopHost.empty() || state.shopHost == settings.endpoints.TaobaoItemHost ||
        state.shopHost == settings.endpoints.TmallItemHost) {
        Log(host, failure);
        return;
    }
    CountFromFirstPage(ShopFirstPageAddress(state.shopHost), failure, "  该店铺未识别到宝贝！", EntryMode::Shop,
                       settings, state, host, stop);
}

void AnalyseCategory(const std::string& address, const ListingSettings& settings, CrawlState& state, Tally& host,
                     ListingStop& stop) {
    const std::string failure = "  分类地址不正确，未识别到宝贝！";
    Log(host, "  正在分析地址……");
    // The host, kind and key go into state, which ListingPageAddress receives for the first page
    // and for every page of the crawl.
    state.shopHost = ShopHostOf(address);
    const CategoryKey category = AnalyseCategoryAddress(address, state.shopHost);
    state.listKind = category.kind;
    state.listKey = category.key;
    // Only an empty key is refused; the kind is stored whatever it is.
    if (state.listKey.empty()) {
        Log(host, failure);
        return;
    }
    CountFromFirstPage(ListingPageAddress(EntryMode::List, state, 1), failure, "  该分类未识别到宝贝！",
                       EntryMode::List, settings, state, host, stop);
}

void CrawlPages(EntryMode mode, const ListingSettings& settings, CrawlState& state, Tally& host, ListingStop& stop) {
    // Remembers where this crawl began, so the stop line can say which pages were read.
    const int firstPage = state.pageCursor + 1;
    while (state.pageCursor < state.lastPage) {
        if (stop.Requested())
            break;
        const int page = state.pageCursor + 1;
        const std::string text = FetchListingPage(ListingPageAddress(mode, state, page), settings, stop);
        // A stop during the request leaves pageCursor on the previous page, so this page is
        // reported as unread.
        if (stop.Requested())
            break;
        // The cursor moves on once the page text is in hand, even when the page lists no rows.
        state.pageCursor = page;
        Log(host, std::string("  线程：") + kThreadNumber + "  正在读取宝贝列表 第：  " + std::to_string(page) + " /" +
                      std::to_string(state.lastPage) + " 页");
        for (const ItemRow& row : ExtractListingRows(text, settings.endpoints.TaobaoItemHost))
            host.AddRow(row);
        Log(host, std::string("  线程：") + kThreadNumber + "  读取成功，成功提取了：  " + host.CountText() +
                      host.AddedText());
        // The done line is logged here, right after the last page, so a completed crawl never
        // reaches the stop line below.
        if (state.pageCursor == state.lastPage)
            LogListDone(host);
    }
    // E.g. a crawl of pages 3 to 7 stopped after page 4 logs pages 3 to 4 as read and 5 to 7 as
    // unread; stopped before any page, it logs only the unread part.
    if (state.pageCursor < state.lastPage) {
        const std::string unread =
            "第 " + std::to_string(state.pageCursor + 1) + " 至 " + std::to_string(state.lastPage) + " 页未读";
        const std::string read = state.pageCursor >= firstPage ? "读完第 " + std::to_string(firstPage) + " 至 " +
                                                                     std::to_string(state.pageCursor) + " 页，"
                                                               : std::string();
        Log(host, "  已停止读取宝贝列表：" + read + unread + " " + TotalText(host));
    }
}

}  // namespace

std::string ListingLogLine(const std::string& message) {
    return NowText() + message + "\r\n";
}

void AddToList(const AddToListRequest& request, const ListingSettings& settings, CrawlState& state,
               ListingHost& listHost, ListingStop& stop) {
    // One Tally per command, so the added and listed counts start at zero each time.
    Tally host(listHost);
    try {
        const std::string address = Trim(request.addressBoxText);
        // A box holding only blanks does nothing and logs nothing.
        if (address.empty())
            return;
        // The previous command's category key and kind are cleared before any mode runs, so a shop
        // or single-item command leaves none in state.
        state.listKey.clear();
        state.listKind = 0;
        switch (request.entryMode) {
            case EntryMode::Shop:
                // Shop and category analysis get the untrimmed box text; only the emptiness test
                // uses the trimmed copy.
                AnalyseShop(request.addressBoxText, settings, state, host, stop);
                return;
            case EntryMode::List:
                AnalyseCategory(request.addressBoxText, settings, state, host, stop);
                return;
            case EntryMode::Single:
                ResolveSingleItems(request, settings, host, stop);
                return;
        }
    } catch (const std::exception& error) {
        Log(host, std::string("  宝贝列表出错：") + error.what());
    }
}

}  // namespace tallowin
