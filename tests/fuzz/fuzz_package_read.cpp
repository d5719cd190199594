// A package read back, as the re-check and the picture retry read one: ours, or what a spreadsheet program saved
// of it. Any bytes read without a fault; whatever is read, written back in this program's own form and read
// again, gives the same layout and records, the rows a spreadsheet damaged still named.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_file.h"
#include "web/codepage.h"

namespace {

using namespace tallowin;

// Each record splits into the same number of fields: this program's own form has the layout's columns.
void CheckRecordsSplit(const PackageFile& package) {
    std::vector<std::string> fields;
    std::size_t columns = 0;
    for (const std::string& record : package.records) {
        if (!SplitRecord(record, fields))
            std::abort();
        if (columns != 0 && fields.size() != columns)
            std::abort();
        columns = fields.size();
    }
    if (package.recordRows.size() != package.records.size() || package.recordProblems.size() != package.records.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PackageFile package;
    std::string error;
    if (!ParsePackageBytes(bytes, package, &error))
        return 0;
    CheckRecordsSplit(package);

    // Written back: only what GBK can hold comes back as it was (the rest becomes "?", as the package writes it).
    const std::string text = package.Text();
    const std::string written = PackageFileBytes(package);
    if (GbkToUtf8(written) != text)
        return 0;
    PackageFile again;
    if (!ParsePackageBytes(written, again, &error))
        std::abort();
    if (!again.ownForm || again.layout != package.layout || again.records != package.records)
        std::abort();
    // A row trusted as read stays trusted once written in our own form (the reverse need not hold: the guess that
    // an item number's digits were cut is made only of a spreadsheet's rows).
    for (std::size_t i = 0; i < package.records.size(); ++i) {
        const PackageRowProblem* before = package.ProblemOf(i);
        const PackageRowProblem* after = again.ProblemOf(i);
        if (after != nullptr && before == nullptr)
            std::abort();
    }
    return 0;
}
