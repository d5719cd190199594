#pragma once
// Byte-level helpers: picture type by signature, gzip inflation, one named entry out of a ZIP archive.

#include <optional>
#include <string>
#include <string_view>

namespace tallowin {

// A file extension without the dot ("jpg", "png", ...), or, for an unknown signature, its first
// 10 signature characters followed by ".JPG".
std::string ImageTypeOf(std::string_view bytes);

// Inflates a gzip stream. A truncated or corrupt stream gives what was produced before the fault;
// output stops at CurrentSizeLimits().maxInflatedBytes.
std::string GzipInflate(std::string_view bytes);

// The entry named exactly `name` of a ZIP archive held in memory; nothing when the archive is corrupt,
// has no such entry, or the entry inflates past CurrentSizeLimits().maxInflatedBytes.
std::optional<std::string> ZipEntry(std::string_view archive, std::string_view name);

}  // namespace tallowin
