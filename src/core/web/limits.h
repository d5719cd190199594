#pragma once
// Size limits for data that outside parties control: response bodies and inflated or extracted data.
// Settings (options/endpoints.ini, section [limits]); the defaults hold until they are loaded.

#include <chrono>
#include <cstddef>

namespace tallowin {

inline constexpr std::size_t kDefaultSizeLimit = 64u * 1024u * 1024u;

struct SizeLimits {
    std::size_t maxBodyBytes = kDefaultSizeLimit;      // one HTTP response body
    std::size_t maxInflatedBytes = kDefaultSizeLimit;  // one gzip stream or ZIP entry, inflated
};

SizeLimits CurrentSizeLimits();
void SetSizeLimits(const SizeLimits& limits);

// The process-wide cookie jar keeps at most this many cookies per registrable domain and in all, as browsers
// do; past a cap the oldest cookies go first. Settings MaxCookiesPerDomain and MaxCookies.
struct CookieLimits {
    std::size_t perDomain = 180;
    std::size_t inAll = 3000;
};

CookieLimits CurrentCookieLimits();
void SetCookieLimits(const CookieLimits& limits);

// The overall time limit of a request whose own time-outs bound only its phases (connect, each wait for
// data), so that a server trickling its answer cannot hold it. Setting MaxRequestSeconds.
inline constexpr std::chrono::milliseconds kDefaultRequestTimeLimit{300'000};

std::chrono::milliseconds CurrentRequestTimeLimit();
void SetRequestTimeLimit(std::chrono::milliseconds limit);

}  // namespace tallowin
