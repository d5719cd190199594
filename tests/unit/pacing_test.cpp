/*
 * Drives HostPacer through a clock that moves only when the pacer sleeps, so every wait can be
 * read exactly as elapsed time. AwaitTurn holds a caller until the host's next slot, set either by
 * a requests-per-second cap or by a backoff window that AnswerArrived opens after a 429 or 503
 * answer. It returns false when the cancel hook stops it. AnswerArrived also tells the caller
 * whether another try is allowed. Hosts are paced apart, TakeNotices hands back one message for
 * each held host in these runs, and Reset forgets both hosts and notices.
 */
#include "web/pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using std::chrono::milliseconds;
using tallowin::HostPacer;
using tallowin::PacingSettings;

// Time moves only when the pacer sleeps.
class FakeClock final : public tallowin::PacingClock {
public:
    std::chrono::steady_clock::time_point Now() override { return now_; }
    // Each sleep advances time by exactly its length and is tallied, so tests can check both the
    // total waited and how many sleeps the pacer made.
    void Sleep(milliseconds duration) override {
        now_ += duration;
        slept_ += duration;
        ++sleeps_;
    }
    // All sleeps are whole milliseconds, so the cast never truncates and elapsed time equals the
    // sum of sleeps.
    milliseconds Elapsed() const { return std::chrono::duration_cast<milliseconds>(now_ - start_); }
    milliseconds slept_{0};
    int sleeps_ = 0;

private:
    // Declared before now_ so it is initialised first; now_ copies it. Starting one hour past the
    // clock's epoch keeps every time point above zero, and Elapsed counts from here so tests read
    // durations from 0.
    std::chrono::steady_clock::time_point start_{std::chrono::hours(1)};
    std::chrono::steady_clock::time_point now_{start_};
};

TEST(HostOfAddress, TakesHostAndPortInLowerCase) {
    struct Case {
        const char* address;
        const char* host;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8123/item_get", "127.0.0.1:8123"},
        {"https://Item.Example.COM/item.htm?id=1", "item.example.com"},
        {"//detail.example/sib.htm", "detail.example"},
        {"http://user:pw@host.example:81?x=1", "host.example:81"},
        {"http://host.example#top", "host.example"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tallowin::HostOfAddress(c.address), c.host) << c.address;
}

TEST(Pacing, CapHoldsPerHost) {
    FakeClock clock;
    HostPacer pacer(clock);
    PacingSettings settings;
    // With 4 per second the slots are 1000 / 4 = 250 ms apart: the first turn goes at once, and
    // each of the next four waits 250 ms.
    settings.requestsPerSecond = 4;  // one every 250 ms
    std::vector<milliseconds> turns;
    for (int i = 0; i < 5; ++i) {
        // The empty hook {} is passed wherever no stop is wanted.
        ASSERT_TRUE(pacer.AwaitTurn("a.example", settings, {}));
        turns.push_back(clock.Elapsed());
    }
    EXPECT_EQ(turns, (std::vector<milliseconds>{milliseconds(0), milliseconds(250), milliseconds(500),
                                                milliseconds(750), milliseconds(1000)}));
    // Another host has its own slots: no wait.
    const milliseconds before = clock.Elapsed();
    ASSERT_TRUE(pacer.AwaitTurn("b.example", settings, {}));
    EXPECT_EQ(clock.Elapsed(), before);
    // Said once for the capped host, whatever the number of waits.
    const std::vector<std::string> notices = pacer.TakeNotices();
    // Four capped waits on a.example and none on b.example still yield a single notice, carrying
    // the host and the rate 4.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("a.example"), std::string::npos);
    EXPECT_NE(notices[0].find("每秒最多 4 个"), std::string::npos) << notices[0];
}

TEST(Pacing, NoCapNoWait) {
    FakeClock clock;
    HostPacer pacer(clock);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(pacer.AwaitTurn("a.example", PacingSettings{}, {}));
    // Default settings set no cap and no backoff, so twenty turns in a row never sleep.
    EXPECT_EQ(clock.sleeps_, 0);
    EXPECT_TRUE(pacer.TakeNotices().empty());
}

TEST(Pacing, BackOffGrowsIsBoundedAndEndsRetries) {
    FakeClock clock;
    HostPacer pacer(clock);
    PacingSettings settings;
    settings.firstBackoff = milliseconds(100);
    settings.longestBackoff = milliseconds(300);
    // The window starts at 100 ms, grows to 200 ms and then holds at the 300 ms ceiling. With
    // busyRetries 4, attempts 0 to 3 may retry and attempt 4 may not, yet the window still applies
    // to the next turn.
    settings.busyRetries = 4;
    struct Step {
        long status;
        bool again;
        milliseconds wait;  // before the next turn
    };
    const Step steps[] = {
        {429, true, milliseconds(100)}, {503, true, milliseconds(200)},  {429, true, milliseconds(300)},
        {503, true, milliseconds(300)}, {429, false, milliseconds(300)},
    };
    ASSERT_TRUE(pacer.AwaitTurn("a.example", settings, {}));
    for (int attempt = 0; attempt < static_cast<int>(std::size(steps)); ++attempt) {
        const Step& step = steps[attempt];
        // attempt is the zero-based number of the try that got this answer.
        EXPECT_EQ(pacer.AnswerArrived("a.example", step.status, attempt, settings), step.again) << attempt;
        const milliseconds before = clock.Elapsed();
        ASSERT_TRUE(pacer.AwaitTurn("a.example", settings, {}));
        EXPECT_EQ(clock.Elapsed() - before, step.wait) << attempt;
    }
    // A good answer ends the growth: the next busy answer waits the first time again.
    EXPECT_FALSE(pacer.AnswerArrived("a.example", 200, 0, settings));
    EXPECT_TRUE(pacer.AnswerArrived("a.example", 429, 0, settings));
    const milliseconds before = clock.Elapsed();
    ASSERT_TRUE(pacer.AwaitTurn("a.example", settings, {}));
    EXPECT_EQ(clock.Elapsed() - before, milliseconds(100));
    // The other host is not held; the busy one is named once.
    const milliseconds other = clock.Elapsed();
    ASSERT_TRUE(pacer.AwaitTurn("b.example", settings, {}));
    EXPECT_EQ(clock.Elapsed(), other);
    const std::vector<std::string> notices = pacer.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    // Both 429 and 503 were answered, yet the single notice names the host with the first busy
    // status, 429.
    EXPECT_NE(notices[0].find("a.example 回答 429"), std::string::npos) << notices[0];
}

TEST(Pacing, OtherAnswersAreNotRetried) {
    FakeClock clock;
    HostPacer pacer(clock);
    // No answer, success, not found and the other server errors are not retried and leave no
    // notice; among the statuses tested only 429 and 503 start a backoff.
    for (const long status : {0L, 200L, 404L, 500L, 502L, 504L})
        EXPECT_FALSE(pacer.AnswerArrived("a.example", status, 0, PacingSettings{})) << status;
    EXPECT_TRUE(pacer.TakeNotices().empty());
}

TEST(Pacing, StopEndsAWaitAtOnce) {
    FakeClock clock;
    HostPacer pacer(clock);
    PacingSettings settings;
    settings.firstBackoff = milliseconds(60'000);
    settings.longestBackoff = milliseconds(60'000);
    // A 503 before any turn already opens a 60 s window for the host's first turn.
    ASSERT_TRUE(pacer.AnswerArrived("a.example", 503, 0, settings));
    bool stopped = false;
    // The hook turns true once the pacer has slept, so the pacer must check it between slices of
    // at most kWaitSlice rather than sleep the whole 60 s.
    const tallowin::CancelHook cancel = [&stopped, &clock] {
        if (clock.sleeps_ > 0)
            stopped = true;
        return stopped;
    };
    // A stopped wait returns false, so the caller sends no request.
    EXPECT_FALSE(pacer.AwaitTurn("a.example", settings, cancel));
    EXPECT_LE(clock.slept_, HostPacer::kWaitSlice) << "the wait ended at the first look after the stop";
    // A stop before the turn: no wait at all, and no request.
    FakeClock idle;
    HostPacer fresh(idle);
    // A hook that is true from the start ends the turn before any sleep.
    EXPECT_FALSE(fresh.AwaitTurn("a.example", PacingSettings{}, [] { return true; }));
    EXPECT_EQ(idle.sleeps_, 0);
}

TEST(Pacing, ResetForgetsHostsAndNotices) {
    FakeClock clock;
    HostPacer pacer(clock);
    PacingSettings settings;
    settings.firstBackoff = milliseconds(1000);
    pacer.AnswerArrived("a.example", 429, 0, settings);
    // After Reset the 1 s window and its notice are gone: the next turn neither sleeps nor leaves
    // a message.
    pacer.Reset();
    EXPECT_TRUE(pacer.TakeNotices().empty());
    ASSERT_TRUE(pacer.AwaitTurn("a.example", settings, {}));
    EXPECT_EQ(clock.sleeps_, 0);
}

}  // namespace
