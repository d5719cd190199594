#pragma once
// Runs "添加到列表" commands one at a time on a thread of their own and keeps the crawl state between them.

#include <functional>
#include <mutex>
#include <thread>

#include "listing/list_command.h"

namespace tallowin {

class ListingRunner {
public:
    ListingRunner() = default;
    ~ListingRunner();  // stops and joins a running command
    ListingRunner(const ListingRunner&) = delete;
    ListingRunner& operator=(const ListingRunner&) = delete;

    // Starts one command; false when one is still running. `finished` is called on the command's thread as its
    // last act (after the last line and row).
    bool Start(AddToListRequest request, ListingSettings settings, ListingHost& host,
               std::function<void()> finished = {});
    // Asks the running command to end: its request is cancelled, a page-range question is withdrawn, and the
    // log says where it stopped.
    void RequestStop();
    // Waits for the command's thread to end (at once when none runs).
    void Join();
    bool Running() const;
    // The crawl state as the last finished command left it.
    CrawlState State() const;

private:
    mutable std::mutex mutex_;
    std::thread thread_;
    bool running_ = false;
    CrawlState state_;
    ListingStop stop_;
};

}  // namespace tallowin
