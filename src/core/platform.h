#pragma once
// The few things the operating system does for us, behind one seam: platform_posix.cpp and platform_win.cpp.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

// Paths are UTF-8 text everywhere in the program; this is the one place that turns one into the system's form: on
// Windows a wide (UTF-16) path, never read in the ANSI code page; elsewhere the bytes as they are. Text that cannot
// name a file (a zero byte; on Windows also text that is not UTF-8) gives an empty path, which names no file, and a
// one-line reason in `error`. Build the whole path as text first: an empty path joined to a name would name it in
// the current folder.
std::filesystem::path FilePath(std::string_view utf8, std::string* error = nullptr);

// The UTF-8 text of a path the system gave (an entry of a folder listing, an absolute path).
std::string PathText(const std::filesystem::path& path);

// std::fopen by UTF-8 path; null with a one-line reason in `error` when the file could not be opened.
std::FILE* OpenFile(std::string_view utf8, const char* mode, std::string* error = nullptr);

// The program's arguments as UTF-8 text (on Windows read from the wide command line: argv is in the ANSI code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// An environment variable as UTF-8 text (on Windows read wide); nullopt when it is not set.
std::optional<std::string> EnvironmentText(const char* name);

// The folder of the running program file, without a trailing separator; "" when it cannot be found.
std::string ProgramDirectory();

// The user's desktop folder: on Linux `xdg-user-dir DESKTOP`, else $HOME + "/Desktop"; "" when unknown.
std::string DesktopDirectory();

// Processor time the calling thread has used so far, in seconds (user and system).
double ThreadCpuSeconds();

// Binds the whole process to the first processor. False when the system refused.
bool BindToFirstProcessor();

// Opens a file, folder or web address with the user's default program (xdg-open on Linux, started with an
// argument vector, never through a shell). Returns false with a one-line reason when it could not be started or
// found no program for the target (Linux: xdg-open failed within half a second).
bool OpenWithDefaultProgram(const std::string& target, std::string* error = nullptr);

// Files appended to and synced by the program itself (the run's journal), by system file descriptor. Each call
// returns false (OpenForAppend: -1) on failure with errno set, so that the caller can say why.
// Opens for appending at the end; `create` makes a new file and fails (EEXIST) when one is there.
int OpenForAppend(const std::string& utf8, bool create);
// Writes every byte, going on after an interrupted write.
bool AppendAll(int fd, std::string_view bytes);
// The bytes written so far are on disk.
bool SyncFileData(int fd);
// Cuts the file to its first `size` bytes.
bool CutFile(int fd, long long size);
void CloseFile(int fd);
// Holds the writer's lock on the open file until it is closed (or the process ends), so that another program does
// not take a live writer's file for a left one; reading the file is not hindered. A lock that cannot be had is let
// be: the file is written all the same.
void HoldWriterLock(int fd);
// Whether a writer of this or another program holds the lock of HoldWriterLock on the file.
bool WriterLockHeld(const std::string& utf8);
// The bytes of a file written through another handle on disk (a package, before the journal backing it goes).
void SyncFileToDisk(const std::string& utf8);
// The name of a new or removed file in the folder survives a power cut as well as its bytes (POSIX; Windows keeps
// a name with its file).
void SyncFolderOf(const std::string& utf8);

}  // namespace tallowin
