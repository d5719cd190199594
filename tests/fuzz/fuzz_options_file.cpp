// The options file, as a user or another program may have left it.

#include <cstdint>

#include "fuzz_support.h"
#include "settings/options_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzzing::ScratchRunDirectory() / "options" / "options.ini";
    fuzzing::WriteBytes(file, data, size);
    tallowin::LoadOptions(file.string(), tallowin::OptionSnapshot{});
    return 0;
}
