/*
 * Implements the platform seam for non-Windows builds with POSIX calls. Paths are the UTF-8 bytes
 * as they are, so FilePath refuses only text holding a zero byte, and the other calls that take a
 * path give up when it returns an empty path. Child programs are started with posix_spawnp and an
 * argument vector: OutputOf reads a child's standard output through a pipe, and
 * OpenWithDefaultProgram waits briefly for xdg-open to end. The journal calls work on raw
 * descriptors (OpenForAppend, then AppendAll and SyncFileData, CutFile to trim, CloseFile last).
 * HoldWriterLock and WriterLockHeld meet through flock on the same file.
 */
#ifndef _WIN32

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform.h"

// The process's current environment, passed to each spawned child so it sees the same PATH and
// desktop settings.
extern char** environ;

namespace tallowin {
namespace fs = std::filesystem;

namespace {

// How long OpenWithDefaultProgram waits for xdg-open to end before it counts a still-running
// xdg-open as a success.
constexpr std::chrono::milliseconds kOpenFailureWait{500};

// Runs `program` (looked up in PATH) with `argument` and returns what it wrote to standard output, or "" when it
// could not run or failed.
std::string OutputOf(const char* program, const char* argument) {
    // The child writes into pipeEnds[1] as its standard output, and this process reads
    // pipeEnds[0].
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end. The read end is closed there so
    // that only this process holds it. Standard error goes to /dev/null so the child's messages
    // stay out of the program's own output.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must close before reading; otherwise read never sees
    // end-of-file while this process still holds a writer.
    close(pipeEnds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[512];
        ssize_t got = 0;
        // Reads to end-of-file and retries reads cut short by a signal. Appending stops once 4096
        // bytes are kept, but reading goes on so the child is never stuck on a full pipe. The
        // check comes before each append, so the text can pass the cap by up to one buffer: 4000
        // kept plus a 512-byte read gives 4512.
        while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0 && output.size() < 4096)
                output.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(pipeEnds[0]);
    // A failed spawn left no child to wait for.
    if (spawned != 0)
        return {};
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal or ending with a nonzero status gives "", even when it wrote some
    // output.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    // Trailing line ends are cut: "/home/u/Desktop\n" becomes "/home/u/Desktop".
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

}  // namespace

fs::path FilePath(std::string_view utf8, std::string* error) {
    // The system call reads the path as a C string, so a zero byte would cut the name short and
    // name a different file.
    if (utf8.find('\0') != std::string_view::npos) {
        if (error)
            *error = "路径中有零字节";
        return {};
    }
    return fs::path(std::string(utf8));
}

std::string PathText(const fs::path& path) {
    return path.string();
}

std::FILE* OpenFile(std::string_view utf8, const char* mode, std::string* error) {
    const fs::path path = FilePath(utf8, error);
    if (path.empty()) {
        // A refusal by FilePath has already set the reason; only empty input reaches this one.
        if (error && error->empty())
            *error = "路径为空";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (!file && error)
        *error = std::strerror(errno);
    return file;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // On POSIX the bytes of argv are taken as they are.
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::string ProgramDirectory() {
    std::error_code error;
    // /proc/self/exe is a link to the running program file; where it is absent, read_symlink fails
    // and the result is "".
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return program.parent_path().string();
}

std::string DesktopDirectory() {
    std::string desktop = OutputOf("xdg-user-dir", "DESKTOP");
    std::error_code error;
    // xdg-user-dir's answer is used only when it names an existing folder.
    if (!desktop.empty() && fs::is_directory(desktop, error))
        return desktop;
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    // The fallback folder is not checked to exist.
    return std::string(home) + "/Desktop";
}

double ThreadCpuSeconds() {
    timespec used{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0)
        return 0;
    // For example, tv_sec 2 and tv_nsec 500000000 give 2.5 seconds.
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

bool BindToFirstProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // "First" means the lowest-numbered processor the process may use, not necessarily processor
    // 0.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    int first = -1;
    // Stops at the first allowed processor: if the allowed set is {2,3}, first is 2.
    for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            first = cpu;
    }
    if (first < 0)
        return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // Linux binds threads, not processes: every thread that exists now, and the ones they start later inherit it.
    bool bound = sched_setaffinity(0, sizeof one, &one) == 0;
    std::error_code error;
    // Each entry of /proc/self/task is named by a thread id. A thread that ended between the
    // listing and the call gives ESRCH, and that is not counted as a refusal.
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        const pid_t thread = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
        if (thread > 0 && sched_setaffinity(thread, sizeof one, &one) != 0 && errno != ESRCH)
            bound = false;
    }
    return bound;
}

bool OpenWithDefaultProgram(const std::string& target, std::string* error) {
    if (target.empty()) {
        if (error)
            *error = "没有要打开的文件或地址";
        return false;
    }
    // A target that begins with "-" would be read as an option.
    const std::string argument = target.front() == '-' ? "./" + target : target;
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(argument.c_str()), nullptr};
    pid_t child = 0;
    // With no file actions the child shares this process's standard streams. Here posix_spawnp
    // returns its error number itself, not through errno.
    const int spawned = posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
    if (spawned != 0) {
        if (error)
            *error = std::string("无法启动 xdg-open（") + std::strerror(spawned) + "）";
        return false;
    }
    // xdg-open that finds no program for the target ends at once with a failure; one that found one may wait for
    // it. A short wait tells the two apart, so the caller can say why nothing opened.
    const auto until = std::chrono::steady_clock::now() + kOpenFailureWait;
    int status = 0;
    pid_t ended = 0;
    // Polls every 10 ms without blocking until xdg-open ends or the half second is over.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // xdg-open ended within the wait: its exit status alone decides the result.
    if (ended == child) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return true;
        if (error) {
            *error = WIFEXITED(status)
                         ? "没有可以打开它的默认程序（xdg-open 退出码 " + std::to_string(WEXITSTATUS(status)) + "）"
                         : std::string("xdg-open 意外结束");
        }
        return false;
    }
    // Still running: reap it in the background so no zombie stays behind.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

int OpenForAppend(const std::string& utf8, bool create) {
    // O_APPEND puts each write at the current end. O_CLOEXEC keeps the descriptor out of spawned
    // children such as xdg-open. O_EXCL with O_CREAT fails with EEXIST on an existing file.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? (O_CREAT | O_EXCL) : 0);
    const fs::path file = FilePath(utf8);
    if (file.empty()) {
        // Sets errno so that the caller's report of why the open failed has a reason.
        errno = EINVAL;
        return -1;
    }
    return ::open(file.c_str(), flags, 0644);
}

bool AppendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take only part of the bytes; the loop sends the rest.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes also ends the loop, so it cannot spin without progress.
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool SyncFileData(int fd) {
    // fdatasync flushes the data and the size needed to read it back.
    return ::fdatasync(fd) == 0;
}

bool CutFile(int fd, long long size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

void CloseFile(int fd) {
    ::close(fd);
}

// flock: the lock goes with the open file, so that it ends with the process however that ends.
void HoldWriterLock(int fd) {
    ::flock(fd, LOCK_EX | LOCK_NB);
}

bool WriterLockHeld(const std::string& utf8) {
    const fs::path file = FilePath(utf8);
    if (file.empty())
        return false;
    // A file that cannot be opened counts as unlocked.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared flock fails with EWOULDBLOCK only while another open of the file holds the
    // exclusive lock. A shared lock that was taken ends when the descriptor closes.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

void SyncFileToDisk(const std::string& utf8) {
    const fs::path file = FilePath(utf8);
    if (file.empty())
        return;
    // fsync works on the file itself, so a read-only descriptor is enough to flush bytes written
    // through another handle.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void SyncFolderOf(const std::string& utf8) {
    // A bare file name has no parent, so the current folder "." is synced.
    std::string folder = FilePath(utf8).parent_path().string();
    if (folder.empty())
        folder = ".";
    // fsync on the folder's descriptor makes its entries, and so the file's name, durable.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace tallowin

#endif
