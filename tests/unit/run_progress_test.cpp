#include "run/run_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "collector/item_outcome.h"

namespace {

using tallowin::ProgressClock;
using tallowin::RunProgress;
using Clock = std::chrono::steady_clock;

// A clock the test moves by hand.
struct FakeClock {
    Clock::time_point now{};
    void Advance(double seconds) {
        now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
};

struct ProgressCase {
    const char* name;
    int total;
    int alreadyDone;  // a resumed run's items
    int done;
    // Seconds of running, then alternately paused and running stretches; the clock is read at the end of the last.
    std::vector<double> stretches;
    double perMinute;
    double secondsLeft;
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgressArithmetic : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressArithmetic, CountsOnlyActiveTime) {
    const ProgressCase& c = GetParam();
    FakeClock fake;
    ProgressClock clock([&fake] { return fake.now; });
    clock.Start(c.alreadyDone);
    bool running = true;
    for (std::size_t i = 0; i < c.stretches.size(); ++i) {
        fake.Advance(c.stretches[i]);
        if (i + 1 < c.stretches.size()) {
            running ? clock.Pause() : clock.Continue();
            running = !running;
        }
    }
    RunProgress progress;
    progress.total = c.total;
    progress.done = c.done;
    clock.Fill(progress);
    EXPECT_NEAR(progress.itemsPerMinute, c.perMinute, 1e-9);
    EXPECT_NEAR(progress.secondsLeft, c.secondsLeft, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(RunProgress, ProgressArithmetic,
                         testing::Values(
                             // 10 items in 60 s: 10 a minute, 90 left take 9 minutes.
                             ProgressCase{"Steady", 100, 0, 10, {60}, 10, 540},
                             // The same work with two minutes of pause in the middle: the pause counts for nothing.
                             ProgressCase{"PauseExcluded", 100, 0, 10, {30, 120, 30}, 10, 540},
                             // Paused at the end: the clock stands still while paused.
                             ProgressCase{"PausedNow", 100, 0, 10, {60, 600}, 10, 540},
                             // Nothing ended yet: no rate, time left not known.
                             ProgressCase{"NothingYet", 100, 0, 0, {60}, 0, -1},
                             // All done: nothing left.
                             ProgressCase{"AllDone", 20, 0, 20, {120}, 10, 0},
                             // A resumed run: 40 items came from its journal; 10 in a minute are this run's rate.
                             ProgressCase{"ResumedItemsAreNotRate", 100, 40, 50, {60}, 10, 300}),
                         [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

TEST(RunProgress, LineShowsCountRateTimeLeftAndState) {
    struct LineCase {
        RunProgress progress;
        const char* line;
    };
    const LineCase cases[] = {
        {{100, 12, 10, 2, false, false, 3.44, 26 * 60 - 5}, "12/100  3.4个/分钟  剩余约26分钟"},
        {{100, 0, 0, 0, false, false, 0, -1}, "0/100"},
        {{100, 99, 99, 0, true, false, 20, 3}, "99/100  20.0个/分钟  剩余不到1分钟  已暂停"},
        {{1000, 10, 10, 0, false, true, 1, 990 * 60}, "10/1000  1.0个/分钟  剩余约16小时30分钟  正在停止"},
        {{5, 5, 4, 1, false, false, 30, 0}, "5/5  30.0个/分钟"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(tallowin::ProgressLine(c.progress), c.line);
}

TEST(ItemOutcome, EveryReasonHasItsOwnKeyAndText) {
    using tallowin::ItemReason;
    const ItemReason reasons[] = {ItemReason::Written, ItemReason::NoPage,  ItemReason::TimedOut,  ItemReason::Blocked,
                                  ItemReason::NoTitle, ItemReason::Stopped, ItemReason::NotWritten};
    const char* const keys[] = {"written", "no-page", "timeout", "blocked", "no-title", "stopped", "not-written"};
    std::set<std::string> texts;
    for (std::size_t i = 0; i < std::size(reasons); ++i) {
        EXPECT_EQ(tallowin::ReasonKey(reasons[i]), keys[i]);
        EXPECT_TRUE(texts.insert(std::string(tallowin::ReasonText(reasons[i]))).second) << keys[i];
    }
}

}  // namespace
