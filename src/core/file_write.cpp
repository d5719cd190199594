/*
 * Writes files whole through a temporary file beside the target that is then renamed over it,
 * writes files under fresh names in place, and reads files back whole up to a size cap.
 * WriteFileAtomically hands its bytes to WriteFileAtomicallyFrom as a single-piece producer. When
 * WriteNewFile finds its name taken, it asks FileHolds and then falls back to the atomic path.
 * FileHolds compares through ReadWholeFile, capped at the expected size. Failures go through Fail,
 * which fills the caller's optional error text.
 */
#include "file_write.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform.h"

namespace tallowin {
namespace fs = std::filesystem;

namespace {

// The steady-clock stamp and a process-wide atomic counter make names differ between concurrent
// writers of one path, e.g. "a.txt.tmp123456-0" then "a.txt.tmp123456-1".
std::string TemporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return path + ".tmp" + std::to_string(stamp % 1000000007) + "-" + std::to_string(counter++);
}

bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
    return WriteFileAtomicallyFrom(
        path, [bytes](const FileWriter& write) { return bytes.empty() || write(bytes); }, error);
}

bool WriteFileAtomicallyFrom(const std::string& path, const std::function<bool(const FileWriter& write)>& produce,
                             std::string* error) {
    // Both path conversions and the open share `reason`; an empty target skips the open, so the
    // conversion's reason is the one reported.
    const std::string temporary = TemporaryNameFor(path);
    std::string reason;
    const fs::path target = FilePath(path, &reason);
    const fs::path temporaryPath = FilePath(temporary, &reason);
    std::FILE* file = target.empty() ? nullptr : OpenFile(temporary, "wb", &reason);
    if (!file)
        return Fail(error, "无法写入文件 " + path + "（" + reason + "）");
    // Empty pieces count as written without touching the file.
    const bool written = produce([file](std::string_view piece) {
        return piece.empty() || std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
    });
    const int flushFailed = std::fflush(file);
    // errno is taken after fflush and before fclose can overwrite it, so the message names the
    // write or flush failure.
    const int writeErrno = errno;
    const int closeFailed = std::fclose(file);
    std::error_code ignored;
    // The temporary is removed on any failure, so the target keeps its old content and no stray
    // temporary stays behind.
    if (!written || flushFailed != 0 || closeFailed != 0) {
        fs::remove(temporaryPath, ignored);
        return Fail(error, "无法写入文件 " + path + "（" + std::strerror(writeErrno) + "）");
    }
    std::error_code renameError;
    fs::rename(temporaryPath, target, renameError);
    if (renameError) {
        fs::remove(temporaryPath, ignored);
        return Fail(error, "无法写入文件 " + path + "（" + renameError.message() + "）");
    }
    return true;
}

bool WriteNewFile(const std::string& path, std::string_view bytes, std::string* error) {
    std::string reason;
    // Cleared so the EEXIST test reflects only this exclusive ("x") open.
    errno = 0;
    std::FILE* file = OpenFile(path, "wbx", &reason);
    if (!file && errno == EEXIST)
        return FileHolds(path, bytes) || WriteFileAtomically(path, bytes, error);
    if (!file)
        return Fail(error, "无法写入文件 " + path + "（" + reason + "）");
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int flushFailed = std::fflush(file);
    const int writeErrno = errno;
    const int closeFailed = std::fclose(file);
    if (!written || flushFailed != 0 || closeFailed != 0) {
        std::error_code ignored;
        fs::remove(FilePath(path), ignored);
        return Fail(error, "无法写入文件 " + path + "（" + std::strerror(writeErrno) + "）");
    }
    return true;
}

bool FileHolds(const std::string& path, std::string_view bytes) {
    std::string held;
    return ReadWholeFile(path, held, bytes.size()) && held == bytes;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    std::error_code status;
    const fs::path filePath = FilePath(path);
    if (filePath.empty() || !fs::is_regular_file(filePath, status))
        return false;
    std::FILE* file = OpenFile(path, "rb");
    if (!file)
        return false;
    char buffer[16384];
    std::size_t got = 0;
    bool tooLarge = false;
    while (!tooLarge && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Written as got > maxBytes - size, not size + got > maxBytes, so SIZE_MAX cannot
        // overflow; size never exceeds maxBytes here. E.g. maxBytes 10 with 8 held rejects a read
        // of 3.
        tooLarge = got > maxBytes - bytes.size();
        if (!tooLarge)
            bytes.append(buffer, got);
    }
    const bool failed = tooLarge || std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        bytes.clear();
    return !failed;
}

}  // namespace tallowin
