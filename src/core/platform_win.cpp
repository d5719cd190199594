/*
 * Implements the same platform seam for Windows builds with the wide (UTF-16) system calls. UTF-8
 * text becomes a wide string through Wide, which refuses invalid input, and system text comes back
 * through Narrow. Paths, arguments, environment variables and the program and desktop folders all
 * cross this boundary, so the ANSI code page is never used for them. The journal calls use the C
 * runtime's descriptor functions. HoldWriterLock and WriterLockHeld meet on one locked byte far
 * past the file's end, through the descriptor's system handle.
 */
#ifdef _WIN32

// clang-format off
// windows.h first: the shell headers need its definitions.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.h"

namespace tallowin {

namespace {

// Invalid UTF-8 fails (false) rather than turning into replacement characters that could name another file.
bool Wide(std::string_view utf8, std::wstring& wide) {
    // Cleared first, so a failure leaves an empty result.
    wide.clear();
    // Empty input is a success with empty output; the conversion call would reject a length of
    // zero.
    if (utf8.empty())
        return true;
    // The conversion takes the length as an int, so longer text cannot be converted.
    if (utf8.size() > 0x7FFFFFFF)
        return false;
    const int size = static_cast<int>(utf8.size());
    // The first call, with no buffer, only measures the length. MB_ERR_INVALID_CHARS makes it fail
    // on any invalid byte sequence.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0)
        return false;
    wide.assign(static_cast<std::size_t>(length), L'\0');
    // True only when the filling call wrote exactly the measured length.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length) == length;
}

// Invalid UTF-8 gives an empty wide string, which the caller cannot tell apart from empty text.
std::wstring Wide(const std::string& utf8) {
    std::wstring wide;
    Wide(utf8, wide);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty())
        return {};
    // Measures first, then fills a string of exactly that length.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::filesystem::path FilePath(std::string_view utf8, std::string* error) {
    std::wstring wide;
    // A zero byte and invalid UTF-8 both give an empty path with the same reason.
    if (utf8.find('\0') != std::string_view::npos || !Wide(utf8, wide)) {
        if (error)
            *error = "路径不是有效的 UTF-8 文本";
        return {};
    }
    return std::filesystem::path(std::move(wide));
}

std::string PathText(const std::filesystem::path& path) {
    return Narrow(path.native());
}

std::FILE* OpenFile(std::string_view utf8, const char* mode, std::string* error) {
    const std::filesystem::path path = FilePath(utf8, error);
    if (path.empty()) {
        if (error && error->empty())
            *error = "路径为空";
        return nullptr;
    }
    std::FILE* file = nullptr;
    // Only the exact mode "wbx" takes this path; every other mode goes to _wfopen as wide text.
    if (std::string_view(mode) == "wbx") {
        // The C library here does not know "x"; the same exclusive creation through the descriptor call.
        const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        // _fdopen takes over the descriptor, which is closed here only when wrapping it failed.
        file = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (fd >= 0 && file == nullptr)
            _close(fd);
    } else {
        std::wstring wideMode;
        Wide(std::string_view(mode), wideMode);
        file = _wfopen(path.c_str(), wideMode.c_str());
    }
    if (!file && error)
        *error = std::strerror(errno);
    return file;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    // Parses the whole wide command line again, so argv is used only when that parsing fails; the
    // first element is the program name, as argv[0] is.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Narrow(wide[i]));
    // The array from CommandLineToArgvW is one allocation, freed with LocalFree.
    LocalFree(wide);
    return arguments;
}

std::optional<std::string> EnvironmentText(const char* name) {
    std::wstring wideName;
    Wide(std::string_view(name), wideName);
    const wchar_t* value = _wgetenv(wideName.c_str());
    if (value == nullptr)
        return std::nullopt;
    return Narrow(value);
}

std::string ProgramDirectory() {
    // 32768 wide characters is the longest extended-length path.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A length equal to the buffer size means the name was cut short.
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    // Either separator ends the folder part.
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string{} : Narrow(path.substr(0, slash));
}

std::string DesktopDirectory() {
    PWSTR folder = nullptr;
    std::string desktop;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &folder)))
        desktop = Narrow(folder);
    // Called on failure too; a null pointer is accepted.
    CoTaskMemFree(folder);
    return desktop;
}

double ThreadCpuSeconds() {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    // Joins the two 32-bit halves of a FILETIME into one count of 100-nanosecond ticks: 5,000,000
    // kernel plus 15,000,000 user ticks give 2.0 seconds.
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100-nanosecond units
}

bool BindToFirstProcessor() {
    // Mask 1 names processor 0 alone and applies to every thread of the process. Unlike the POSIX
    // form, it does not pick the first allowed processor.
    return SetProcessAffinityMask(GetCurrentProcess(), 1) != 0;
}

bool OpenWithDefaultProgram(const std::string& target, std::string* error) {
    // A target that is not valid UTF-8 becomes an empty wide string.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", Wide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a value above 32 on success; a smaller value is an error code, shown
    // in the reason.
    if (result > 32)
        return true;
    if (error)
        *error = "无法打开 " + target + "（错误 " + std::to_string(result) + "）";
    return false;
}

int OpenForAppend(const std::string& utf8, bool create) {
    // _O_BINARY keeps the bytes free of newline translation.
    const int flags = _O_WRONLY | _O_BINARY | _O_APPEND | (create ? (_O_CREAT | _O_EXCL) : 0);
    const std::filesystem::path file = FilePath(utf8);
    if (file.empty()) {
        errno = EINVAL;
        return -1;
    }
    return _wopen(file.c_str(), flags, _S_IREAD | _S_IWRITE);
}

bool AppendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Each write is capped at 1 << 30 bytes so the count fits the call's integer parameter. A
        // 3 GiB buffer takes three writes.
        const int n = _write(fd, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool SyncFileData(int fd) {
    // _commit flushes the descriptor's file to disk.
    return _commit(fd) == 0;
}

bool CutFile(int fd, long long size) {
    // _chsize_s takes a 64-bit size, so files past 2 GiB can be cut.
    return _chsize_s(fd, size) == 0;
}

void CloseFile(int fd) {
    _close(fd);
}

namespace {

// The writer locks one byte far past any file's end, so that reading the file is not hindered. The lock goes with
// the handle.
constexpr DWORD kLockOffsetHigh = 0x40000000;

// OffsetHigh holds the upper 32 bits of the offset, which puts the locked byte far past any real
// file's end.
bool LockByte(HANDLE handle, DWORD flags) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    // LOCKFILE_FAIL_IMMEDIATELY keeps both callers from waiting on a held lock.
    return LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

}  // namespace

void HoldWriterLock(int fd) {
    LockByte(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), LOCKFILE_EXCLUSIVE_LOCK);
}

bool WriterLockHeld(const std::string& utf8) {
    const std::filesystem::path file = FilePath(utf8);
    if (file.empty())
        return false;
    const int fd = _wopen(file.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // The shared attempt (flags 0) fails with ERROR_LOCK_VIOLATION only while another handle holds
    // the exclusive lock.
    const bool locked = !LockByte(handle, 0) && GetLastError() == ERROR_LOCK_VIOLATION;
    // A shared lock that was taken is released before the descriptor closes.
    if (!locked) {
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        UnlockFileEx(handle, 0, 1, 0, &at);
    }
    _close(fd);
    return locked;
}

void SyncFileToDisk(const std::string& utf8) {
    const std::filesystem::path file = FilePath(utf8);
    if (file.empty())
        return;
    // Opened for writing: flushing a file's buffers needs a handle with write access. A file that
    // cannot be opened this way is left unsynced.
    const int fd = _wopen(file.c_str(), _O_RDWR | _O_BINARY);
    if (fd >= 0) {
        _commit(fd);
        _close(fd);
    }
}

// Nothing to do here: Windows keeps a file's name with its file.
void SyncFolderOf(const std::string&) {}

}  // namespace tallowin

#endif
