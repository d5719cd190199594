// JavaScript string escapes as pages carry them.

#include <cstdint>
#include <string>

#include "web/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tallowin::UnescapeJs(text);
    return 0;
}
