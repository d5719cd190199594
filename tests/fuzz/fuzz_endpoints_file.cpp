// The endpoints file with its limits.

#include <cstdint>

#include "fuzz_support.h"
#include "settings/endpoints.h"
#include "web/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& run = fuzzing::ScratchRunDirectory();
    fuzzing::WriteBytes(tallowin::EndpointsFilePath(run.string()), data, size);
    // The limits are saved before loading and restored after it, so one input's file cannot change
    // the limits that other inputs run with.
    const tallowin::SizeLimits before = tallowin::CurrentSizeLimits();
    tallowin::LoadEndpoints(run.string());
    tallowin::SetSizeLimits(before);
    return 0;
}
