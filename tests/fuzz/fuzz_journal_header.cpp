// The journal's header as a seller's disk may hand it back: its payload from the fuzzer, framed with a good checksum
// so that the fields themselves are read. A header that reads gives a run (package paths, layout, rows, run kind and
// re-checked package) that a journal written anew holds unchanged: written again and read back, it is the same.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_support.h"
#include "run/run_journal.h"

namespace {

using namespace tallowin;

std::string Framed(std::string_view payload) {
    const auto crc = static_cast<unsigned>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
    char head[48];
    std::snprintf(head, sizeof head, "J %zu %08x\n", payload.size(), crc);
    return "TALLOWIN-JOURNAL 1\n" + std::string(head) + std::string(payload) + "\n";
}

bool SameRows(const std::vector<ItemRow>& a, const std::vector<ItemRow>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].title != b[i].title || a[i].price != b[i].price || a[i].address != b[i].address || a[i].id != b[i].id)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path folder = fuzzing::ScratchRunDirectory();
    const std::string path = (folder / "header.csv.journal").string();
    const std::string again = (folder / "again.csv.journal").string();
    const std::string framed = Framed(std::string_view(reinterpret_cast<const char*>(data), size));
    fuzzing::WriteBytes(path, reinterpret_cast<const std::uint8_t*>(framed.data()), framed.size());

    RecoveredRun read;
    std::string error;
    if (!ReadJournal(path, read, &error))
        return 0;
    if (!read.entries.empty() || read.damagedTail)
        std::abort();

    std::error_code ignored;
    std::filesystem::remove(again, ignored);
    RunJournal journal;
    if (!journal.Create(again, read.path, read.packageLayout, read.rows, folder.string(), &error, read.origin))
        std::abort();
    journal.Close();
    RecoveredRun back;
    if (!ReadJournal(again, back, &error))
        std::abort();
    if (back.path.csvPath != read.path.csvPath || back.path.outputFolder != read.path.outputFolder ||
        back.path.packageName != read.path.packageName || back.packageLayout != read.packageLayout ||
        !SameRows(back.rows, read.rows) || back.origin.kind != read.origin.kind ||
        back.origin.recheckSource != read.origin.recheckSource || !back.entries.empty())
        std::abort();
    DiscardJournal(again);
    return 0;
}
