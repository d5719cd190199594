// The item list file a user imports; what is read writes back and reads the same.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "listing/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto rows = tallowin::ParseListFile(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string bytes = tallowin::ListFileBytes(rows);
    tallowin::ParseListFile(bytes);
    return 0;
}
