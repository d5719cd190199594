// The crash journal from disk. Any file reads without a fault, and what it gives back belongs to its own rows.
// A journal written by the program and cut anywhere (a kill or a power cut mid-write) gives back exactly the
// records whose entries were whole before the cut, each row once, and says when it dropped a torn tail.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "run/run_journal.h"

namespace {

using namespace tallowin;

void CheckBelongs(const RecoveredRun& run) {
    std::set<int> rows;
    for (const JournalEntry& entry : run.entries) {
        if (entry.row < 0 || entry.row >= static_cast<int>(run.rows.size()) || !rows.insert(entry.row).second ||
            run.rows[static_cast<std::size_t>(entry.row)].id != entry.itemNumber) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path folder = fuzzing::ScratchRunDirectory();
    const std::string path = (folder / "fuzz.csv.journal").string();
    std::string error;

    // Bytes from anywhere.
    fuzzing::WriteBytes(path, data, size);
    RecoveredRun any;
    if (ReadJournal(path, any, &error))
        CheckBelongs(any);

    // A journal the program wrote, then cut.
    if (size < 2)
        return 0;
    const std::vector<std::string> pieces = fuzzing::Pieces(data + 2, size - 2, 8);
    std::vector<ItemRow> rows;
    for (int i = 0; i < 4; ++i)
        rows.push_back({pieces[static_cast<std::size_t>(i)], "1.00", "http://127.0.0.1/", "10" + std::to_string(i)});
    std::filesystem::remove(path);
    RunJournal journal;
    PackagePath package{(folder / "fuzz.csv").string(), folder.string() + "/", "fuzz"};
    if (!journal.Create(path, package, 5, rows, folder.string(), &error))
        std::abort();
    const std::uintmax_t headerSize = std::filesystem::file_size(path);
    std::vector<int> appendedRows;
    std::vector<std::uintmax_t> sizeAfter;
    for (std::size_t i = 4; i < pieces.size(); ++i) {
        const int row = static_cast<int>((data[0] >> (2 * (i - 4))) & 3);
        if (!journal.Append(row, rows[static_cast<std::size_t>(row)].id, pieces[i]))
            std::abort();
        appendedRows.push_back(row);
        sizeAfter.push_back(std::filesystem::file_size(path));
    }
    journal.Close();
    const std::uintmax_t whole = std::filesystem::file_size(path);
    const std::uintmax_t cut = whole - std::min<std::uintmax_t>(whole, data[1] % 64 == 0 ? 0 : data[1] * 7u);
    std::filesystem::resize_file(path, cut);

    RecoveredRun read;
    if (!ReadJournal(path, read, &error)) {
        // Only a cut into the header may make the journal unreadable.
        if (cut >= headerSize)
            std::abort();
        DiscardJournal(path);
        return 0;
    }
    CheckBelongs(read);
    std::vector<int> expected;
    std::set<int> seen;
    bool torn = false;
    for (std::size_t i = 0; i < appendedRows.size(); ++i) {
        const std::uintmax_t start = i == 0 ? headerSize : sizeAfter[i - 1];
        if (sizeAfter[i] > cut) {
            torn = start < cut;
            break;
        }
        if (seen.insert(appendedRows[i]).second)
            expected.push_back(appendedRows[i]);
    }
    if (torn != read.damagedTail)
        std::abort();
    if (read.entries.size() != expected.size())
        std::abort();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (read.entries[i].row != expected[i])
            std::abort();
    }
    DiscardJournal(path);
    return 0;
}
