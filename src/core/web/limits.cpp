#include "web/limits.h"

#include <atomic>

namespace tallowin {
namespace {
std::atomic<std::size_t> maxBody{kDefaultBodyLimit};
std::atomic<std::size_t> maxInflated{kDefaultInflateLimit};
std::atomic<std::size_t> maxPicture{kDefaultPictureLimit};
}  // namespace

SizeLimits CurrentSizeLimits() {
    return {maxBody.load(), maxInflated.load(), maxPicture.load()};
}

void SetSizeLimits(const SizeLimits& limits) {
    maxBody = limits.maxBodyBytes;
    maxInflated = limits.maxInflatedBytes;
    maxPicture = limits.maxPictureBytes;
}

}  // namespace tallowin
