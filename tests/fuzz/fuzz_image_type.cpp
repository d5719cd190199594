// The picture type from a download's first bytes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string type = tallowin::ImageTypeOf(std::string_view(reinterpret_cast<const char*>(data), size));
    if (type.empty() || type.size() > 14)
        std::abort();
    return 0;
}
