/*
 * Provides file-system and environment helpers for tests. TempDir makes a uniquely named folder
 * under the system temporary folder and deletes it recursively when destroyed; path_ stays empty
 * if creation failed. ScopedEnv saves whether a variable existed and its value, then restores or
 * removes it when destroyed. Byte read and write helpers work on files in binary mode, and their
 * string overloads go through tallowin::FilePath.
 */
#include "support.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <random>
#endif

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform.h"

namespace testing_support {
namespace {

// Null removes the variable. Windows: the wide form, as the engine reads it (EnvironmentText).
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    const auto wide = [](const char* text) {
        // Passing -1 makes the first call count the terminating null, which the second call writes
        // and pop_back then drops.
        std::wstring out(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0)), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), static_cast<int>(out.size()));
        out.pop_back();
        return out;
    };
    // On Windows, setting an empty value removes the variable, so a null value maps to L"".
    _wputenv_s(wide(name).c_str(), value ? wide(value).c_str() : L"");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

}  // namespace

TempDir::TempDir() {
#ifdef _WIN32
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // A taken name makes create_directory return false, so the loop tries a new counter and random
    // suffix, up to 100 times. If all fail, path_ stays empty.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                                ("tallowin-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                 std::to_string(counter++) + "-" + std::to_string(random() % 100000));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error))
            path_ = candidate;
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowin-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the created folder's name.
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        // had_ separates an unset variable from one set to empty, so the destructor can remove it
        // or restore the old value.
        had_ = true;
        old_ = old;
    }
    SetVariable(name, value.c_str());
}

ScopedEnv::~ScopedEnv() {
    SetVariable(name_.c_str(), had_ ? old_.c_str() : nullptr);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    // The stream's state after flush is false if opening or writing failed.
    return static_cast<bool>(file.flush());
}

std::string ReadFileBytes(const std::string& path) {
    return ReadFileBytes(tallowin::FilePath(path));
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    return WriteFileBytes(tallowin::FilePath(path), bytes);
}

}  // namespace testing_support
