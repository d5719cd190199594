#pragma once
// The copied-items library: every item a run wrote, with its values at the time, and every later check of it. A
// SQLite database beside the options files, shared by the window and the command-line runner. All writes of a
// process go through one writer thread that batches them in transactions; reads use a connection of their own.
// A database that cannot be used never stops a run: the library says so once and does nothing after. A file that is
// not this program's library (no mark of ours in its header, and not an earlier version's library) is left exactly
// as it was, and so is a damaged one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "library/change_kind.h"
#include "package/library_item.h"

namespace tallowin {

struct LibraryRecheck {
    std::string itemNumber;
    long long checkedAt = 0;
    std::vector<ChangeKind> kinds;  // an item can change price and stock at once
    std::string price;              // the values the check saw
    std::string stock;
    std::vector<SkuValue> skus;
    std::string detail;  // old → new texts, or the reason of a failure
};

// What Items returns: the last copy of each item that matches every non-empty part.
struct LibraryFilter {
    std::string text = {};         // in the title, the item number or the shop
    std::string shop = {};         // exactly
    std::string packagePath = {};  // exactly
    long long copiedSince = 0;
    std::size_t limit = 0;  // 0: all
};

// Receives a whole message without time stamp or line end.
using LibraryLog = std::function<void(const std::string& message)>;

class CopiedLibrary {
public:
    static constexpr int kSchemaVersion = 2;

    // Never null: a database that cannot be opened, read or migrated gives a library that has logged why once and
    // does nothing. A second process that holds the file waits up to `busyMilliseconds` before that.
    static std::shared_ptr<CopiedLibrary> Open(const std::string& path, LibraryLog log, int busyMilliseconds = 3000);
    // run directory + "/options/library.db"
    static std::string DefaultPath(const std::string& runDirectory);

    ~CopiedLibrary();  // writes what is queued, then ends its writer
    CopiedLibrary(const CopiedLibrary&) = delete;
    CopiedLibrary& operator=(const CopiedLibrary&) = delete;

    // Queued; never waits for the disk. A copy of an item into the same package path replaces the earlier one (an
    // empty shop, address or main picture keeps the earlier one's).
    void RecordCopy(LibraryItem item);
    void RecordRecheck(LibraryRecheck check);
    // Queued: the copies into `packagePath` recorded at or after `since` are dropped (a run stopped without its
    // package).
    void ForgetCopies(const std::string& packagePath, long long since);
    // Queued: the copies of these items into `packagePath` are dropped (a journal discarded unrecovered).
    void ForgetItems(const std::string& packagePath, const std::vector<std::string>& itemNumbers);
    // Waits until everything queued before the call is on disk (or given up).
    void Flush();
    // As Flush, but gives up waiting (false) once `stop` is set; the writes go on. `stop` is read every few
    // milliseconds, so that a thread waiting here can be ended at once.
    bool Flush(const std::atomic<bool>& stop);

    // The time of each listed item's last copy; items never copied are not in the map.
    std::unordered_map<std::string, long long> LastCopied(const std::vector<std::string>& itemNumbers);
    std::optional<LibraryItem> LastCopy(const std::string& itemNumber);
    std::vector<LibraryItem> Items(const LibraryFilter& filter = {});
    // Oldest first.
    std::vector<LibraryRecheck> History(const std::string& itemNumber);

    bool Available() const;
    // Why the library is not available ("" while it is).
    std::string Problem() const;
    const std::string& Path() const { return path_; }

    struct Connection;  // a sqlite3 handle and its statements

private:
    struct Forget {
        std::string packagePath;
        long long since = 0;
        std::string itemNumber;  // empty: every item
    };
    using Write = std::variant<LibraryItem, LibraryRecheck, Forget>;
    void Queue(Write write);

    CopiedLibrary(std::string path, LibraryLog log);
    // Opens both connections on a file that is ours, whole and writable (one that is not is left as it was).
    bool OpenFile(std::string* error);
    // The file at path_ is still the one the writer has open (not deleted, moved or replaced).
    bool StillTheFile();
    void Fail(const std::string& reason);
    void WriterLoop();
    // Writes a batch; one that meets another process's lock waits and is tried again, up to kBusyGiveUp.
    void WriteWithRetries(std::vector<Write>& batch);
    // SQLITE_OK, or the code of the failure with its text in `error`.
    int WriteBatch(std::vector<Write>& batch, std::string* error);

    static constexpr std::chrono::seconds kBusyGiveUp{60};

    std::string path_;
    LibraryLog log_;
    int busyMilliseconds_ = 3000;
    mutable std::mutex stateLock_;  // guards problem_ and the queue below
    std::string problem_;
    std::unique_ptr<Connection> writer_;
    std::unique_ptr<Connection> reader_;
    std::mutex readLock_;
    std::condition_variable queued_;
    std::condition_variable written_;
    std::deque<Write> queue_;
    unsigned long long queuedCount_ = 0;   // writes ever queued
    unsigned long long handledCount_ = 0;  // writes ever taken off the queue and written or given up
    bool ending_ = false;
    std::thread writerThread_;
};

}  // namespace tallowin
