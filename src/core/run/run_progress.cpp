/*
 * Turns a RunProgress into one display line and measures the rate behind it. ProgressClock takes
 * its time source as a function, steady_clock by default. Start records the start time, and each
 * Pause/Continue pair adds the paused stretch to pausedFor_, so active time is elapsed time minus
 * pauses. Fill divides the items ended since Start by that time; it needs Start to have been
 * called.
 */
#include "run/run_progress.h"

#include <cmath>
#include <cstdio>

namespace tallowin {
namespace {

std::string TimeLeftText(double seconds) {
    if (seconds < 60)
        return "剩余不到1分钟";
    // Minutes are rounded up: 61 s shows 2 minutes, and 3700 s gives 62 minutes, shown as 1小时2分钟.
    const long minutes = static_cast<long>(std::ceil(seconds / 60));
    if (minutes < 60)
        return "剩余约" + std::to_string(minutes) + "分钟";
    return "剩余约" + std::to_string(minutes / 60) + "小时" + std::to_string(minutes % 60) + "分钟";
}

}  // namespace

std::string ProgressLine(const RunProgress& progress) {
    std::string line = std::to_string(progress.done) + "/" + std::to_string(progress.total);
    if (progress.itemsPerMinute > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", progress.itemsPerMinute);
        line += "  " + std::string(rate) + "个/分钟";
    }
    // Time left is left out while it is unknown (-1) or once everything is done.
    if (progress.secondsLeft >= 0 && progress.done < progress.total)
        line += "  " + TimeLeftText(progress.secondsLeft);
    // Stopping is shown in place of paused.
    if (progress.stopping)
        line += "  正在停止";
    else if (progress.paused)
        line += "  已暂停";
    return line;
}

ProgressClock::ProgressClock(Clock now) : now_(std::move(now)) {}

void ProgressClock::Start(int alreadyDone) {
    started_ = now_();
    pausedFor_ = {};
    paused_ = false;
    alreadyDone_ = alreadyDone;
}

void ProgressClock::Pause() {
    // Repeated calls are ignored, so no stretch is counted twice.
    if (paused_)
        return;
    paused_ = true;
    pausedAt_ = now_();
}

void ProgressClock::Continue() {
    if (!paused_)
        return;
    paused_ = false;
    pausedFor_ += now_() - pausedAt_;
}

double ProgressClock::ActiveSeconds() const {
    // While paused, the time stops at the pause's start; the stretch is added to pausedFor_ only
    // on Continue.
    const auto end = paused_ ? pausedAt_ : now_();
    return std::chrono::duration<double>(end - started_ - pausedFor_).count();
}

void ProgressClock::Fill(RunProgress& progress) const {
    progress.itemsPerMinute = 0;
    progress.secondsLeft = -1;
    // Items done before Start count in done and in what is left, but not in the rate. E.g. 40 of
    // 100 done, 10 of them before Start, 300 active seconds: 30/300 = 0.1 per second, 6 per
    // minute, and 60 left take 600 s.
    const int doneHere = progress.done - alreadyDone_;
    const double active = ActiveSeconds();
    if (doneHere <= 0 || active <= 0)
        return;
    const double perSecond = doneHere / active;
    progress.itemsPerMinute = perSecond * 60;
    const int left = progress.total - progress.done;
    progress.secondsLeft = left > 0 ? left / perSecond : 0;
}

}  // namespace tallowin
