/*
 * Drives one collection run. The constructor fixes the rows, taking a resumed journal's or a
 * re-check's own when one is given. Start resets the shared RunState, replays a resumed journal's
 * records, opens the journal and starts kWorkerCount CollectorWorker threads that share one
 * RunContext. Workers call back into RunContext, under state.runLock, to claim rows, report
 * blocks, append records and end items. The last worker to leave finishes the run; Stop ends it
 * from outside and either writes the package or drops it. ClaimRow hands out one-based positions,
 * while outcomes, appended and journal entries use zero-based rows.
 */
#include "run/collection_run.h"

#include <filesystem>

#include "collector/collector_worker.h"
#include "package/record_layout.h"
#include "platform.h"
#include "run/library_run.h"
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
    // Without an options source, the run uses a default snapshot.
    return setup.options ? setup.options->Snapshot() : OptionSnapshot{};
}

void RunContext::Log(const std::string& message) const {
    host->Log(NowText() + message);
}

// Returns 0 when there is no more work: the run is ending, claims are stopped, or every row is
// taken. Requeued blocked positions are handed out before new rows.
int RunContext::ClaimRow() {
    std::lock_guard lock(state.runLock);
    if (state.ending || claimsStopped)
        return 0;
    if (!requeuedRows.empty()) {
        const int position = requeuedRows.front();
        requeuedRows.pop_front();
        return position;
    }
    // A resumed run's rows that are in its journal already are not fetched again.
    while (state.nextItem < state.itemTotal && state.nextItem < static_cast<int>(state.appended.size()) &&
           state.appended[static_cast<std::size_t>(state.nextItem)])
        ++state.nextItem;
    if (state.nextItem >= state.itemTotal)
        return 0;
    // For example, with nextItem 3, appended[3] set and appended[4] not, nextItem skips to 4 and
    // the call returns position 5, which is row 4.
    return ++state.nextItem;
}

// Returns false only for a position blocked a second time, which goes into blockEnded so that
// ItemEnded counts it as ended. Every other block requeues the position.
bool RunContext::ItemBlocked(int position, const BlockSeen& seen) {
    {
        std::lock_guard lock(state.runLock);
        if (state.ending)
            return true;
        if (!blockedOnce.insert(position).second) {
            // Its first try after the login was blocked again: pausing once more would only repeat itself.
            blockEnded.insert(position);
            return false;
        }
        requeuedRows.push_back(position);
        // Only the first block while the run is unpaused pauses it and tells the host; later
        // blocks during that pause are only requeued.
        if (blockPaused || claimsStopped)
            return true;
        blockPaused = true;
    }
    // The pause, the clock and the host notice happen outside runLock.
    control.Pause();
    {
        std::lock_guard lock(clockLock);
        progressClock.Pause();
    }
    BlockNotice notice;
    notice.kind = std::string(BlockKindText(seen.kind));
    notice.marker = seen.marker;
    notice.address = seen.address;
    // The notice carries the zero-based row; the position is one-based.
    notice.row = position - 1;
    notice.itemNumber = Row(position).id;
    Log(BlockedMessage(notice, position, ItemTotal()));
    host->RunBlocked(notice);
    return true;
}

void RunContext::BlockCleared() {
    // Called from CollectionRun::Continue, so a block after the user continues pauses the run
    // again.
    std::lock_guard lock(state.runLock);
    blockPaused = false;
}

void RunContext::LogPacingNotices() const {
    for (const std::string& notice : ProcessPacer().TakeNotices())
        Log(" " + notice);
}

void RunContext::AppendRecord(const std::string& record, int row, const std::vector<FailedPicture>& failedPictures,
                              const CopiedFrom& from) {
    // The library copy is built before runLock is taken, keeping that work out of the lock.
    std::optional<LibraryItem> copy;
    if (setup.library) {
        copy = CopiedItem(record, packageLayout, setup.rows[static_cast<std::size_t>(row)], from, setup.path.csvPath,
                          UnixSecondsNow());
    }
    {
        std::lock_guard lock(state.runLock);
        // A run that is already ending takes no record, and none goes to the journal either.
        if (!AppendLocked(record, row, failedPictures))
            return;
        if (copy)
            pendingCopies.push_back(std::move(*copy));
    }
    // Outside runLock: the sync takes a disk's time, and no writer takes the run while this worker is in it.
    if (journal.IsOpen() && !journal.Append(row, setup.rows[static_cast<std::size_t>(row)].id, record, failedPictures))
        Log(" 恢复文件写入失败，以后采集的宝贝不再保存到恢复文件：" + journal.Path() + "\r\n");
}

void RunContext::RecordCopies() {
    std::vector<LibraryItem> copies;
    {
        std::lock_guard lock(state.runLock);
        // Swapped under the lock and handed to the library outside it. Without a library the swap
        // still empties pendingCopies.
        copies.swap(pendingCopies);
    }
    if (!setup.library)
        return;
    for (LibraryItem& copy : copies)
        setup.library->RecordCopy(std::move(copy));
}

// The caller holds state.runLock. Returns false only once the run is ending.
bool RunContext::AppendLocked(const std::string& record, int row, const std::vector<FailedPicture>& failedPictures) {
    if (state.ending)
        return false;
    AppendRecordToBody(state.packageBody, record);
    state.failedPictures.insert(state.failedPictures.end(), failedPictures.begin(), failedPictures.end());
    ++state.recordCount;
    state.writtenRows.push_back(row);
    // The bounds check keeps a row outside the run's rows from indexing appended.
    if (row >= 0 && row < static_cast<int>(state.appended.size()))
        state.appended[static_cast<std::size_t>(row)] = 1;
    // Posted under the lock so that the stop writer's snapshot and the selected rows agree.
    host->SelectRow(row);
    return true;
}

// A failure text gives Unread with that text in detail. No record gives Checked. A record is
// appended with no failed pictures and an empty CopiedFrom, and gives Written.
ItemReason RunContext::ItemChecked(int row, const ItemData& current, const std::vector<std::string>& unread,
                                   std::string* detail) {
    std::string failure;
    const std::optional<std::string> record = setup.recheck->Check(
        row, current, unread, setup.rules, setup.endpoints.TmallItemHost, PictureFolder(), &failure);
    if (!failure.empty()) {
        if (detail)
            *detail = failure;
        return ItemReason::Unread;
    }
    if (!record)
        return ItemReason::Checked;
    AppendRecord(*record, row, {}, CopiedFrom{});
    return ItemReason::Written;
}

void RunContext::ItemEnded(const ItemOutcome& outcome) {
    std::lock_guard lock(state.runLock);
    // Rows outside the run's rows are ignored.
    if (outcome.row < 0 || outcome.row >= static_cast<int>(state.outcomes.size()))
        return;
    ItemOutcome& kept = state.outcomes[static_cast<std::size_t>(outcome.row)];
    kept = outcome;
    // A record that came after the run was handed to its writer was not appended.
    if (kept.Written() && !state.appended[static_cast<std::size_t>(outcome.row)])
        kept.reason = ItemReason::Stopped;
    // A blocked item is back in the queue: it ends when it is collected again, or stays blocked.
    if (kept.reason == ItemReason::Blocked && blockEnded.count(outcome.row + 1) == 0)
        return;
    ++state.endedCount;
    if (kept.Written())
        ++state.endedWritten;
}

void RunContext::WorkerLeft(int threadNumber, int lastPosition) {
    bool finishesRun = false;
    {
        std::lock_guard lock(state.runLock);
        ++state.finishedWorkers;
        // Only the worker that brings the count to kWorkerCount, while the run is not already
        // ending, finishes it; this happens on that worker's own thread. If Stop has set ending
        // first, FinishRun is skipped.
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
    // Rows are replaced before any worker exists. A resumed journal takes precedence over a
    // re-check.
    context_.setup = std::move(setup);
    // The journal's row numbers are positions in its own rows.
    if (context_.setup.resume)
        context_.setup.rows = context_.setup.resume->rows;
    else if (context_.setup.recheck)
        context_.setup.rows = context_.setup.recheck->Rows();
    context_.host = &host;
    // The run's own network_ is used unless the setup supplies a requests object.
    context_.requests = context_.setup.requests ? context_.setup.requests : &network_;
}

CollectionRun::~CollectionRun() {
    {
        std::lock_guard lock(context_.state.runLock);
        // Setting ending first makes ClaimRow and appends refuse work; the workers are then
        // stopped and joined before the members go away.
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
        state.failedPictures.clear();
        state.ending = false;
        state.outputFolder = context_.setup.path.outputFolder;
        state.packageName = context_.setup.path.packageName;
        state.outcomes.assign(context_.setup.rows.size(), ItemOutcome{});
        for (std::size_t row = 0; row < context_.setup.rows.size(); ++row) {
            ItemOutcome& outcome = state.outcomes[row];
            outcome.row = static_cast<int>(row);
            outcome.itemNumber = context_.setup.rows[row].id;
            outcome.title = context_.setup.rows[row].title;
        }
        state.appended.assign(context_.setup.rows.size(), 0);
        state.endedCount = 0;
        state.endedWritten = 0;
    }
    const RecoveredRun* resume = context_.setup.resume.get();
    // The layout is the resumed journal's, else the re-check's, else the options' own, always put
    // through NormalLayout.
    context_.packageLayout = NormalLayout(resume                   ? resume->packageLayout
                                          : context_.setup.recheck ? context_.setup.recheck->PackageLayout()
                                                                   : context_.Options().packageLayout);
    int resumed = 0;
    if (resume) {
        std::lock_guard lock(state.runLock);
        for (const JournalEntry& entry : resume->entries) {
            // Entries for rows outside the run, or for rows already appended (a duplicate in the
            // journal), are skipped.
            if (entry.row < 0 || entry.row >= state.itemTotal || state.appended[static_cast<std::size_t>(entry.row)])
                continue;
            context_.AppendLocked(entry.record, entry.row, entry.failedPictures);
            // The killed run's records reached no package: they are the library's once this run's package is out.
            if (context_.setup.library) {
                context_.pendingCopies.push_back(CopiedItem(entry.record, context_.packageLayout,
                                                            context_.setup.rows[static_cast<std::size_t>(entry.row)],
                                                            {}, context_.setup.path.csvPath, UnixSecondsNow()));
            }
            ItemOutcome& outcome = state.outcomes[static_cast<std::size_t>(entry.row)];
            outcome.reason = ItemReason::Written;
            // A replayed record counts at once as ended and written, and is also counted in
            // resumed.
            ++state.endedCount;
            ++state.endedWritten;
            ++resumed;
        }
    }
    // Opened after the replay, so a resumed run continues the same journal.
    OpenJournal();
    {
        std::lock_guard lock(context_.clockLock);
        // The clock starts with the replayed records already counted as done.
        context_.progressClock.Start(resumed);
    }
    context_.schemas = std::make_unique<CategorySchemaCache>(RunDirectory());
    {
        std::lock_guard lock(state.runLock);
        context_.requeuedRows.clear();
        context_.blockedOnce.clear();
        context_.blockEnded.clear();
        context_.blockPaused = false;
        context_.claimsStopped = false;
    }
    ProcessPacer().Reset();
    std::string blockersProblem;
    // Block markers come from the setup when given; otherwise they are loaded from the run
    // directory, and a loading problem is logged without stopping the run.
    context_.blockers =
        context_.setup.blockers ? *context_.setup.blockers : LoadBlockMarkers(RunDirectory(), &blockersProblem);
    if (!blockersProblem.empty())
        context_.Log(blockersProblem + "\r\n");
    LogSellerRules();
    if (!context_.setup.path.outputFolder.empty() || !context_.setup.path.packageName.empty()) {
        std::error_code ignored;  // a folder that cannot be made shows later, when its pictures fail
        // The whole path is joined as text before FilePath, as FilePath requires.
        std::filesystem::create_directory(FilePath(context_.setup.path.outputFolder + context_.setup.path.packageName),
                                          ignored);
    }
    workerHandles_.clear();
    // Workers are numbered from 1, and each is registered with control before its thread starts.
    for (int number = 1; number <= kWorkerCount; ++number) {
        context_.control.WorkerStarted();
        workerHandles_.emplace_back([this, number] { CollectorWorker(number, context_); });
    }
}

void CollectionRun::OpenJournal() {
    const RunSetup& setup = context_.setup;
    // No journal without the setup asking for one and a CSV path to place it by.
    if (!setup.journal || setup.path.csvPath.empty())
        return;
    JournalOrigin origin;
    if (setup.recheck)
        origin = {JournalKind::Recheck, setup.recheck->SourcePath()};
    // Asked before the run makes the folder: only then may a recovery tidy what the killed run left in it.
    std::error_code ignored;
    // True only when the picture folder does not exist and the check itself gave no error.
    origin.madePictureFolder = !std::filesystem::exists(FilePath(context_.PictureFolder()), ignored) && !ignored;
    std::string error;
    // A resumed run continues its old journal file; otherwise a new one is created at
    // JournalPathFor(csvPath).
    const bool open = setup.resume
                          ? context_.journal.Continue(*setup.resume, RunDirectory(), &error)
                          : context_.journal.Create(JournalPathFor(setup.path.csvPath), setup.path,
                                                    context_.packageLayout, setup.rows, RunDirectory(), &error, origin);
    // The run goes on without a journal, and the log says so.
    if (!open)
        context_.Log(" " + error + "：本次采集不写恢复文件，程序意外退出时已采集的宝贝无法恢复\r\n");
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

void CollectionRun::Pause() {
    context_.control.Pause();
    std::lock_guard lock(context_.clockLock);
    context_.progressClock.Pause();
}

void CollectionRun::Continue() {
    // The block flag is cleared first, so a later block can pause the run again.
    context_.BlockCleared();
    context_.control.Continue();
    std::lock_guard lock(context_.clockLock);
    context_.progressClock.Continue();
}

RunProgress CollectionRun::Progress() {
    RunProgress progress;
    {
        std::lock_guard lock(context_.state.runLock);
        progress.total = context_.state.itemTotal;
        progress.done = context_.state.endedCount;
        progress.written = context_.state.endedWritten;
        // Failed is ended minus written, so unread, stopped and finally blocked items all count:
        // 10 ended with 7 written gives 3 failed.
        progress.failed = context_.state.endedCount - context_.state.endedWritten;
    }
    progress.paused = context_.control.Paused();
    progress.stopping = context_.control.Stopped();
    std::lock_guard lock(context_.clockLock);
    context_.progressClock.Fill(progress);
    return progress;
}

bool CollectionRun::Stop(bool writePackage) {
    {
        std::lock_guard lock(context_.state.runLock);
        // Only the first call gets past this point; it returns false once the run is ending,
        // whether through Stop, the destructor or the last worker's finish.
        if (context_.state.ending)
            return false;
        context_.state.ending = true;
    }
    context_.control.Stop();
    // Workers are joined before the snapshot, so no append can race with the package or the
    // report.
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
        report.outcomes = context_.state.outcomes;
        // No package: a collected record reached no file.
        for (ItemOutcome& outcome : report.outcomes) {
            if (outcome.Written())
                outcome.reason = ItemReason::Stopped;
        }
    }
    // The journal is removed only when no package is written.
    if (!writePackage)
        context_.journal.Remove();
    context_.host->RunEnded(report);
    return true;
}

void CollectionRun::StopClaiming() {
    {
        std::lock_guard lock(context_.state.runLock);
        // From now on ClaimRow returns 0; Continue lifts any pause so that workers are not held
        // while no new row can be claimed.
        context_.claimsStopped = true;
    }
    Continue();
}

void CollectionRun::Join() {
    for (std::thread& worker : workerHandles_) {
        // A thread cannot join itself (join would throw), so the calling worker's own handle is
        // skipped.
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
    // nextItem counts positions handed out in order, including the resumed rows that were skipped;
    // requeued positions are not counted again.
    return context_.state.nextItem;
}

}  // namespace tallowin
