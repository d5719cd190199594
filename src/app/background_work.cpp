#include "app/background_work.h"

namespace tallowin {

BackgroundWork::BackgroundWork(QObject* parent) : QObject(parent) {}

BackgroundWork::~BackgroundWork() {
    stop_ = true;
    for (std::thread& thread : threads_)
        thread.join();
    // The ends still queued are dropped with this object, on this thread: what they hold (a library) ends here.
}

void BackgroundWork::Start(Work work) {
    threads_.emplace_back();
    const auto piece = std::prev(threads_.end());
    // Work that holds a library moves it into its end, so that the last reference is never let go on the worker
    // (the library would end there, and its last words reach the window from the wrong thread).
    *piece = std::thread([this, piece, work = std::move(work)]() mutable {
        std::function<void()> end = work(stop_);
        QMetaObject::invokeMethod(
            this,
            [this, piece, end = std::move(end)] {
                piece->join();
                threads_.erase(piece);
                if (end)
                    end();
                emit finished();
            },
            Qt::QueuedConnection);
    });
}

void BackgroundWork::Post(std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

}  // namespace tallowin
