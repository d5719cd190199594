/*
 * Paces requests per host. HostPacer keeps, for each host, the next free slot under a
 * requests-per-second cap and a back-off deadline after busy answers. A caller runs AwaitTurn
 * before a request and AnswerArrived with its status after it; both change the per-host state
 * under one mutex, while waits happen outside it through a PacingClock. A host's first throttle
 * and first back-off each queue one notice, which TakeNotices drains, and Reset forgets all state.
 * ProcessPacer is the shared instance on the steady clock.
 */
#include "web/pacing.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "web/text.h"

namespace tallowin {
namespace {

std::mutex settingsMutex;
PacingSettings settings;

class SteadyClock final : public PacingClock {
public:
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

bool IsBusy(long httpStatus) {
    // Only 429 and 503 count as busy; any other status, error or not, ends a busy streak.
    return httpStatus == 429 || httpStatus == 503;
}

std::string Seconds(std::chrono::milliseconds duration) {
    // Rounds to tenths of a second: 1250 ms gives "1.3", 1249 ms gives "1.2" and 2000 ms gives
    // "2".
    const long long tenths = (duration.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

PacingSettings CurrentPacing() {
    std::lock_guard lock(settingsMutex);
    return settings;
}

void SetPacing(const PacingSettings& changed) {
    std::lock_guard lock(settingsMutex);
    settings = changed;
}

std::string HostOfAddress(std::string_view address) {
    const std::size_t scheme = address.find("://");
    std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
    if (scheme == std::string_view::npos && rest.substr(0, 2) == "//")
        rest.remove_prefix(2);
    rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    return ToLowerAscii(rest);
}

bool HostPacer::WaitUntil(std::chrono::steady_clock::time_point until, const CancelHook& cancel) {
    for (;;) {
        if (cancel && cancel())
            return false;
        const auto now = clock_.Now();
        if (now >= until)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        // Sleeps at least 1 ms and at most one kWaitSlice at a time, so a cancel is seen within
        // one slice.
        clock_.Sleep(std::clamp(left, std::chrono::milliseconds(1), kWaitSlice));
    }
}

bool HostPacer::AwaitTurn(const std::string& host, const PacingSettings& pacing, const CancelHook& cancel) {
    std::chrono::steady_clock::time_point slot;
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_.Now();
        Host& state = hosts_[host];
        slot = now;
        if (pacing.requestsPerSecond > 0) {
            // 4 requests per second make a 250 ms interval; three calls at the same moment get
            // slots at now, now + 250 ms and now + 500 ms.
            const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(1.0 / pacing.requestsPerSecond));
            // The slot is taken under the lock before any wait, so callers line up in lock order;
            // a caller cancelled later still leaves its slot used.
            slot = std::max(now, state.nextSlot);
            state.nextSlot = slot + interval;
            // The notice is queued only when this request actually waits, and only once per host
            // until Reset.
            if (slot > now && cappedSaid_.insert(host).second) {
                std::string rate = std::to_string(pacing.requestsPerSecond);
                // to_string writes six decimals: "2.500000" becomes "2.5" and "3.000000" becomes
                // "3".
                rate.erase(rate.find_last_not_of('0') + 1);
                if (!rate.empty() && rate.back() == '.')
                    rate.pop_back();
                notices_.push_back("对 " + host + " 的请求已限速：每秒最多 " + rate + " 个\r\n");
            }
        }
    }
    // The wait runs outside the lock, so other callers and hosts go on.
    if (!WaitUntil(slot, cancel))
        return false;
    // A back-off that another request started meanwhile holds this one too.
    for (;;) {
        std::chrono::steady_clock::time_point busyUntil;
        {
            std::lock_guard lock(mutex_);
            // busyUntil is read again on each pass, because AnswerArrived may have pushed it later
            // during the wait.
            busyUntil = hosts_[host].busyUntil;
        }
        if (clock_.Now() >= busyUntil)
            return !(cancel && cancel());
        if (!WaitUntil(busyUntil, cancel))
            return false;
    }
}

bool HostPacer::AnswerArrived(const std::string& host, long httpStatus, int attempt, const PacingSettings& pacing) {
    std::lock_guard lock(mutex_);
    Host& state = hosts_[host];
    if (!IsBusy(httpStatus)) {
        // Any other answer resets the streak, so the next back-off starts again from firstBackoff.
        state.busyStreak = 0;
        return false;
    }
    // The wait is firstBackoff times 2 to the power of the streak, capped at longestBackoff: with
    // 1000 ms and 8000 ms, busy streaks 0 to 4 wait 1, 2, 4, 8 and 8 s.
    const double grown = static_cast<double>(pacing.firstBackoff.count()) * std::pow(2.0, state.busyStreak);
    const auto wait = std::chrono::milliseconds(
        static_cast<long long>(std::min(grown, static_cast<double>(pacing.longestBackoff.count()))));
    state.busyStreak = std::min(state.busyStreak + 1, 30);
    // The max keeps a shorter new wait from cutting short one already set.
    state.busyUntil = std::max(state.busyUntil, clock_.Now() + wait);
    if (busySaid_.insert(host).second) {
        notices_.push_back(host + " 回答 " + std::to_string(httpStatus) +
                           "（请求过多或暂不可用）：对它的请求放慢，先等 " + Seconds(wait) +
                           " 秒再试，等待逐次加长，最长 " + Seconds(pacing.longestBackoff) + " 秒\r\n");
    }
    // True, meaning retry, while `attempt` is below busyRetries.
    return attempt < pacing.busyRetries;
}

std::vector<std::string> HostPacer::TakeNotices() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> taken;
    // The swap hands the notices out and empties the queue in one step under the lock.
    taken.swap(notices_);
    return taken;
}

void HostPacer::Reset() {
    std::lock_guard lock(mutex_);
    hosts_.clear();
    cappedSaid_.clear();
    busySaid_.clear();
    notices_.clear();
}

HostPacer& ProcessPacer() {
    // Both are built on the first call, and every caller shares this one pacer.
    static SteadyClock clock;
    static HostPacer pacer(clock);
    return pacer;
}

}  // namespace tallowin
