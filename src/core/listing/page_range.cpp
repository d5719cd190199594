/*
 * Checks the page range the user types for a large shop and reads the boxes' text as numbers. It
 * also hands the answer from the window's thread to the waiting list-building thread through
 * PageRangeReply, whose first Answer or Withdraw decides what Wait returns.
 */
#include "listing/page_range.h"

#include <climits>

namespace tallowin {

PageRangeCheck CheckPageRange(int first, int last, int lastPage) {
    // With lastPage 40, first 5 and last 40 pass, but first 40 fails; blank boxes read as 0 and
    // fail here.
    if (last > lastPage || first >= lastPage || first < 1 || last < 1)
        return PageRangeCheck::OutOfBounds;
    // A valid range spans at most kPagesWithoutAsking + 1 pages.
    if (static_cast<long long>(last) - first > kPagesWithoutAsking || last < first) {
        // With first 3, last 38 passes (38 - 3 = 35), while last 39 or last 2 lands here.
        return PageRangeCheck::TooWideOrReversed;
    }
    return PageRangeCheck::Valid;
}

std::string PageRangeMessage(PageRangeCheck check) {
    switch (check) {
        case PageRangeCheck::OutOfBounds:
            return "起始页或结束页输入有误！请修改！";
        case PageRangeCheck::TooWideOrReversed:
            return "超始页大于结束页或间隔大于35页！请修改！";
        case PageRangeCheck::Valid:
            break;
    }
    return {};
}

int ReadPageNumber(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Past INT_MAX the value is pinned at INT_MAX + 1, so any digit count fits; "99999999999"
        // returns INT_MAX and "-99999999999" negates to INT_MIN.
        if (value > INT_MAX)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

void PageRangeReply::Answer(PageRange range) {
    {
        std::lock_guard lock(mutex_);
        // A later Answer or Withdraw is ignored.
        if (done_)
            return;
        done_ = true;
        range_ = range;
    }
    changed_.notify_all();
}

void PageRangeReply::Withdraw() {
    {
        std::lock_guard lock(mutex_);
        if (done_)
            return;
        // range_ stays empty, which is how Wait reports a withdrawn question.
        done_ = true;
    }
    changed_.notify_all();
}

std::optional<PageRange> PageRangeReply::Wait() {
    std::unique_lock lock(mutex_);
    // The predicate also returns at once when done_ was set before Wait began.
    changed_.wait(lock, [this] { return done_; });
    return range_;
}

}  // namespace tallowin
