#pragma once
// What the programs that drive Windows programs under Wine share: their settings and the names of files.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace wine_testing {

// An environment variable scripts/windows sets, or "".
inline std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The name Wine gives a file of this machine: the root is drive Z:.
inline std::string WindowsPath(const std::filesystem::path& path) {
    std::string text = "Z:" + path.string();
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    return text;
}

// `folder` / the UTF-8 name (a Chinese one, for example).
inline std::filesystem::path Under(const std::filesystem::path& folder, const std::string& utf8Name) {
    return folder / std::filesystem::path(std::u8string(utf8Name.begin(), utf8Name.end()));
}

}  // namespace wine_testing
