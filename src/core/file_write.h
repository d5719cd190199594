#pragma once
// Files are written whole: the bytes go to a temporary file beside the target, which is then renamed over
// it, so a crash or a full disk never leaves half a file behind (WriteNewFile below excepted).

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

// A file under a name no record refers to yet (a fresh picture name, a description picture the item is the first
// to show) goes straight to its place: no temporary file and no rename, which cost a picture run a fifth of its
// processor time. A failed write removes what it wrote; a crash may leave part of it, under a name no record holds.
// A name already taken keeps its file when that holds these bytes already, and is written as above otherwise.
bool WriteNewFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Whether the file holds exactly these bytes, so that fetching it again need not write it again.
bool FileHolds(const std::string& path, std::string_view bytes);

// The whole file, or false when it could not be read or holds more than `maxBytes`.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes = SIZE_MAX);

}  // namespace tallowin
