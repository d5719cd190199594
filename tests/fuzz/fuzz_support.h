#pragma once
// Shared by the libFuzzer targets: splitting one input into several texts, and a scratch run directory.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

// The input cut at each 0xFF 0x00 pair into up to `count` pieces (missing pieces are empty), so that the fuzzer
// can vary a page and its markers separately.
inline std::vector<std::string> Pieces(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::vector<std::string> pieces(count);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t cut = i + 1 == count ? std::string_view::npos : input.find(std::string_view("\xFF\0", 2), at);
        pieces[i] = std::string(input.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
        if (cut == std::string_view::npos)
            break;
        at = cut + 2;
    }
    return pieces;
}

// A run directory of this process under the system's temporary folder, with its options folder.
inline const std::filesystem::path& ScratchRunDirectory() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path p =
            std::filesystem::temp_directory_path() / ("tallowin-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p / "options");
        return p;
    }();
    return path;
}

inline void WriteBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzzing
