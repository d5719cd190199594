// Gzip data as the category mirror sends it: never more than the limit, and a cut stream gives nothing.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/bytes.h"
#include "web/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = [] {
        tallowin::SizeLimits limits = tallowin::CurrentSizeLimits();
        limits.maxInflatedBytes = 1 << 20;
        tallowin::SetSizeLimits(limits);
        return true;
    }();
    (void)limited;
    tallowin::InflateEnd end = tallowin::InflateEnd::Whole;
    const std::string out = tallowin::GzipInflate(std::string_view(reinterpret_cast<const char*>(data), size), &end);
    if (out.size() > (1u << 20) || (end == tallowin::InflateEnd::Cut && !out.empty()))
        std::abort();
    return 0;
}
