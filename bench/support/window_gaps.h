#pragma once
// What the window's benchmarks share: an offscreen window without web panels, its context, the rows they collect,
// the window thread's own processor time, and the line that reports a phase's event-loop gaps.

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "channels.h"
#include "listing/item_row.h"

namespace bench {

// Before the QApplication: offscreen unless QT_QPA_PLATFORM says otherwise, and no web panels.
inline void UseOffscreenWindow() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TALLOWIN_WEB_PANELS", "0");
}

// The window's context: the run directory `folder`, `dialogs`, the market's channels and addresses; the process is
// never ended.
inline void FillContext(tallowin::AppContext& context, const std::filesystem::path& folder, tallowin::Dialogs& dialogs,
                        const tallowin::Endpoints& endpoints) {
    context.runDirectory = folder.string();
    context.dialogs = &dialogs;
    context.exitProcess = [](int) {};
    for (const auto& [key, secret] : market::MarketChannels())
        context.channels.push_back({key, secret});
    context.endpoints = endpoints;
}

inline std::vector<tallowin::ItemRow> BenchRows(int count) {
    std::vector<tallowin::ItemRow> rows;
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(640000000000LL + i);
        rows.push_back({"bench " + std::to_string(i), "", "http://x/item.htm?id=" + id, id});
    }
    return rows;
}

// Processor time the calling thread has used so far.
inline double ThreadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// "<label>: largest …, 99th percentile …, median …" in milliseconds; nothing for no gaps.
inline void ReportGaps(const std::string& label, std::vector<double> gaps) {
    if (gaps.empty())
        return;
    std::sort(gaps.begin(), gaps.end());
    // Nearest rank: the smallest gap that 99 % of the gaps do not exceed.
    const double p99 = gaps[(gaps.size() * 99 + 99) / 100 - 1];
    std::printf("%s: largest %.1f ms, 99th percentile %.1f ms, median %.1f ms\n", label.c_str(), gaps.back(), p99,
                gaps[gaps.size() / 2]);
}

}  // namespace bench
