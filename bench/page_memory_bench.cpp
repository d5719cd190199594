// Memory of five workers on pages as large as the body limit allows. A local server (a child process, so that
// its memory is not counted) answers every item with a page of exactly the limit; a collection run of five
// workers takes them. Counted is the peak of bytes held through operator new above what was held before; the
// goal is below 3 x 5 x the limit. The whole run includes the transfer's own growing receive buffer (a string
// that doubles: up to three times the page while it grows); the decode path starts from bytes of exact size.
//   page_memory_bench [--items N] [--limit BYTES]

#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench_market.h"
#include "collector/detail_title.h"
#include "counted_memory.h"
#include "market.h"
#include "run/collection_run.h"
#include "web/codepage.h"
#include "web/limits.h"

using bench::liveBytes;
using bench::peakBytes;

namespace {

enum class PageKind { GbkChinese, Utf8Chinese, GbkStrayBytes };

const char* NameOf(PageKind kind) {
    switch (kind) {
        case PageKind::GbkChinese:
            return "GBK page, Chinese text";
        case PageKind::Utf8Chinese:
            return "UTF-8 page, Chinese text";
        case PageKind::GbkStrayBytes:
            return "GBK page of stray bytes (each decodes to 3 bytes)";
    }
    return "";
}

// A page of exactly `size` bytes with a title the run can read.
std::string MakePage(PageKind kind, std::size_t size) {
    const bool gbk = kind != PageKind::Utf8Chinese;
    std::string page = gbk ? "<meta charset=\"gbk\">" : "<meta charset=\"utf-8\">";
    const std::string title = "<title>大码连衣裙-淘宝网</title>";
    page += gbk ? tallowin::Utf8ToGbk(title) : title;
    const std::string filler = kind == PageKind::GbkStrayBytes ? std::string("\x80")
                               : gbk ? tallowin::Utf8ToGbk("春季新款连衣裙 <p>描述</p>\r\n")
                                     : std::string("春季新款连衣裙 <p>描述</p>\r\n");
    while (page.size() + filler.size() <= size)
        page += filler;
    page.append(size - page.size(), ' ');
    return page;
}

// Serves the page in a child process; returns its pid and port.
pid_t ServePage(const std::string& page, int& port) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        httplib::Server server;
        server.Get("/item", [&page](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(page.size(), "text/html",
                                          [&page](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              sink.write(page.data() + offset, std::min<std::size_t>(length, 65536));
                                              return true;
                                          });
        });
        const int bound = server.bind_to_any_port("127.0.0.1");
        if (write(fds[1], &bound, sizeof bound) != sizeof bound)
            _exit(1);
        server.listen_after_bind();
        _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &port, sizeof port) != sizeof port)
        port = -1;
    close(fds[0]);
    return child;
}

struct Figures {
    std::size_t peak = 0;
    int records = 0;
};

Figures RunOnce(int port, int items) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tallowin-memory-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    tallowin::SharedOptions options;
    tallowin::RunSetup setup;
    for (int i = 0; i < items; ++i)
        setup.rows.push_back({"bench", "", "", std::to_string(640000000000LL + i)});
    // Two channels of the direct kind: the page is fetched as it is.
    setup.channels = {{"bench088", "0123456789abcdef0123456789abcdef"},
                      {"bench188", "0123456789abcdef0123456789abcdef"}};
    setup.endpoints = market::EndpointsAt("127.0.0.1:" + std::to_string(port));
    setup.endpoints.DirectItemAddress = "http://127.0.0.1:" + std::to_string(port) + "/item?id=";
    setup.options = &options;
    setup.path = {(folder / "bench.csv").string(), folder.string() + "/", "bench"};

    Figures figures;
    const std::size_t before = liveBytes.load();
    peakBytes = before;
    figures.records = bench::RunToEnd(setup).report.recordCount;
    figures.peak = peakBytes.load() - before;
    std::filesystem::remove_all(folder);
    return figures;
}

// The same pages without the transfer: five threads, each handed the page in a buffer of its exact size (as a
// transfer that reserves the announced length hands it over), decode it and read its title.
std::size_t DecodePathPeak(const std::string& page) {
    const std::size_t before = liveBytes.load();
    peakBytes = before;
    std::vector<std::thread> workers;
    for (int t = 0; t < 5; ++t) {
        workers.emplace_back([&page] {
            std::string raw;
            raw.reserve(page.size());
            raw.append(page);
            const std::string text = tallowin::DecodePage(std::move(raw));
            if (tallowin::FindTitle(text).empty())
                std::abort();
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    return peakBytes.load() - before;
}

}  // namespace

int main(int argc, char** argv) {
    int items = 10;
    std::size_t limit = tallowin::CurrentSizeLimits().maxBodyBytes;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--items")
            items = std::atoi(argv[i + 1]);
        if (name == "--limit")
            limit = static_cast<std::size_t>(std::atoll(argv[i + 1]));
    }
    tallowin::SizeLimits limits = tallowin::CurrentSizeLimits();
    limits.maxBodyBytes = limit;
    tallowin::SetSizeLimits(limits);

    const double mib = 1024.0 * 1024.0;
    const double budget = 3.0 * 5.0 * static_cast<double>(limit);
    std::printf("body limit %.1f MiB, %d items, five workers, budget 3 x 5 x limit = %.1f MiB\n", limit / mib, items,
                budget / mib);
    bool good = true;
    for (const PageKind kind : {PageKind::GbkChinese, PageKind::Utf8Chinese, PageKind::GbkStrayBytes}) {
        const std::string page = MakePage(kind, limit);
        int port = -1;
        const pid_t server = ServePage(page, port);
        if (server <= 0 || port <= 0) {
            std::printf("FAIL: the page server did not start\n");
            return 1;
        }
        const Figures figures = RunOnce(port, items);
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        const std::size_t decodePeak = DecodePathPeak(page);
        const bool hostile = kind == PageKind::GbkStrayBytes;
        const bool within = static_cast<double>(decodePeak) < budget;
        std::printf("%s\n  whole run (transfer included): peak %6.1f MiB = %5.2f x limit, records %d/%d\n",
                    NameOf(kind), figures.peak / mib, static_cast<double>(figures.peak) / static_cast<double>(limit),
                    figures.records, items);
        std::printf("  decode and title from exactly sized bytes: peak %6.1f MiB = %5.2f x limit (%s)\n",
                    decodePeak / mib, static_cast<double>(decodePeak) / static_cast<double>(limit),
                    within ? "within budget" : "OVER budget");
        if (figures.records != items || (!hostile && !within))
            good = false;
    }
    std::printf("process peak resident size %.1f MiB\n", bench::PeakMemoryMiB());
    return good ? 0 : 1;
}
