#include "collector/collector_worker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "collector/answers.h"
#include "collector/block_pages.h"
#include "collector/category_schema.h"
#include "collector/description.h"
#include "collector/detail.h"
#include "collector/detail_title.h"
#include "collector/item_fetch.h"
#include "collector/item_gone.h"
#include "collector/layout_diagnosis.h"
#include "collector/open_platform.h"
#include "collector/page_scanners.h"
#include "collector/pictures.h"
#include "collector/properties.h"
#include "collector/property_ids.h"
#include "collector/record_assembly.h"
#include "collector/sale_properties.h"
#include "package/record_layout.h"
#include "package/seller_rewrite.h"
#include "platform.h"
#include "web/answer_text.h"
#include "web/codepage.h"
#include "web/curl_transfer.h"
#include "web/limits.h"
#include "web/regex.h"

namespace tallowin {
namespace {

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

// A re-check's stages: what the price, the stock and the SKUs come from, and the option that empties the SKUs,
// so that the values compare with the package's. At most three requests: the item, its dynamic data and (for the
// discounted price) the mobile detail; no schema, description or pictures.
constexpr StageFunction kCheckStages[] = {
    ParseTitle, SetFixedValues, ParsePricesStockLocation, FetchDiscountPrice, ApplyRemovalOptions,
};

// Processor time of the workers in each part of an item: the page request, each stage, the record. A transfer
// waits without using the processor, so these are the program's own cost.
constexpr const char* kPartNames[] = {
    "item data request",
    "ParseTitle",
    "ParseCategory",
    "ParseCertificate",
    "SetFixedValues",
    "ParsePricesStockLocation",
    "FetchMobileDetail",
    "ParseProperties",
    "LoadCategorySchema",
    "ConvertProperties",
    "ApplyRemovalOptions",
    "LogBasicInfoDone",
    "FetchDescription",
    "DownloadPictures",
    "RewriteCustomSaleProperties",
    "record",
};
static_assert(std::size(kPartNames) == std::size(kStages) + 2);
std::array<std::atomic<std::int64_t>, std::size(kPartNames)> partMicroseconds{};

// Adds the thread's processor time since the last call to part `index`.
class PartClock {
public:
    void Charge(std::size_t index) {
        const double now = ThreadCpuSeconds();
        partMicroseconds[index] += static_cast<std::int64_t>((now - last_) * 1e6);
        last_ = now;
    }

private:
    double last_ = ThreadCpuSeconds();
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

struct ItemEnd {
    ItemReason reason = ItemReason::Stopped;
    std::string detail;
};

// How the item ends (and the run told) when an answer of the item was a block page: the item is abandoned. Asked
// before the next checkpoint, so that a worker parked by another's block does not pause the run again after
// "继续".
std::optional<ItemEnd> Blocked(WorkerSite& run, const ItemWork& item, const BlockWatch& requests) {
    if (!requests.Seen())
        return std::nullopt;
    if (run.ItemBlocked(item.position, *requests.Seen()))
        return ItemEnd{ItemReason::Blocked, {}};
    const std::string detail = "登录后仍是" + std::string(BlockKindText(requests.Seen()->kind));
    run.Log(WorkerTag(item) + "  第：" + ItemProgress(item) + " 个宝贝 " + detail + "，不再放回队列\r\n");
    return ItemEnd{ItemReason::Blocked, detail};
}

// What an item's record goes without among the fields a listing cannot do without, with its other gaps.
std::vector<std::string> MissingEssentials(const ItemWork& item) {
    std::vector<std::string> gaps;
    if (item.data.price.empty())
        gaps.emplace_back("价格");
    if (item.data.cid.empty())
        gaps.emplace_back("类目");
    if (item.mainPictures == 0)
        gaps.emplace_back("宝贝主图");
    gaps.insert(gaps.end(), item.gaps.begin(), item.gaps.end());
    return gaps;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "、") + part;
    return text;
}

// One item from fetch to record: Written (or Incomplete) when its record was appended, else why not (Stopped when
// the run was stopped on the way, Blocked when an answer was a block page and the item went back to the queue,
// TimedOut when the item's own time ran out).
ItemEnd CollectItem(WorkerSite& run, ItemWork& item, const ItemDataChannel* channel) {
    BlockWatch requests(run.Requests(), run.Blockers());
    const CancelHook stopped = run.Hook();
    // Every request and every long loop of the item ends once the run stops or the item's time is up.
    const auto deadline = std::chrono::steady_clock::now() + CurrentWorkLimits().itemTime;
    const auto outOfTime = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    StageContext context{requests,
                         run.SiteEndpoints(),
                         run.Options(),
                         [stopped, outOfTime] { return (stopped && stopped()) || outOfTime(); },
                         [&run](const std::string& message) { run.Log(message); },
                         run.SchemaCache()};
    context.runStopped = stopped;
    context.pictureFolder = run.PictureFolder();
    context.packageLayout = run.PackageLayout();
    const auto timedOut = [&]() -> ItemEnd {
        const std::string limit = std::to_string(CurrentWorkLimits().itemTime.count());
        run.Log(WorkerTag(item) + "  第：" + ItemProgress(item) + " 个宝贝 用时超过 " + limit +
                " 秒的限制（MaxItemSeconds），没有写入\r\n");
        return {ItemReason::TimedOut, "用时超过 " + limit + " 秒"};
    };

    ThisThreadRegexBudget() = RegexBudgetTally{};
    PartClock clock;
    run.Log(WorkerTag(item) + "  开始下载 第：" + ItemProgress(item) + " 个宝贝:" + item.listTitle + "\r\n");
    if (!run.Checkpoint())
        return {};
    // The raw bytes end with this statement: an item holds its page once, decoded.
    const bool openPlatform = channel && KindOf(*channel) == ChannelKind::OpenPlatform;
    requests.ExpectPage(!openPlatform);
    std::string answer =
        channel ? FetchItemData(item.itemNumber, *channel, run.SiteEndpoints(), requests, context.cancel) : "";
    requests.ExpectPage(false);
    item.pageText = openPlatform
                        ? DecodeAnswer(std::move(answer), requests.LastAnswer().contentType, TextEncoding::Utf8)
                        : DecodePage(std::move(answer));
    const TransferTally fetch = ThisThreadTransfers();
    if (const std::optional<ItemEnd> blocked = Blocked(run, item, requests))
        return *blocked;
    if (openPlatform) {
        if (std::optional<OpenPlatformAnswer> read = ReadOpenPlatformAnswer(item.pageText)) {
            if (read->error) {
                const std::string detail = read->error->code + " " + read->error->message;
                run.Log(WorkerTag(item) + "  第：" + ItemProgress(item) + " 个宝贝 渠道返回错误：" + detail + "\r\n");
                return {ItemReason::ChannelError, detail};
            }
            item.openPlatform = std::make_shared<const OpenPlatformItem>(std::move(*read->item));
            if (!item.openPlatform->whole) {
                const std::string gap = "开放平台的回答不完整（被截断，SKU、描述等可能不全）";
                run.Log(WorkerTag(item) + "  第：" + ItemProgress(item) + " 个宝贝 " + gap + "\r\n");
                NoteGap(item, gap);
            }
        }
    }
    if (!run.Checkpoint())
        return {};
    if (outOfTime())
        return timedOut();
    item.isTmall = item.pageText.find("天猫Tmall") != std::string::npos;
    run.Log(WorkerTag(item) + "  开始获取 第：" + ItemProgress(item) + " 个宝贝   基本信息！\r\n");
    item.data.num_id = item.itemNumber;
    item.data.outer_id = item.itemNumber;
    clock.Charge(0);

    const bool rechecking = run.Rechecking();
    std::size_t part = 0;
    for (const StageFunction stage :
         rechecking ? std::span<const StageFunction>(kCheckStages) : std::span<const StageFunction>(kStages)) {
        if (!run.Checkpoint())
            return {};
        if (outOfTime())
            return timedOut();
        context.options = run.Options();
        stage(item, context);
        // The parts are the copy's stages; a re-check's time all goes to the record.
        if (!rechecking)
            clock.Charge(++part);
        if (const std::optional<ItemEnd> blocked = Blocked(run, item, requests))
            return *blocked;
    }
    if (!run.Checkpoint())
        return {};
    if (outOfTime())
        return timedOut();
    // A search ended by its step budget may have left a field short: said, and counted against the item.
    const RegexBudgetTally& budget = ThisThreadRegexBudget();
    if (budget.exhausted > 0) {
        const std::string pattern = CutToGbkBytes(budget.lastPattern, 80);
        run.Log(WorkerTag(item) + "  第：" + ItemProgress(item) + " 个宝贝 有 " + std::to_string(budget.exhausted) +
                " 次搜索超出步数限制，结果可能不全（最后一次：" + pattern + "）\r\n");
        item.gaps.emplace_back("完整的搜索结果");
    }
    if (rechecking) {
        // Only the marketplace's own word makes an item gone; a page that failed or holds no title is a failed check.
        ItemEnd end;
        if (SaysItemGone(item, fetch.lastHttpStatus))
            end.reason = ItemReason::Gone;
        else if (item.data.title.empty())
            end.reason = FailureReason(item, fetch);
        else
            end.reason = run.ItemChecked(item.position - 1, item.data, item.gaps, &end.detail);
        if (end.reason == ItemReason::Unread)
            run.Log(WorkerTag(item) + "  第：" + ItemProgress(item) + " 个宝贝 检查失败，" + end.detail + "\r\n");
        run.Log(" " + WorkerTag(item) + " 第：" + ItemProgress(item) + " 个宝贝 检查完成！\r\n");
        clock.Charge(std::size(kPartNames) - 1);
        return end;
    }
    if (!item.data.title.empty()) {
        std::vector<FieldMiss> misses = MissingFields(item);
        if (budget.exhausted > 0)
            misses.push_back({LayoutField::SearchBudget, {CutToGbkBytes(budget.lastPattern, 80)}});
        run.ItemLayout(misses);
    }

    item.data.input_custom_cpv = item.customValues;
    FinishItemData(item.data);
    if (ApplySellerRules(run.Rules(), item.data)) {
        run.Log(WorkerTag(item) + "  第：" + ItemProgress(item) + " 个宝贝 标题超过" + std::to_string(kTitleByteLimit) +
                "字节，已截断为：" + item.data.title + "\r\n");
    }
    ItemEnd end;
    if (item.data.title.empty()) {
        end.reason = FailureReason(item, fetch);
    } else {
        run.AppendRecord(AssembleRecord(item.data, run.PackageLayout(), run.SiteEndpoints().TmallItemHost),
                         item.position - 1, item.failedPictures, {ShopFromPage(item.pageText), item.mainPicture});
        const std::vector<std::string> gaps = MissingEssentials(item);
        end.reason = gaps.empty() ? ItemReason::Written : ItemReason::Incomplete;
        if (!gaps.empty()) {
            end.detail = "缺少：" + Joined(gaps);
            run.Log(WorkerTag(item) + "  第：" + ItemProgress(item) + " 个宝贝 已写入，但信息不完整，" + end.detail +
                    "\r\n");
        }
    }
    run.Log(" " + WorkerTag(item) + " 第：" + ItemProgress(item) + " 个宝贝 下载完成！\r\n");
    clock.Charge(std::size(kPartNames) - 1);
    return end;
}

}  // namespace

std::vector<PartCpuTime> ItemPartCpuTimes() {
    std::vector<PartCpuTime> times;
    for (std::size_t i = 0; i < std::size(kPartNames); ++i)
        times.push_back({kPartNames[i], static_cast<double>(partMicroseconds[i].load()) / 1e6});
    return times;
}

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
        const ItemEnd end =
            CollectItem(run, item, cursor > 0 ? &channels[static_cast<std::size_t>(cursor - 1)] : nullptr);
        outcome.reason = end.reason;
        outcome.detail = end.detail;
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - claimed).count();
        outcome.requests = ThisThreadTransfers().requests;
        run.ItemEnded(outcome);
        if (outcome.reason == ItemReason::Stopped)
            break;
    }
    run.WorkerLeft(threadNumber, lastPosition);
}

}  // namespace tallowin
