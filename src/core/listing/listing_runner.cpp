/*
 * Runs one list-building command at a time on a thread of its own. Start copies the saved crawl
 * state in, AddToList works on that copy, and the copy is stored back only when the command ends,
 * so State reports the last finished command. ListingStop carries a stop request to the command
 * and also withdraws any page-range question it is waiting on, so a stop releases a thread blocked
 * in Wait.
 */
#include "listing/listing_runner.h"

#include <utility>

namespace tallowin {

// The reply is copied out under the lock and withdrawn after the lock is released, so Withdraw
// never runs while mutex_ is held.
void ListingStop::Request() {
    requested_ = true;
    std::shared_ptr<PageRangeReply> pending;
    {
        std::lock_guard lock(mutex_);
        pending = pending_;
    }
    if (pending)
        pending->Withdraw();
}

void ListingStop::Reset() {
    std::lock_guard lock(mutex_);
    requested_ = false;
    pending_.reset();
}

void ListingStop::SetPendingQuestion(std::shared_ptr<PageRangeReply> reply) {
    {
        std::lock_guard lock(mutex_);
        pending_ = reply;
    }
    // A stop that came just before the question was registered must still release it.
    if (reply && requested_)
        reply->Withdraw();
}

ListingRunner::~ListingRunner() {
    // The command's lambda captures this, so the thread has to end before the members it uses are
    // destroyed.
    RequestStop();
    Join();
}

bool ListingRunner::Start(AddToListRequest request, ListingSettings settings, ListingHost& host,
                          std::function<void()> finished) {
    std::lock_guard lock(mutex_);
    if (running_)
        return false;
    if (thread_.joinable())
        thread_.join();  // the previous command has already said it finished
    running_ = true;
    stop_.Reset();
    // host and this are captured by reference: both must outlive the command, which the
    // destructor's stop-and-join ensures for the runner.
    thread_ = std::thread(
        [this, request = std::move(request), settings = std::move(settings), &host, finished = std::move(finished)] {
            // The command works on a copy, so a State() call meanwhile returns the previous
            // command's result, never a half-updated one.
            CrawlState state;
            {
                std::lock_guard stateLock(mutex_);
                state = state_;
            }
            AddToList(request, settings, state, host, stop_);
            {
                std::lock_guard stateLock(mutex_);
                state_ = state;
                // running_ is cleared before finished is called, so from that point Start accepts
                // a new command.
                running_ = false;
            }
            if (finished)
                finished();
        });
    return true;
}

void ListingRunner::RequestStop() {
    stop_.Request();
}

void ListingRunner::Join() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        // The thread is moved out and joined after the lock is released, because the worker takes
        // mutex_ at its end; joining under the lock would wait forever.
        thread = std::move(thread_);
    }
    if (thread.joinable())
        thread.join();
}

bool ListingRunner::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

CrawlState ListingRunner::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace tallowin
