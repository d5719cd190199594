#pragma once
// Pause, continue and stop for the five workers. Cooperative: workers call Checkpoint between stages and the
// requests they make carry CancelHook(), which ends a transfer once the run is stopped. A paused worker waits
// on a condition variable at its next checkpoint, holding no lock.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "web/http.h"

namespace tallowin {

class RunControl {
public:
    void Pause();
    void Continue();
    void Stop();

    bool Paused() const { return paused_.load(); }
    bool Stopped() const { return stopped_.load(); }

    // Waits while the run is paused; false once it is stopped (the worker then leaves its loop).
    bool Checkpoint();
    // For every request of the run: true when the transfer must end now.
    CancelHook Hook() const;

    // Workers that are alive, and how many of them wait at a checkpoint of a paused run.
    void WorkerStarted();
    void WorkerLeft();
    int ActiveWorkers() const;
    int ParkedWorkers() const;

private:
    std::atomic<bool> paused_{false};
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int active_ = 0;
    int parked_ = 0;
};

}  // namespace tallowin
