#pragma once
// What a list-building command needs from whoever shows its results (the main window, a test).
// Every call comes from the command's own thread, in the order the lines and rows belong in the window.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "listing/item_row.h"
#include "listing/page_range.h"

namespace tallowin {

class ListingHost {
public:
    virtual ~ListingHost() = default;
    // One whole log line: time stamp, message, "\r\n".
    virtual void AppendLog(const std::string& line) = 0;
    // A row for the end of the item list; the item count shown follows it.
    virtual void AddRow(const ItemRow& row) = 0;
    // Rows in the item list, counting every row this command has added so far.
    virtual int RowCount() const = 0;
    // Whether the list held a row of this item number when the command began.
    virtual bool Listed(const std::string& /*itemNumber*/) const { return false; }
    // Shows the page-range question without waiting for it; the answer goes to `reply` from any thread.
    virtual void AskPageRange(int lastPage, std::shared_ptr<PageRangeReply> reply) = 0;
};

// The user's "stop" for one command: read by the command between pages and inside every request; it also
// withdraws a page-range question that is being waited for.
class ListingStop {
public:
    void Request();
    bool Requested() const { return requested_.load(); }
    void Reset();
    // The question the command waits for now (nullptr when none); withdrawn at once when already stopped.
    void SetPendingQuestion(std::shared_ptr<PageRangeReply> reply);

private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    std::shared_ptr<PageRangeReply> pending_;
};

}  // namespace tallowin
