#include "collector/collector_worker.h"

#include <chrono>
#include <string>

#include "collector/block_pages.h"
#include "collector/category_schema.h"
#include "collector/description.h"
#include "collector/detail.h"
#include "collector/detail_title.h"
#include "collector/item_fetch.h"
#include "collector/layout_diagnosis.h"
#include "collector/pictures.h"
#include "collector/properties.h"
#include "collector/property_ids.h"
#include "collector/record_assembly.h"
#include "collector/sale_properties.h"
#include "package/record_layout.h"
#include "package/seller_rewrite.h"
#include "web/codepage.h"
#include "web/curl_transfer.h"

namespace tallowin {
namespace {

std::string WorkerTag(const ItemWork& item) {
    return "线程：" + std::to_string(item.workerNumber);
}

void LogBasicInfoDone(ItemWork& item, StageContext& context) {
    context.log(WorkerTag(item) + "  获取成功 第：" + ItemProgress(item) + " 个宝贝   基本信息！\r\n");
}

using StageFunction = void (*)(ItemWork&, StageContext&);

// The order the stages run in; record assembly follows them.
constexpr StageFunction kStages[] = {
    ParseTitle,
    ParseCategory,
    ParseCertificate,
    SetFixedValues,
    ParsePricesStockLocation,
    FetchMobileDetail,
    ParseProperties,
    LoadCategorySchema,
    ConvertProperties,
    ApplyRemovalOptions,
    LogBasicInfoDone,
    FetchDescription,
    DownloadPictures,
    RewriteCustomSaleProperties,
};

// Why an item gave no record, from what its page request came to (the thread's tally just after it).
ItemReason FailureReason(const ItemWork& item, const TransferTally& fetch) {
    if (fetch.timedOut > 0)
        return ItemReason::TimedOut;
    if (item.pageText.empty() || fetch.requests == 0 || fetch.lastStatus != TransferStatus::Ok ||
        fetch.lastHttpStatus >= 400)
        return ItemReason::NoPage;
    return ItemReason::NoTitle;
}

// True (and the run told) when an answer of the item was a block page: the item is abandoned. Asked before the
// next checkpoint, so that a worker parked by another's block does not pause the run again after "继续".
bool Blocked(WorkerSite& run, const ItemWork& item, const BlockWatch& requests) {
    if (!requests.Seen())
        return false;
    run.ItemBlocked(item.position, *requests.Seen());
    return true;
}

// One item from fetch to record: Written when its record was appended, else why not (Stopped when the run was
// stopped on the way, Blocked when an answer was a block page and the item went back to the queue).
ItemReason CollectItem(WorkerSite& run, ItemWork& item, const ItemDataChannel* channel) {
    BlockWatch requests(run.Requests(), run.Blockers());
    StageContext context{requests,
                         run.SiteEndpoints(),
                         run.Options(),
                         run.Hook(),
                         [&run](const std::string& message) { run.Log(message); },
                         run.SchemaCache()};
    context.pictureFolder = run.PictureFolder();
    context.packageLayout = run.PackageLayout();

    run.Log(WorkerTag(item) + "  开始下载 第：" + ItemProgress(item) + " 个宝贝:" + item.listTitle + "\r\n");
    if (!run.Checkpoint())
        return ItemReason::Stopped;
    // The raw bytes end with this statement: an item holds its page once, decoded.
    item.pageText = DecodePage(
        channel ? FetchItemData(item.itemNumber, *channel, run.SiteEndpoints(), requests, context.cancel) : "");
    const TransferTally fetch = ThisThreadTransfers();
    if (Blocked(run, item, requests))
        return ItemReason::Blocked;
    if (!run.Checkpoint())
        return ItemReason::Stopped;
    item.isTmall = item.pageText.find("天猫Tmall") != std::string::npos;
    run.Log(WorkerTag(item) + "  开始获取 第：" + ItemProgress(item) + " 个宝贝   基本信息！\r\n");
    item.data.num_id = item.itemNumber;
    item.data.outer_id = item.itemNumber;

    for (const StageFunction stage : kStages) {
        if (!run.Checkpoint())
            return ItemReason::Stopped;
        context.options = run.Options();
        stage(item, context);
        if (Blocked(run, item, requests))
            return ItemReason::Blocked;
    }
    if (!run.Checkpoint())
        return ItemReason::Stopped;
    // The open platform's answer is XML, not a page: the page markers never applied to it.
    if (!item.data.title.empty() && channel && KindOf(*channel) != ChannelKind::OpenPlatform)
        run.ItemLayout(MissingFields(item));

    FinishItemData(item.data);
    if (ApplySellerRules(run.Rules(), item.data)) {
        run.Log(WorkerTag(item) + "  第：" + ItemProgress(item) + " 个宝贝 标题超过" + std::to_string(kTitleByteLimit) +
                "字节，已截断为：" + item.data.title + "\r\n");
    }
    const ItemReason reason = item.data.title.empty() ? FailureReason(item, fetch) : ItemReason::Written;
    if (reason == ItemReason::Written) {
        run.AppendRecord(AssembleRecord(item.data, run.PackageLayout(), run.SiteEndpoints().TmallItemHost),
                         item.position - 1);
    }
    run.Log(" " + WorkerTag(item) + " 第：" + ItemProgress(item) + " 个宝贝 下载完成！\r\n");
    return reason;
}

}  // namespace

void CollectorWorker(int threadNumber, WorkerSite& run) {
    const std::vector<ItemDataChannel>& channels = run.Channels();
    int cursor = 0;
    int lastPosition = 0;
    while (run.Checkpoint()) {
        cursor = AdvanceChannelCursor(cursor, static_cast<int>(channels.size()));
        const int position = run.ClaimRow();
        if (position == 0)
            break;
        lastPosition = position;

        ItemWork item;
        const ItemRow& row = run.Row(position);
        item.itemNumber = row.id;
        item.listTitle = row.title;
        item.position = position;
        item.itemTotal = run.ItemTotal();
        item.workerNumber = threadNumber;

        // The tally counts this item's requests from here on; every request of an item is made on this thread.
        ThisThreadTransfers() = TransferTally{};
        const auto claimed = std::chrono::steady_clock::now();
        ItemOutcome outcome;
        outcome.row = position - 1;
        outcome.itemNumber = row.id;
        outcome.title = row.title;
        outcome.reason = CollectItem(run, item, cursor > 0 ? &channels[static_cast<std::size_t>(cursor - 1)] : nullptr);
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - claimed).count();
        outcome.requests = ThisThreadTransfers().requests;
        run.ItemEnded(outcome);
        if (outcome.reason == ItemReason::Stopped)
            break;
    }
    run.WorkerLeft(threadNumber, lastPosition);
}

}  // namespace tallowin
