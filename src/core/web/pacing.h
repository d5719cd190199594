#pragma once
// How fast the program asks each host: an optional cap on requests per second, and a growing wait after a
// host answers 429 or 503 before the request is made again. Settings in options/endpoints.ini [limits];
// the cap is off unless set. Every request goes through the process's pacer (RunTransfer).

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

namespace tallowin {

struct PacingSettings {
    double requestsPerSecond = 0;                      // per host; 0: no cap. RequestsPerSecondPerHost
    int busyRetries = 3;                               // a busy answer is asked again at most this often. BusyRetries
    std::chrono::milliseconds firstBackoff{2'000};     // the first wait after a busy answer. BusyFirstWaitMs
    std::chrono::milliseconds longestBackoff{60'000};  // the waits double up to this. BusyLongestWaitMs
};

PacingSettings CurrentPacing();
void SetPacing(const PacingSettings& settings);

// "host:port" of an address, lower case; "" when it has none.
std::string HostOfAddress(std::string_view address);

// Time as the pacer sees it; a test replaces it with a clock that moves only when slept on.
class PacingClock {
public:
    virtual ~PacingClock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

class HostPacer {
public:
    // A wait looks at the cancel hook at least this often.
    static constexpr std::chrono::milliseconds kWaitSlice{50};

    explicit HostPacer(PacingClock& clock) : clock_(clock) {}

    // Waits until the host may be asked: its next slot under the cap and the end of its back-off. False when
    // the cancel hook ended the wait (the request must not be made).
    bool AwaitTurn(const std::string& host, const PacingSettings& settings, const CancelHook& cancel);
    // After an answer with this status, the `attempt`-th (0 for the first) for one request: true when the
    // request is to be made again (429 or 503 and retries left). A busy answer starts or lengthens the host's
    // back-off; any other answer ends its growth.
    bool AnswerArrived(const std::string& host, long httpStatus, int attempt, const PacingSettings& settings);

    // Log messages ("\r\n" included) not yet taken: each says once per host that the cap or a back-off applied.
    std::vector<std::string> TakeNotices();
    // Forgets every host (and what has been said of it): a new run starts.
    void Reset();

private:
    struct Host {
        std::chrono::steady_clock::time_point nextSlot{};
        std::chrono::steady_clock::time_point busyUntil{};
        int busyStreak = 0;
    };

    bool WaitUntil(std::chrono::steady_clock::time_point until, const CancelHook& cancel);

    PacingClock& clock_;
    std::mutex mutex_;
    std::map<std::string, Host> hosts_;
    std::set<std::string> cappedSaid_;
    std::set<std::string> busySaid_;
    std::vector<std::string> notices_;
};

// The pacer every request of the process goes through, on the steady clock.
HostPacer& ProcessPacer();

}  // namespace tallowin
