/*
 * Holds the process-wide size, cookie, request-time and work limits that settings may change while
 * the program runs, starting from the header's defaults. Each scalar limit is its own atomic, so
 * CurrentSizeLimits and CurrentCookieLimits load each field separately. WorkLimits is a struct
 * copied whole, so it sits behind a mutex instead.
 */
#include "web/limits.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tallowin {
namespace {
std::atomic<std::size_t> maxBody{kDefaultBodyLimit};
std::atomic<std::size_t> maxInflated{kDefaultInflateLimit};
std::atomic<std::size_t> maxPicture{kDefaultPictureLimit};
std::atomic<std::size_t> cookiesPerDomain{CookieLimits{}.perDomain};
std::atomic<std::size_t> cookiesInAll{CookieLimits{}.inAll};
// Kept as a plain millisecond count so that it fits an atomic integer.
std::atomic<std::int64_t> requestMilliseconds{kDefaultRequestTimeLimit.count()};
std::mutex workLimitsMutex;
WorkLimits workLimits;
}  // namespace

SizeLimits CurrentSizeLimits() {
    return {maxBody.load(), maxInflated.load(), maxPicture.load()};
}

void SetSizeLimits(const SizeLimits& limits) {
    maxBody = limits.maxBodyBytes;
    maxInflated = limits.maxInflatedBytes;
    maxPicture = limits.maxPictureBytes;
}

CookieLimits CurrentCookieLimits() {
    return {cookiesPerDomain.load(), cookiesInAll.load()};
}

void SetCookieLimits(const CookieLimits& limits) {
    cookiesPerDomain = limits.perDomain;
    cookiesInAll = limits.inAll;
}

std::chrono::milliseconds CurrentRequestTimeLimit() {
    return std::chrono::milliseconds(requestMilliseconds.load());
}

void SetRequestTimeLimit(std::chrono::milliseconds limit) {
    requestMilliseconds = limit.count();
}

WorkLimits CurrentWorkLimits() {
    // The mutex makes a reader see all five fields from the same SetWorkLimits call.
    std::lock_guard lock(workLimitsMutex);
    return workLimits;
}

void SetWorkLimits(const WorkLimits& limits) {
    std::lock_guard lock(workLimitsMutex);
    workLimits = limits;
}

}  // namespace tallowin
