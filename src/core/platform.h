#pragma once
// The few things the operating system does for us, behind one seam: platform_posix.cpp and platform_win.cpp.

#include <string>

namespace tallowin {

// The folder of the running program file, without a trailing separator; "" when it cannot be found.
std::string ProgramDirectory();

// The user's desktop folder: on Linux `xdg-user-dir DESKTOP`, else $HOME + "/Desktop"; "" when unknown.
std::string DesktopDirectory();

// Processor time the calling thread has used so far, in seconds (user and system).
double ThreadCpuSeconds();

// Binds the whole process to the first processor. False when the system refused.
bool BindToFirstProcessor();

// Opens a file, folder or web address with the user's default program (xdg-open on Linux, started with an
// argument vector, never through a shell). Returns false with a one-line reason when it could not be started.
bool OpenWithDefaultProgram(const std::string& target, std::string* error = nullptr);

}  // namespace tallowin
