#include "listing/list_command.h"

#include <exception>
#include <vector>

#include "listing/item_page.h"
#include "listing/listing_page.h"
#include "web/codepage.h"
#include "web/http.h"
#include "web/text.h"

namespace tallowin {
namespace {

constexpr const char* kThreadNumber = "1";

void Log(ListingHost& host, const std::string& message) {
    host.AppendLog(ListingLogLine(message));
}

std::string CountText(ListingHost& host) {
    return std::to_string(host.RowCount());
}

void LogListDone(ListingHost& host) {
    Log(host, "  宝贝列表完成 【共提取了：  " + CountText(host) + "  个宝贝】");
}

CancelHook CancelOn(ListingStop& stop) {
    return [&stop] { return stop.Requested(); };
}

// A listing page as text; "" when the stop interrupted its request.
std::string FetchListingPage(const std::string& address, const ListingSettings& settings, ListingStop& stop) {
    HttpVisitThreadedOptions options;
    options.timeoutSeconds = settings.requestTimeoutSeconds;
    options.cancel = CancelOn(stop);
    std::string page = DecodePage(HttpVisitThreaded(address, options));
    return stop.Requested() ? std::string() : page;
}

void LogStoppedBeforeCrawl(ListingHost& host) {
    Log(host, "  已停止分析地址，未读取宝贝列表 【共提取了：  " + CountText(host) + "  个宝贝】");
}

void ResolveSingleItems(const AddToListRequest& request, const ListingSettings& settings, ListingHost& host,
                        ListingStop& stop) {
    const std::vector<std::string> lines =
        SplitText(AddressesToResolve(request.addressBoxText, request.pastedAddresses), "\r\n");
    ItemPageRequest pageRequest;
    pageRequest.timeoutSeconds = settings.requestTimeoutSeconds;
    pageRequest.cancel = CancelOn(stop);
    std::size_t done = 0;
    for (const std::string& line : lines) {
        if (stop.Requested())
            break;
        const std::string address = Trim(line);
        const std::optional<ItemPageInfo> item = ResolveItemPage(address, pageRequest);
        if (stop.Requested())
            break;
        ++done;
        if (item) {
            host.AddRow({item->title, "", address, item->id});
        } else {
            Log(host, "  地址不正确，未识别到宝贝！");
        }
    }
    if (done < lines.size()) {
        Log(host, "  已停止添加：处理了 " + std::to_string(done) + " / " + std::to_string(lines.size()) +
                      " 个地址 【共提取了：  " + CountText(host) + "  个宝贝】");
        return;
    }
    LogListDone(host);
}

// Page count of the first page, the range question for a large shop, then the crawl.
void PageCount(const std::string& firstPage, const std::string& failureLine, EntryMode mode,
               const ListingSettings& settings, CrawlState& state, ListingHost& host, ListingStop& stop) {
    const PageCountInfo info = ReadPageCount(firstPage);
    Log(host, "  共搜索到：" + info.itemCount + " 个商品");
    if (info.pages == 0) {
        Log(host, failureLine);
        return;
    }
    Log(host, "  宝贝页码从第 1 页到第  " + info.pageText + "  页下载，总页码数是 " + info.pageText + " 页！");
    state.lastPage = info.pages;
    state.pageCursor = 0;
    if (state.lastPage > kPagesWithoutAsking) {
        auto reply = std::make_shared<PageRangeReply>();
        stop.SetPendingQuestion(reply);
        host.AskPageRange(state.lastPage, reply);
        const std::optional<PageRange> range = reply->Wait();
        stop.SetPendingQuestion(nullptr);
        if (!range || CheckPageRange(range->first, range->last, state.lastPage) != PageRangeCheck::Valid) {
            LogStoppedBeforeCrawl(host);
            return;
        }
        state.lastPage = range->last;
        state.pageCursor = range->first - 1;
    }
    CrawlPages(mode, settings, state, host, stop);
}

// The first listing page decides the page count; an empty answer means the address was wrong.
void CountFromFirstPage(const std::string& firstPageAddress, const std::string& failure, const std::string& noItems,
                        EntryMode mode, const ListingSettings& settings, CrawlState& state, ListingHost& host,
                        ListingStop& stop) {
    const std::string firstPage = FetchListingPage(firstPageAddress, settings, stop);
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

}  // namespace

std::string ListingLogLine(const std::string& message) {
    return NowText() + message + "\r\n";
}

void AnalyseShop(const std::string& address, const ListingSettings& settings, CrawlState& state, ListingHost& host,
                 ListingStop& stop) {
    const std::string failure = "  店铺地址不正确，未识别到宝贝！";
    Log(host, "  正在分析地址……");
    state.shopHost = ShopHostOf(address);
    if (state.shopHost.empty() || state.shopHost == settings.endpoints.TaobaoItemHost ||
        state.shopHost == settings.endpoints.TmallItemHost) {
        Log(host, failure);
        return;
    }
    CountFromFirstPage(ShopFirstPageAddress(state.shopHost), failure, "  该店铺未识别到宝贝！", EntryMode::Shop,
                       settings, state, host, stop);
}

void AnalyseCategory(const std::string& address, const ListingSettings& settings, CrawlState& state, ListingHost& host,
                     ListingStop& stop) {
    const std::string failure = "  分类地址不正确，未识别到宝贝！";
    Log(host, "  正在分析地址……");
    state.shopHost = ShopHostOf(address);
    const CategoryKey category = AnalyseCategoryAddress(address, state.shopHost);
    state.listKind = category.kind;
    state.listKey = category.key;
    if (state.listKey.empty()) {
        Log(host, failure);
        return;
    }
    CountFromFirstPage(ListingPageAddress(EntryMode::List, state, 1), failure, "  该分类未识别到宝贝！",
                       EntryMode::List, settings, state, host, stop);
}

void CrawlPages(EntryMode mode, const ListingSettings& settings, CrawlState& state, ListingHost& host,
                ListingStop& stop) {
    const int firstPage = state.pageCursor + 1;
    while (state.pageCursor < state.lastPage) {
        if (stop.Requested())
            break;
        const int page = state.pageCursor + 1;
        const std::string text = FetchListingPage(ListingPageAddress(mode, state, page), settings, stop);
        if (stop.Requested())
            break;
        state.pageCursor = page;
        Log(host, std::string("  线程：") + kThreadNumber + "  正在读取宝贝列表 第：  " + std::to_string(page) + " /" +
                      std::to_string(state.lastPage) + " 页");
        for (const ItemRow& row : ExtractListingRows(text, settings.endpoints.TaobaoItemHost))
            host.AddRow(row);
        Log(host,
            std::string("  线程：") + kThreadNumber + "  读取成功，成功提取了：  " + CountText(host) + "  个宝贝");
        if (state.pageCursor == state.lastPage)
            LogListDone(host);
    }
    if (state.pageCursor < state.lastPage) {
        const std::string unread =
            "第 " + std::to_string(state.pageCursor + 1) + " 至 " + std::to_string(state.lastPage) + " 页未读";
        const std::string read = state.pageCursor >= firstPage ? "读完第 " + std::to_string(firstPage) + " 至 " +
                                                                     std::to_string(state.pageCursor) + " 页，"
                                                               : std::string();
        Log(host, "  已停止读取宝贝列表：" + read + unread + " 【共提取了：  " + CountText(host) + "  个宝贝】");
    }
}

void AddToList(const AddToListRequest& request, const ListingSettings& settings, CrawlState& state, ListingHost& host,
               ListingStop& stop) {
    try {
        const std::string address = Trim(request.addressBoxText);
        if (address.empty())
            return;
        state.listKey.clear();
        state.listKind = 0;
        switch (request.entryMode) {
            case EntryMode::Shop:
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
