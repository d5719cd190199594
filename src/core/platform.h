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

}  // namespace tallowin
