#pragma once
// Size limits for data that outside parties control: response bodies and inflated or extracted data.
// Settings (options/endpoints.ini, section [limits]); the defaults hold until they are loaded.

#include <cstddef>

namespace tallowin {

inline constexpr std::size_t kDefaultSizeLimit = 64u * 1024u * 1024u;

struct SizeLimits {
    std::size_t maxBodyBytes = kDefaultSizeLimit;      // one HTTP response body
    std::size_t maxInflatedBytes = kDefaultSizeLimit;  // one gzip stream or ZIP entry, inflated
};

SizeLimits CurrentSizeLimits();
void SetSizeLimits(const SizeLimits& limits);

}  // namespace tallowin
