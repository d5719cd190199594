#pragma once
// The page range the user narrows a large shop to, and the hand-over of the answer from the window's thread to
// the list-building thread.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace tallowin {

// Shops with more listing pages than this ask for a range.
inline constexpr int kPagesWithoutAsking = 35;

struct PageRange {
    int first = 0;
    int last = 0;
};

enum class PageRangeCheck { Valid, OutOfBounds, TooWideOrReversed };

// first/last as read from the two boxes (blank reads as 0), against the shop's page count.
PageRangeCheck CheckPageRange(int first, int last, int lastPage);
// The message for an invalid range; "" for a valid one.
std::string PageRangeMessage(PageRangeCheck check);
// A box's text read as a number the way the window reads it: leading blanks skipped, optional sign, the digits
// that follow; anything else reads as 0. Clamped to the int range.
int ReadPageNumber(const std::string& text);

// One question, answered once from any thread or withdrawn when the command stops.
class PageRangeReply {
public:
    void Answer(PageRange range);
    void Withdraw();
    // Blocks until answered or withdrawn; nothing when withdrawn.
    std::optional<PageRange> Wait();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::optional<PageRange> range_;
};

}  // namespace tallowin
