#include "run/collection_run.h"

#include <filesystem>

#include "collector/collector_worker.h"
#include "package/record_layout.h"
#include "run/run_finish.h"
#include "run/run_texts.h"
#include "web/pacing.h"
#include "web/text.h"

namespace tallowin {
namespace {

std::string BlockedMessage(const BlockNotice& notice, int position, int total) {
    return " 第：" + std::to_string(position) + "/" + std::to_string(total) + " 个宝贝（" + notice.itemNumber +
           "）遇到" + notice.kind + "（标记 " + notice.marker + "，地址 " + notice.address +
           "）：宝贝已放回队列，运行已暂停\r\n";
}

}  // namespace

OptionSnapshot RunContext::Options() const {
    return setup.options ? setup.options->Snapshot() : OptionSnapshot{};
}

void RunContext::Log(const std::string& message) const {
    host->Log(NowText() + message);
}

int RunContext::ClaimRow() {
    std::lock_guard lock(state.runLock);
    if (state.ending || claimsStopped)
        return 0;
    if (!requeuedRows.empty()) {
        const int position = requeuedRows.front();
        requeuedRows.pop_front();
        return position;
    }
    if (state.nextItem >= state.itemTotal)
        return 0;
    return ++state.nextItem;
}

void RunContext::ItemBlocked(int position, const BlockSeen& seen) {
    {
        std::lock_guard lock(state.runLock);
        if (state.ending)
            return;
        requeuedRows.push_back(position);
        if (blockPaused || claimsStopped)
            return;
        blockPaused = true;
    }
    control.Pause();
    BlockNotice notice;
    notice.kind = std::string(BlockKindText(seen.kind));
    notice.marker = seen.marker;
    notice.address = seen.address;
    notice.row = position - 1;
    notice.itemNumber = Row(position).id;
    Log(BlockedMessage(notice, position, ItemTotal()));
    host->RunBlocked(notice);
}

void RunContext::BlockCleared() {
    std::lock_guard lock(state.runLock);
    blockPaused = false;
}

void RunContext::LogPacingNotices() const {
    for (const std::string& notice : ProcessPacer().TakeNotices())
        Log(" " + notice);
}

void RunContext::AppendRecord(const std::string& record, int row) {
    std::lock_guard lock(state.runLock);
    if (state.ending)
        return;
    state.packageBody += record;
    ++state.recordCount;
    state.writtenRows.push_back(row);
    // Posted under the lock so that the stop writer's snapshot and the selected rows agree.
    host->SelectRow(row);
}

void RunContext::WorkerLeft(int threadNumber, int lastPosition) {
    bool finishesRun = false;
    {
        std::lock_guard lock(state.runLock);
        ++state.finishedWorkers;
        if (state.finishedWorkers == kWorkerCount && !state.ending) {
            state.ending = true;
            finishesRun = true;
        }
    }
    control.WorkerLeft();
    if (finishesRun)
        FinishRun(*this, threadNumber, lastPosition);
}

CollectionRun::CollectionRun(RunSetup setup, RunHost& host) {
    context_.setup = std::move(setup);
    context_.host = &host;
    context_.requests = context_.setup.requests ? context_.setup.requests : &network_;
}

CollectionRun::~CollectionRun() {
    {
        std::lock_guard lock(context_.state.runLock);
        context_.state.ending = true;
    }
    context_.control.Stop();
    Join();
}

void CollectionRun::Start() {
    RunState& state = context_.state;
    {
        std::lock_guard lock(state.runLock);
        state.itemTotal = static_cast<int>(context_.setup.rows.size());
        state.nextItem = 0;
        state.finishedWorkers = 0;
        state.recordCount = 0;
        state.failedCount = 0;
        state.packageBody.clear();
        state.writtenRows.clear();
        state.ending = false;
        state.outputFolder = context_.setup.path.outputFolder;
        state.packageName = context_.setup.path.packageName;
    }
    context_.packageLayout = NormalLayout(context_.Options().packageLayout);
    context_.schemas = std::make_unique<CategorySchemaCache>(RunDirectory());
    {
        std::lock_guard lock(state.runLock);
        context_.requeuedRows.clear();
        context_.blockPaused = false;
        context_.claimsStopped = false;
    }
    ProcessPacer().Reset();
    std::string blockersProblem;
    context_.blockers =
        context_.setup.blockers ? *context_.setup.blockers : LoadBlockMarkers(RunDirectory(), &blockersProblem);
    if (!blockersProblem.empty())
        context_.Log(blockersProblem + "\r\n");
    LogSellerRules();
    if (!context_.setup.path.outputFolder.empty() || !context_.setup.path.packageName.empty()) {
        std::error_code ignored;  // a folder that cannot be made shows later, when its pictures fail
        std::filesystem::create_directory(context_.setup.path.outputFolder + context_.setup.path.packageName, ignored);
    }
    workerHandles_.clear();
    for (int number = 1; number <= kWorkerCount; ++number) {
        context_.control.WorkerStarted();
        workerHandles_.emplace_back([this, number] { CollectorWorker(number, context_); });
    }
}

void CollectionRun::LogSellerRules() {
    // Said once per run, and only when the options file asks for something: a run without rules logs as before.
    const RunSetup& setup = context_.setup;
    if (setup.rules.AnyOn())
        context_.Log(DescribeSellerRules(setup.rules) + "\r\n");
    if (!setup.ruleProblems.empty()) {
        std::string line = "卖家规则中这些设置无效，没有使用：";
        for (std::size_t i = 0; i < setup.ruleProblems.size(); ++i)
            line += (i == 0 ? "" : "；") + setup.ruleProblems[i];
        context_.Log(line + "\r\n");
    }
}

bool CollectionRun::Stop(bool writePackage) {
    {
        std::lock_guard lock(context_.state.runLock);
        if (context_.state.ending)
            return false;
        context_.state.ending = true;
    }
    context_.control.Stop();
    Join();
    RunReport report;
    if (writePackage) {
        report = WriteStopPackage(context_);
    } else {
        std::lock_guard lock(context_.state.runLock);
        report.end = RunEnd::StoppedWithoutPackage;
        report.csvPath = context_.setup.path.csvPath;
        report.outputFolder = context_.setup.path.outputFolder;
        report.itemTotal = context_.state.itemTotal;
        report.recordCount = context_.state.recordCount;
        report.failedCount = context_.state.failedCount;
    }
    context_.host->RunEnded(report);
    return true;
}

void CollectionRun::StopClaiming() {
    {
        std::lock_guard lock(context_.state.runLock);
        context_.claimsStopped = true;
    }
    Continue();
}

void CollectionRun::Join() {
    for (std::thread& worker : workerHandles_) {
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
            worker.join();
    }
}

int CollectionRun::RecordCount() {
    std::lock_guard lock(context_.state.runLock);
    return context_.state.recordCount;
}

int CollectionRun::ClaimedCount() {
    std::lock_guard lock(context_.state.runLock);
    return context_.state.nextItem;
}

}  // namespace tallowin
