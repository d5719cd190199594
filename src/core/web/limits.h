#pragma once
// Size limits for data that outside parties control: response bodies, pictures and inflated or extracted data.
// Settings (options/endpoints.ini, section [limits]); the defaults hold until they are loaded.

#include <chrono>
#include <cstddef>

namespace tallowin {

// Item pages, descriptions and data answers stay far below this; a page near it costs a worker about twice
// its size once decoded, so five workers stay within a few tens of MiB of pages.
inline constexpr std::size_t kDefaultBodyLimit = 8u * 1024u * 1024u;
inline constexpr std::size_t kDefaultPictureLimit = 20u * 1024u * 1024u;
inline constexpr std::size_t kDefaultInflateLimit = 64u * 1024u * 1024u;

struct SizeLimits {
    std::size_t maxBodyBytes = kDefaultBodyLimit;         // one HTTP response body
    std::size_t maxInflatedBytes = kDefaultInflateLimit;  // one gzip stream or ZIP entry, inflated
    std::size_t maxPictureBytes = kDefaultPictureLimit;   // one downloaded picture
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

// What one item and the category schemas may cost, so that no answer holds a worker, the memory or the disk
// without bound. Settings MaxItemSeconds, MaxPicturesPerItem, MaxSchemaBytes, MaxSchemaMemoryBytes and
// MaxSchemaCacheBytes.
struct WorkLimits {
    std::chrono::seconds itemTime{300};          // one item from its claim to its record
    std::size_t picturesPerItem = 500;           // pictures one item downloads, of every kind together
    std::size_t schemaBytes = 16u << 20;         // a larger schema is used for its item, never cached or kept
    std::size_t schemaMemoryBytes = 128u << 20;  // schemas a run keeps in memory, the least used go first
    std::size_t schemaCacheBytes = 256u << 20;   // schema files in the options folder, the oldest go first
};

WorkLimits CurrentWorkLimits();
void SetWorkLimits(const WorkLimits& limits);

}  // namespace tallowin
