#pragma once
// Files are written whole: the bytes go to a temporary file beside the target, which is then renamed over
// it, so a crash or a full disk never leaves half a file behind.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tallowin {

// False when any step failed; `error` (when given) then holds a one-line reason naming the file.
// The target's folder must exist. The old file stays untouched on failure.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);
// The same with the bytes handed over piece by piece: `produce` calls the writer it is given for each piece and
// returns false when a write failed (or it gave up), which leaves the file as it was.
using FileWriter = std::function<bool(std::string_view piece)>;
bool WriteFileAtomicallyFrom(const std::string& path, const std::function<bool(const FileWriter& write)>& produce,
                             std::string* error = nullptr);

// The whole file, or false when it could not be read or holds more than `maxBytes`.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes = SIZE_MAX);

}  // namespace tallowin
