#pragma once
// What a run has done so far, for a progress display. The display reads it a few times a second on its own
// thread (CollectionRun::Progress); workers only count.

#include <chrono>
#include <functional>
#include <string>

namespace tallowin {

struct RunProgress {
    int total = 0;
    int done = 0;  // items that ended, written or failed
    int written = 0;
    int failed = 0;
    bool paused = false;
    bool stopping = false;      // stopped: the workers are leaving and the package of the records so far is written
    double itemsPerMinute = 0;  // 0 until an item has ended
    double secondsLeft = -1;    // -1: not known yet
};

// One short line for a tray tip or a terminal: "12/100  3.4个/分钟  剩余约26分钟", with "已暂停" or "正在停止"
// when paused or stopping.
std::string ProgressLine(const RunProgress& progress);

// Rate and time left measured over the run's active time: a paused stretch counts for neither.
class ProgressClock {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit ProgressClock(Clock now = [] { return std::chrono::steady_clock::now(); });

    // `alreadyDone`: items that count as done before this start (a resumed run's); they count for done, not for
    // the rate.
    void Start(int alreadyDone = 0);
    void Pause();
    void Continue();
    double ActiveSeconds() const;
    // Sets itemsPerMinute and secondsLeft from done, total and the active time.
    void Fill(RunProgress& progress) const;

private:
    Clock now_;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point pausedAt_{};
    std::chrono::steady_clock::duration pausedFor_{};
    bool paused_ = false;
    int alreadyDone_ = 0;
};

}  // namespace tallowin
