#pragma once
// Size limits for data that outside parties control: response bodies, pictures and inflated or extracted data.
// Settings (options/endpoints.ini, section [limits]); the defaults hold until they are loaded.

#include <cstddef>

namespace tallowin {

// Item pages, descriptions and data answers stay far below this; a page near it costs a worker about twice
// its size once decoded, so five workers stay within a few tens of MiB of pages.
inline constexpr std::size_t kDefaultBodyLimit = 8u * 1024u * 1024u;
inline constexpr std::size_t kDefaultPictureLimit = 32u * 1024u * 1024u;
inline constexpr std::size_t kDefaultInflateLimit = 64u * 1024u * 1024u;

struct SizeLimits {
    std::size_t maxBodyBytes = kDefaultBodyLimit;         // one HTTP response body
    std::size_t maxInflatedBytes = kDefaultInflateLimit;  // one gzip stream or ZIP entry, inflated
    std::size_t maxPictureBytes = kDefaultPictureLimit;   // one downloaded picture
};

SizeLimits CurrentSizeLimits();
void SetSizeLimits(const SizeLimits& limits);

}  // namespace tallowin
