#pragma once
// One collection run: five workers owned by the run (joined, never killed), its shared state, pause/continue,
// stop with or without the package of the records so far, and the package written by the last worker.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collector/item_work.h"
#include "collector/worker_site.h"
#include "library/copied_library.h"
#include "listing/item_row.h"
#include "package/package_writer.h"
#include "run/recheck.h"
#include "run/run_control.h"
#include "run/run_host.h"
#include "run/run_journal.h"
#include "run/run_paths.h"
#include "run/run_progress.h"
#include "run/run_state.h"
#include "settings/channel_list.h"
#include "settings/endpoints.h"
#include "settings/options.h"
#include "settings/seller_rules.h"

namespace tallowin {

struct RunSetup {
    std::vector<ItemRow> rows;  // taken at the start; workers never read the list itself
    std::vector<ItemDataChannel> channels;
    Endpoints endpoints;
    const SharedOptions* options = nullptr;  // must outlive the run; workers read a snapshot per stage
    PackagePath path;
    PageRequests* requests = nullptr;       // must outlive the run; null: the network
    std::shared_ptr<PackageSink> sink;      // null: the file at path.csvPath, written whole
    SellerRules rules;                      // read from the options file when the run is started
    std::vector<std::string> ruleProblems;  // the entries of the file that were invalid and left off
    std::optional<BlockMarkers> blockers;   // null: read from the run directory when the run is started

    // Every record is also appended to a journal beside the package (JournalPathFor(path.csvPath)), registered in
    // the run directory. No journal when false or when the package has no path.
    bool journal = true;
    // A run continued from its journal: the rows are the journal's, its records count as collected, their rows
    // are not claimed again, the package layout is the journal's and new records go to the same journal.
    std::shared_ptr<const RecoveredRun> resume;
    // A re-check of copied items (recheck.h): the rows are its items, the layout its package's, and the workers
    // hand it each item's current values; the records of the changed items are the run's package.
    std::shared_ptr<Recheck> recheck;
    // Every record of the written package is recorded here once the package is written; null: no library.
    std::shared_ptr<CopiedLibrary> library;
};

// Everything a worker of this run reaches. Owned by CollectionRun.
struct RunContext final : WorkerSite {
    RunSetup setup;
    RunHost* host = nullptr;
    RunState state;
    RunControl control;
    PageRequests* requests = nullptr;
    int packageLayout = 5;                         // fixed at the start so that every record and the header agree
    std::unique_ptr<CategorySchemaCache> schemas;  // new for every run
    BlockMarkers blockers;                         // fixed at the start
    std::deque<int> requeuedRows;                  // under state.runLock: blocked items' positions, claimed first
    std::set<int> blockedOnce;                     // under state.runLock: positions requeued after a block page
    std::set<int> blockEnded;                      // under state.runLock: positions that ended blocked
    bool blockPaused = false;                      // under state.runLock: paused for a block page, not yet continued
    bool claimsStopped = false;                    // under state.runLock: no row is claimed any more
    LayoutTally layout;

    // Also logs what the pacing of requests has to say.
    bool Checkpoint() override {
        LogPacingNotices();
        return control.Checkpoint();
    }
    CancelHook Hook() const override { return control.Hook(); }
    OptionSnapshot Options() const override;
    // host->Log(NowText() + message)
    void Log(const std::string& message) const override;
    const Endpoints& SiteEndpoints() const override { return setup.endpoints; }
    const std::vector<ItemDataChannel>& Channels() const override { return setup.channels; }
    PageRequests& Requests() override { return *requests; }
    int PackageLayout() const override { return packageLayout; }
    CategorySchemaCache* SchemaCache() override { return schemas.get(); }
    const SellerRules& Rules() const override { return setup.rules; }
    std::string PictureFolder() const override { return setup.path.outputFolder + setup.path.packageName; }
    int ItemTotal() const override { return static_cast<int>(setup.rows.size()); }
    const ItemRow& Row(int position) const override { return setup.rows[static_cast<std::size_t>(position - 1)]; }
    int ClaimRow() override;
    void AppendRecord(const std::string& record, int row, const std::vector<FailedPicture>& failedPictures,
                      const CopiedFrom& from) override;
    void ItemEnded(const ItemOutcome& outcome) override;
    // The record joins the package body, under runLock; false once the run is ending.
    bool AppendLocked(const std::string& record, int row, const std::vector<FailedPicture>& failedPictures);
    // The package is written: the copies of its records go to the library.
    void RecordCopies();
    void WorkerLeft(int threadNumber, int lastPosition) override;
    const BlockMarkers& Blockers() const override { return blockers; }
    bool ItemBlocked(int position, const BlockSeen& seen) override;
    void ItemLayout(const std::vector<FieldMiss>& misses) override { layout.AddItem(misses); }
    bool Rechecking() const override { return setup.recheck != nullptr; }
    ItemReason ItemChecked(int row, const ItemData& current, const std::vector<std::string>& unread,
                           std::string* detail) override;

    void LogPacingNotices() const;
    // "继续": a block's pause is over.
    void BlockCleared();

    // Under state.runLock: the copies of the records appended so far. The library gets them once the package holds
    // them; a run whose package is not written (stopped without it, a failed write, a kill) records none.
    std::vector<LibraryItem> pendingCopies;
    RunJournal journal;           // open while the run may append records
    std::mutex clockLock;         // guards progressClock: the window reads it, pause and continue move it
    ProgressClock progressClock;  // active time of the run, for the rate and the time left
};

class CollectionRun {
public:
    CollectionRun(RunSetup setup, RunHost& host);
    ~CollectionRun();  // ends a running collection without writing and joins its workers
    CollectionRun(const CollectionRun&) = delete;
    CollectionRun& operator=(const CollectionRun&) = delete;

    // Renews the state, creates the picture folder and starts workers 1 to 5.
    void Start();

    void Pause();
    void Continue();
    bool Paused() const { return context_.control.Paused(); }
    // No further row is claimed (a block page's item neither) and a paused run goes on: the workers finish the
    // items they hold, then the last one writes the package as at the end of a run.
    void StopClaiming();

    // "是" (writePackage) or "否". No further record is appended from the moment of the call; the workers are
    // joined, then the package of the records so far is written ("是") and RunEnded reported. False (and nothing
    // done) when the run had already been handed to the last worker's writer.
    bool Stop(bool writePackage);

    // Waits until every worker has left (the last one after reporting the end).
    void Join();

    // For the window's tests and for waiting on a paused run: read under runLock.
    int RecordCount();
    int ClaimedCount();
    int ItemTotal() const { return static_cast<int>(context_.setup.rows.size()); }
    const RunControl& Control() const { return context_.control; }

    // What the run has done so far; safe from any thread at any time while the run exists.
    RunProgress Progress();

private:
    void LogSellerRules();
    void OpenJournal();

    RunContext context_;
    NetworkRequests network_;
    std::vector<std::thread> workerHandles_;
};

}  // namespace tallowin
