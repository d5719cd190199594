// How well the window keeps up while a re-check of the library starts, ends and writes its update package: a
// 1000-item collection through the real MainWindow and RunController against the sample market, then "检查库中宝贝"
// on a market where items changed, then "生成更新数据包", while a 5 ms timer records the gaps of the window's
// event loop. A gap far above 5 ms is time the window did not answer; the goal is under 50 ms.
//   recheck_gap_bench [--items N]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. It measures and prints; it asserts nothing.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/dialogs.h"
#include "app/item_list_view.h"
#include "app/main_window.h"
#include "app/recheck_window.h"
#include "app/run_controller.h"
#include "bench_market.h"
#include "library/copied_library.h"
#include "market.h"
#include "window_gaps.h"

namespace {

// Answers every file dialog with the next path; every other dialog is dismissed.
class BenchDialogs final : public tallowin::Dialogs {
public:
    void Message(const QString&, const QString& text, tallowin::MessageIcon, const QString&) override {
        std::fprintf(stderr, "recheck_gap_bench: message %s\n", qPrintable(text));
    }
    QString SaveFile(const QString&, const QString&, const QString&) override {
        if (paths.empty())
            return {};
        const QString path = paths.front();
        paths.erase(paths.begin());
        return path;
    }
    QString OpenFile(const QString&, const QString&) override { return {}; }
    tallowin::Answer Question(const QString&, const QString&, bool) override { return tallowin::Answer::Cancel; }

    std::vector<QString> paths;
};

// The gaps of the window's event loop, by phase: the time between two turns of a 5 ms timer. Wall gaps are what a
// user feels; on a machine shared with other work they include time the window's thread waited for a processor.
// Busy gaps count only the thread's own processor time between two turns: what the window's code costs.
class GapRecorder {
public:
    GapRecorder() {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(5);
        QObject::connect(&tick_, &QTimer::timeout, [this] { Record(); });
    }
    void Begin(const std::string& phase) {
        phase_ = phase;
        order_.push_back(phase);
        clock_.start();
        last_ = 0;
        lastBusy_ = bench::ThreadMilliseconds();
        tick_.start();
    }
    // The phase's last gap is closed by the event that ends it (a starved timer may not have fired since).
    void End() {
        Record();
        tick_.stop();
        seconds_[phase_] = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    }
    void Print() {
        for (const std::string& phase : order_) {
            std::printf("%s: %.3f s, %zu ticks\n", phase.c_str(), seconds_[phase], gaps_[phase].size());
            bench::ReportGaps("  wall gaps", gaps_[phase]);
            bench::ReportGaps("  busy gaps", busyGaps_[phase]);
        }
    }

private:
    void Record() {
        const qint64 now = clock_.nsecsElapsed();
        const double busy = bench::ThreadMilliseconds();
        gaps_[phase_].push_back(static_cast<double>(now - last_) / 1e6);
        busyGaps_[phase_].push_back(busy - lastBusy_);
        last_ = now;
        lastBusy_ = busy;
    }

    QTimer tick_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double lastBusy_ = 0;
    std::string phase_;
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> gaps_;
    std::map<std::string, std::vector<double>> busyGaps_;
    std::map<std::string, double> seconds_;
};

// Turns the event loop until `done` says so (checked every millisecond). Not the application's loop: quitting that
// closes every window, and the re-check window with it.
void RunUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenWindow();
    QApplication application(argc, argv);

    int items = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--items")
            items = std::atoi(argv[i + 1]);
    }

    bench::BenchMarket copyMarket(market::MarketOptions{}, false);
    if (!copyMarket.Start())
        return 1;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tallowin-recheck-gap-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    BenchDialogs dialogs;
    dialogs.paths = {QString::fromStdString((folder / "copied.csv").string()),
                     QString::fromStdString((folder / "updated.csv").string())};
    tallowin::AppContext context;
    bench::FillContext(context, folder, dialogs, copyMarket.Endpoints());
    context.library = tallowin::CopiedLibrary::Open((folder / "library.db").string(), nullptr);

    int status = 0;
    {
        tallowin::MainWindow window(context);
        context.appendLog = [&window](const std::string& line) { window.AppendLog(line); };
        auto* controller = new tallowin::RunController(window, context, &window);
        controller->SetOpener([](const std::string&, std::string*) { return true; });
        window.itemList()->SetLibrary(context.library);

        window.itemList()->AppendRows(bench::BenchRows(items));
        window.show();
        window.changePathButton()->click();
        QElapsedTimer copyClock;
        copyClock.start();
        window.startRunButton()->click();
        RunUntil([&] { return !controller->Running(); });
        std::printf("items %d, copied in %.1f s, %zu in the library\n", items,
                    static_cast<double>(copyClock.elapsed()) / 1e3, context.library->Items().size());

        // Some time later the market has changed.
        copyMarket.Stop();
        market::MarketOptions changed;
        changed.changedSeed = 11;
        bench::BenchMarket changedMarket(changed, false);
        if (!changedMarket.Start())
            return 1;
        context.endpoints = changedMarket.Endpoints();

        GapRecorder gaps;
        tallowin::RecheckWindow* recheck = window.OpenRecheckWindow();
        bool ended = false;
        QObject::connect(recheck, &tallowin::RecheckWindow::checkEnded, [&] { ended = true; });
        // From the click until the re-check's workers run (the stop button is theirs); then until its results.
        gaps.Begin("re-check start (click to running)");
        recheck->libraryButton()->click();
        RunUntil([&] { return recheck->stopButton()->isEnabled() || !recheck->Running(); });
        gaps.End();
        gaps.Begin("re-check run and its end");
        RunUntil([&] { return ended; });
        gaps.End();
        gaps.Begin("update package");
        recheck->updateButton()->click();
        RunUntil([&] { return !recheck->Running(); });
        gaps.End();
        int changedItems = 0;
        for (const tallowin::RecheckedItem& check : recheck->Results())
            changedItems += check.Changed() ? 1 : 0;
        std::printf("re-checked %zu items, %d changed\n", recheck->Results().size(), changedItems);
        gaps.Print();
        if (!std::filesystem::exists(folder / "updated.csv")) {
            std::printf("FAIL: no update package\n");
            status = 1;
        }
    }
    context.library.reset();
    std::filesystem::remove_all(folder);
    return status;
}
