// Memory of writing a large package: a body of records with large descriptions (as sellers' descriptions can be)
// is cleaned, checked and written to a file the way the last worker of a run does it. Counted is the peak of bytes
// held through operator new above what was held before, body included; the goal is below 2 x the package's size
// plus a fixed amount (a few MiB of pieces).
// With the options' default the hyperlinks of descriptions are removed while the body is written; --all-cleanups
// removes the promotion tables too (each description holds some), --keep-links measures the writer alone.
//   package_memory_bench [--items N] [--description-bytes BYTES] [--keep-links | --all-cleanups]

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "counted_memory.h"
#include "package/clean_body.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "run/run_finish.h"

using bench::liveBytes;
using bench::peakBytes;

namespace {

double MiB(std::size_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    int items = 20;
    std::size_t descriptionBytes = std::size_t{7} << 20;
    bool keepLinks = false;
    bool allCleanups = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--keep-links")
            keepLinks = true;
        else if (name == "--all-cleanups")
            allCleanups = true;
        else if (name == "--items" && i + 1 < argc)
            items = std::atoi(argv[++i]);
        else if (name == "--description-bytes" && i + 1 < argc)
            descriptionBytes = static_cast<std::size_t>(std::atoll(argv[++i]));
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tallowin-package-memory-bench";
    std::filesystem::create_directories(folder);
    const std::string csvPath = (folder / "package.csv").string();

    const std::size_t before = liveBytes.load();
    std::string body;
    {
        tallowin::ItemData item;
        item.title = "纯棉短袖T恤 男款 宽松";
        item.num_id = "600000000001";
        const std::string paragraph =
            "<p style=\"\"color:#333\"\">纯棉透气，亲肤柔软，四季可穿。<a href=\"\"http://shop.test/\"\">"
            "<img src=\"\"http://img.test/a.jpg\"\"></a></p>";
        // A promotion table now and then, as sellers' descriptions carry them.
        const std::string table = "<TABLE><tr><td>满199减20</td><td>第二件半价</td></tr></TABLE>";
        for (int n = 0; item.description.size() < descriptionBytes; ++n)
            item.description += allCleanups && n % 16 == 0 ? paragraph + table : paragraph;
        for (int i = 0; i < items; ++i)
            tallowin::AppendRecordToBody(body, tallowin::AssembleRecord(item, 5, "detail.tmall.com"));
    }
    peakBytes.store(liveBytes.load());
    const std::size_t bodyBytes = body.size();
    const std::size_t collected = liveBytes.load() - before;

    tallowin::OptionSnapshot options;
    if (keepLinks)
        options.qcl = 1;
    options.qccx = allCleanups;
    tallowin::RunReport report;
    report.csvPath = csvPath;
    tallowin::FileSink sink(csvPath);
    const auto quiet = [](const std::string&) {};
    const tallowin::BodyCleanup cleanup(body, tallowin::CleanVariant::EndOfRun, options, quiet);
    tallowin::WritePackage(body, cleanup, 5, "", sink, quiet, report);

    std::error_code status;
    const std::size_t packageBytes = static_cast<std::size_t>(std::filesystem::file_size(csvPath, status));
    const std::size_t peak = peakBytes.load() - before;
    std::printf("%s\n", keepLinks ? "links kept" : allCleanups ? "tables and links removed" : "links removed");
    std::printf("items %d, body %.1f MiB, package %.1f MiB, written %s\n", items, MiB(bodyBytes), MiB(packageBytes),
                report.packageWritten ? "yes" : "no");
    std::printf("held by the collected body: %.1f MiB; peak above it while writing: %.1f MiB\n", MiB(collected),
                MiB(peak - collected));
    std::printf("peak held while writing: %.1f MiB = %.2f x the package (goal: under 2 x + a few MiB)\n", MiB(peak),
                packageBytes ? static_cast<double>(peak) / static_cast<double>(packageBytes) : 0.0);
    std::filesystem::remove_all(folder, status);
    return report.packageWritten ? 0 : 1;
}
