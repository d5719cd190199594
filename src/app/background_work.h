#pragma once
// Work the window must not wait for (a library flush, a re-check's start, an update package, a program opening a
// folder) on threads of its own. Each piece's end comes back to this object's thread as a queued call; the threads
// are owned: the destructor asks the work to stop and joins them, so an end never reaches a window that is gone.

#include <QObject>
#include <atomic>
#include <functional>
#include <list>
#include <thread>

namespace tallowin {

class BackgroundWork final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundWork)

public:
    // What runs on the worker: it returns what then runs on this object's thread (may be empty). `stop` is set when
    // the owner goes; long work checks it and gives up.
    using Work = std::function<std::function<void()>(const std::atomic<bool>& stop)>;

    explicit BackgroundWork(QObject* parent = nullptr);
    ~BackgroundWork() override;

    void Start(Work work);
    // From a worker: `step` runs on this object's thread (a progress display), unless the owner is gone.
    void Post(std::function<void()> step);
    // Some piece has not yet come back.
    bool Busy() const { return !threads_.empty(); }

signals:
    // After a piece's end ran.
    void finished();

private:
    std::atomic<bool> stop_{false};
    std::list<std::thread> threads_;  // on this object's thread only
};

}  // namespace tallowin
