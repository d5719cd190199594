/*
 * Pause, continue and stop through two atomic flags. Checkpoint parks workers on a condition
 * variable that Continue and Stop notify. Counters under the mutex track live and parked workers.
 */
#include "run/run_control.h"

namespace tallowin {

void RunControl::Pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void RunControl::Continue() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}

void RunControl::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool RunControl::Checkpoint() {
    if (stopped_)
        return false;
    if (!paused_)
        return true;
    std::unique_lock lock(mutex_);
    ++parked_;
    // The predicate is checked under the lock, so a Continue or Stop that lands between the
    // lock-free reads and this wait still releases the worker.
    changed_.wait(lock, [this] { return !paused_ || stopped_; });
    --parked_;
    return !stopped_;
}

CancelHook RunControl::Hook() const {
    return [this] { return stopped_.load(); };
}

void RunControl::WorkerStarted() {
    std::lock_guard lock(mutex_);
    ++active_;
}

void RunControl::WorkerLeft() {
    std::lock_guard lock(mutex_);
    --active_;
}

int RunControl::ActiveWorkers() const {
    std::lock_guard lock(mutex_);
    return active_;
}

int RunControl::ParkedWorkers() const {
    std::lock_guard lock(mutex_);
    return parked_;
}

}  // namespace tallowin
