#pragma once
// Byte-level helpers: picture type by signature, gzip inflation, one named entry out of a ZIP archive.

#include <optional>
#include <string>
#include <string_view>

namespace tallowin {

// A file extension without the dot ("jpg", "png", ...), or, for an unknown signature, its first
// 10 signature characters followed by ".JPG".
std::string ImageTypeOf(std::string_view bytes);

enum class InflateEnd {
    Whole,      // every member inflated to its end
    Truncated,  // the input ended early or is corrupt: what came before the fault
    Cut,        // the output would pass CurrentSizeLimits().maxInflatedBytes: nothing, never a part
};

// Inflates a gzip stream, member after member (a file of several members inflates whole). A truncated or corrupt
// stream gives what was produced before the fault; output that would pass the size limit gives nothing, so that
// a cut stream never passes for a whole one. `end`, when given, says which of these happened.
std::string GzipInflate(std::string_view bytes, InflateEnd* end = nullptr);

enum class ZipFault { None, NoEntry, Corrupt, TooLarge };

// The entry named exactly `name` of a ZIP archive held in memory; nothing when the archive is corrupt,
// has no such entry, or the entry inflates past CurrentSizeLimits().maxInflatedBytes. `fault`, when given,
// says which (TooLarge: the entry was cut at the limit and refused).
std::optional<std::string> ZipEntry(std::string_view archive, std::string_view name, ZipFault* fault = nullptr);

}  // namespace tallowin
