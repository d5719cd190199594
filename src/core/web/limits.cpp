#include "web/limits.h"

#include <atomic>

namespace tallowin {
namespace {
std::atomic<std::size_t> maxBody{kDefaultSizeLimit};
std::atomic<std::size_t> maxInflated{kDefaultSizeLimit};
}  // namespace

SizeLimits CurrentSizeLimits() {
    return {maxBody.load(), maxInflated.load()};
}

void SetSizeLimits(const SizeLimits& limits) {
    maxBody = limits.maxBodyBytes;
    maxInflated = limits.maxInflatedBytes;
}

}  // namespace tallowin
