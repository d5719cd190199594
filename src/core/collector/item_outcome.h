#pragma once
// How one item of a run ended: written, or failed for one reason of a small fixed set. The reason is what the
// completion window lists and what `tallowin-collect --report` writes.

#include <string>
#include <string_view>

namespace tallowin {

enum class ItemReason {
    Written,       // the record is in the package
    Incomplete,    // the record is in the package, but without some of its fields (the outcome's detail names them)
    NoPage,        // the channel answered nothing (no connection, an error status, an empty answer)
    TimedOut,      // the item page's request, or the whole item, ran out of time
    Blocked,       // the answer was a login, verification or access-denied page
    NoTitle,       // a page came but held no title: the page's layout may have changed
    ChannelError,  // the channel answered with an error of its own (the detail gives its code and message)
    Stopped,       // the run was stopped before the item was finished (or before it was begun)
    NotWritten,    // collected, but the package could not be written
    Checked,       // a re-check compared the item with its package and it gave no record (nothing changed)
    Gone,          // a re-check: the marketplace says the item is not there, or off the shelf
    Unread,        // a re-check: a price, stock or SKU could not be read (the detail says which and why)
};

// The report file's word for a reason: "written", "incomplete", "no-page", "timeout", "blocked", "no-title",
// "channel-error", "stopped", "not-written", "checked", "gone", "unread".
std::string_view ReasonKey(ItemReason reason);
// The window's words for a reason, in Chinese.
std::string_view ReasonText(ItemReason reason);

struct ItemOutcome {
    int row = -1;  // 0-based row of the run
    std::string itemNumber;
    std::string title;  // the list row's title
    ItemReason reason = ItemReason::Stopped;
    std::string detail;  // what an incomplete item lacks, or the channel's error; "" otherwise
    double seconds = 0;  // from claiming the item to its end
    int requests = 0;    // requests made for it, pictures included

    // The record is in the package (whole or incomplete).
    bool Written() const { return reason == ItemReason::Written || reason == ItemReason::Incomplete; }
};

}  // namespace tallowin
