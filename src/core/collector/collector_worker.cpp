#include "collector/collector_worker.h"

#include <string>

#include "collector/detail_title.h"
#include "collector/item_fetch.h"
#include "collector/later_stages.h"
#include "collector/record_assembly.h"
#include "package/record_layout.h"
#include "run/run_finish.h"
#include "run/run_texts.h"
#include "web/codepage.h"

namespace tallowin {
namespace {

std::string Progress(const ItemWork& item) {
    return std::to_string(item.position) + "/" + std::to_string(item.itemTotal);
}

std::string WorkerTag(const ItemWork& item) {
    return "线程：" + std::to_string(item.workerNumber);
}

void LogBasicInfoDone(ItemWork& item, StageContext& context) {
    context.log(WorkerTag(item) + "  获取成功 第：" + Progress(item) + " 个宝贝   基本信息！\r\n");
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

// Claims the next row under runLock: its 1-based number, or 0 when none is left or the run is ending.
int ClaimRow(RunState& state) {
    std::lock_guard lock(state.runLock);
    if (state.ending || state.nextItem >= state.itemTotal)
        return 0;
    return ++state.nextItem;
}

void AppendRecord(RunContext& run, const std::string& record, int row) {
    RunState& state = run.state;
    std::lock_guard lock(state.runLock);
    if (state.ending)
        return;
    state.packageBody += record;
    ++state.recordCount;
    state.writtenRows.push_back(row);
    // Posted under the lock so that the stop writer's snapshot and the selected rows agree.
    run.host->SelectRow(row);
}

// One item from fetch to record. False when the run was stopped on the way.
bool CollectItem(RunContext& run, ItemWork& item, const ItemDataChannel* channel) {
    StageContext context{*run.requests, run.setup.endpoints, run.Options(), run.control.Hook(),
                         [&run](const std::string& message) { run.Log(message); }};

    run.Log(WorkerTag(item) + "  开始下载 第：" + Progress(item) + " 个宝贝:" + item.listTitle + "\r\n");
    if (!run.control.Checkpoint())
        return false;
    // The raw bytes end with this statement: an item holds its page once, decoded.
    item.pageText = DecodePage(
        channel ? FetchItemData(item.itemNumber, *channel, run.setup.endpoints, *run.requests, context.cancel) : "");
    if (!run.control.Checkpoint())
        return false;
    item.isTmall = item.pageText.find("天猫Tmall") != std::string::npos;
    run.Log(WorkerTag(item) + "  开始获取 第：" + Progress(item) + " 个宝贝   基本信息！\r\n");
    item.data.num_id = item.itemNumber;
    item.data.outer_id = item.itemNumber;

    for (const StageFunction stage : kStages) {
        if (!run.control.Checkpoint())
            return false;
        context.options = run.Options();
        stage(item, context);
    }
    if (!run.control.Checkpoint())
        return false;

    FinishItemData(item.data);
    if (!item.data.title.empty()) {
        AppendRecord(run, AssembleRecord(item.data, run.packageLayout, run.setup.endpoints.TmallItemHost),
                     item.position - 1);
    }
    run.Log(" " + WorkerTag(item) + " 第：" + Progress(item) + " 个宝贝 下载完成！\r\n");
    return true;
}

}  // namespace

void CollectorWorker(int threadNumber, RunContext& run) {
    const std::vector<ItemDataChannel>& channels = run.setup.channels;
    int cursor = 0;
    int lastPosition = 0;
    while (run.control.Checkpoint()) {
        cursor = AdvanceChannelCursor(cursor, static_cast<int>(channels.size()));
        const int position = ClaimRow(run.state);
        if (position == 0)
            break;
        lastPosition = position;

        ItemWork item;
        const ItemRow& row = run.setup.rows[static_cast<std::size_t>(position - 1)];
        item.itemNumber = row.id;
        item.listTitle = row.title;
        item.position = position;
        item.itemTotal = static_cast<int>(run.setup.rows.size());
        item.workerNumber = threadNumber;
        if (!CollectItem(run, item, cursor > 0 ? &channels[static_cast<std::size_t>(cursor - 1)] : nullptr))
            break;
    }

    bool finishesRun = false;
    {
        std::lock_guard lock(run.state.runLock);
        ++run.state.finishedWorkers;
        if (run.state.finishedWorkers == kWorkerCount && !run.state.ending) {
            run.state.ending = true;
            finishesRun = true;
        }
    }
    run.control.WorkerLeft();
    if (finishesRun)
        FinishRun(run, threadNumber, lastPosition);
}

}  // namespace tallowin
