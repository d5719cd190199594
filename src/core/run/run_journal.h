#pragma once
// The run's journal: every record is appended, as soon as it is assembled, to a file beside the package and
// synced, so that a killed program or a power cut loses at most the record being written. The journal starts
// with what is needed to write the package later (paths, layout, the run's rows); each entry holds the row,
// the item number and the record, framed by its length and a checksum so that a torn last entry is found and
// dropped. Open journals are registered in the run directory so that the window finds an unfinished run.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "collector/picture_failures.h"
#include "listing/item_row.h"
#include "run/run_host.h"
#include "run/run_paths.h"
#include "settings/options.h"

namespace tallowin {

// csvPath + ".journal"
std::string JournalPathFor(const std::string& csvPath);

// What the journal's run was. A journal written before runs had kinds is a copy run's.
enum class JournalKind { Copy, Recheck };

// The run a journal belongs to, kept in its header.
struct JournalOrigin {
    JournalKind kind = JournalKind::Copy;
    std::string recheckSource;  // a re-check's package, whose items it checks ("" for library items)
    // The run made its picture folder, so what the folder holds is the run's. False in journals written before.
    bool madePictureFolder = false;
};

struct JournalEntry {
    int row = -1;  // 0-based row of the run
    std::string itemNumber;
    std::string record;  // the record line as the workers built it ("|*|" marks, "\r\n" at the end)
    std::vector<FailedPicture> failedPictures;  // the pictures the record names that did not come
};

struct RecoveredRun {
    std::string journalPath;
    PackagePath path;
    int packageLayout = 5;
    JournalOrigin origin;
    std::vector<ItemRow> rows;
    std::vector<JournalEntry> entries;  // one per row at most, in the order they were appended
    bool damagedTail = false;           // a torn or damaged entry at the end was dropped
    std::string damage;                 // what was dropped, for the log; empty when nothing was
    long long intactBytes = 0;          // the journal's length up to the end of its last intact entry
};

// Appends to one journal from any number of threads; each Append is written and synced before it returns.
// Appenders that arrive while a sync runs share the next one: a sync takes milliseconds, and five workers
// each waiting for a sync of their own would queue behind one another.
class RunJournal {
public:
    RunJournal() = default;
    ~RunJournal();  // closes the file and leaves it (and its registration) in place
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // Creates a new journal with its header and registers it in `runDirectory` (the run directory). Fails (with a
    // one-line reason) when a file of that name exists already: it may hold an unfinished run.
    bool Create(const std::string& path, const PackagePath& package, int packageLayout,
                const std::vector<ItemRow>& rows, const std::string& runDirectory, std::string* error,
                const JournalOrigin& origin = {});
    // Continues a journal read by ReadJournal: a damaged tail is cut off, then entries are appended after it.
    bool Continue(const RecoveredRun& run, const std::string& runDirectory, std::string* error);

    // False when the entry could not be written whole (the journal is then closed and the run goes on without).
    bool Append(int row, const std::string& itemNumber, const std::string& record,
                const std::vector<FailedPicture>& failedPictures = {});

    bool IsOpen() const;
    const std::string& Path() const { return path_; }
    // Closes the file and keeps it: the run's package was not written.
    void Close();
    // Closes, deletes the file and its registration: the package holding its records was written.
    void Remove();

private:
    // Closes the file once no sync is running on it; `lock` holds mutex_.
    void CloseLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable synced_;  // a sync ended (or the file was closed)
    std::string path_;
    std::string runDirectory_;
    int fd_ = -1;
    bool syncing_ = false;            // one appender syncs, without the lock, for every entry written before it
    unsigned long long written_ = 0;  // entries written so far
    unsigned long long durable_ = 0;  // of those, the first ones a finished sync covers
};

// Journals registered in the run directory that still exist and that no running run holds (on Windows a running
// run's journal is listed too); registrations of journals that are gone are dropped.
std::vector<std::string> UnfinishedJournals(const std::string& runDirectory);

// Whether a run (of this or another program) is appending to the journal now.
bool JournalInUse(const std::string& path);

// Reads a journal whole. A damaged last entry (or a damaged entry and everything after it) is dropped and described
// in `run.damage`; an entry for a row already read is dropped as a duplicate. False (with a one-line reason) when
// the file cannot be read or its header is damaged.
bool ReadJournal(const std::string& path, RecoveredRun& run, std::string* error);

// Deletes a journal and its registration (the user declined to recover it).
void DiscardJournal(const std::string& path);

}  // namespace tallowin
