// A ZIP archive as the category-data service sends it; entries are read by their expected name only.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/bytes.h"
#include "web/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static lambda lowers the inflate limit to 1 << 20 bytes once per process, so every input
    // runs under the bound checked below.
    static const bool limited = [] {
        tallowin::SizeLimits limits = tallowin::CurrentSizeLimits();
        limits.maxInflatedBytes = 1 << 20;
        tallowin::SetSizeLimits(limits);
        return true;
    }();
    (void)limited;
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"50010850.txt", "a.txt", "xl/worksheets/sheet1.xml"}) {
        tallowin::ZipFault fault = tallowin::ZipFault::None;
        const auto entry = tallowin::ZipEntry(archive, name, &fault);
        // An entry comes back exactly when no fault is set, and it never exceeds the lowered 1 MiB
        // limit.
        if (entry.has_value() != (fault == tallowin::ZipFault::None) || (entry && entry->size() > (1u << 20)))
            std::abort();
    }
    return 0;
}
