// How well the window keeps up while a run logs fast: a 1000-item collection through the real MainWindow and
// RunController against the sample market, while a 5 ms timer records the gaps of the window's event loop.
// A gap far above 5 ms is time the window did not answer.
//   log_gap_bench [--items N] [--latency MS]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. On a machine with few processors the workers and the
// in-process market compete with the window for them: compare the wall gaps with the busy ones.

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/dialogs.h"
#include "app/item_list_view.h"
#include "app/main_window.h"
#include "app/run_controller.h"
#include "bench_market.h"
#include "market.h"
#include "window_gaps.h"

namespace {

// Answers "更改" with the package path; every other dialog is dismissed.
class BenchDialogs final : public tallowin::Dialogs {
public:
    explicit BenchDialogs(QString path) : path_(std::move(path)) {}
    void Message(const QString&, const QString& text, tallowin::MessageIcon, const QString&) override {
        std::fprintf(stderr, "log_gap_bench: message %s\n", qPrintable(text));
    }
    QString SaveFile(const QString&, const QString&, const QString&) override { return path_; }
    QString OpenFile(const QString&, const QString&) override { return {}; }
    tallowin::Answer Question(const QString&, const QString&, bool) override { return tallowin::Answer::Cancel; }

private:
    QString path_;
};

long Preemptions() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenWindow();
    QApplication application(argc, argv);

    int items = 1000;
    int latencyMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--items")
            items = std::atoi(argv[i + 1]);
        if (name == "--latency")
            latencyMs = std::atoi(argv[i + 1]);
    }

    market::MarketOptions marketOptions;
    marketOptions.latencyMs = latencyMs;
    bench::BenchMarket server(marketOptions, false);
    if (!server.Start())
        return 1;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tallowin-log-gap-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    BenchDialogs dialogs(QString::fromStdString((folder / "bench.csv").string()));
    tallowin::AppContext context;
    bench::FillContext(context, folder, dialogs, server.Endpoints());

    long long lines = 0;
    {
        tallowin::MainWindow window(context);
        context.appendLog = [&window](const std::string& line) { window.AppendLog(line); };
        auto* controller = new tallowin::RunController(window, context, &window);
        controller->SetOpener([](const std::string&, std::string*) { return true; });

        window.itemList()->AppendRows(bench::BenchRows(items));
        window.show();
        window.changePathButton()->click();

        // Wall gaps are what a user feels; on a machine shared with other work they include time the window's
        // thread waited for a processor. Busy gaps count only the thread's own processor time between two ticks:
        // what the window's code costs.
        std::vector<double> wallGaps;
        std::vector<double> busyGaps;
        QElapsedTimer clock;
        qint64 lastWall = 0;
        double lastBusy = 0;
        long preempted = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        const auto recordGap = [&] {
            const qint64 wall = clock.nsecsElapsed();
            const double busy = bench::ThreadMilliseconds();
            wallGaps.push_back(static_cast<double>(wall - lastWall) / 1e6);
            busyGaps.push_back(busy - lastBusy);
            lastWall = wall;
            lastBusy = busy;
        };
        QObject::connect(&tick, &QTimer::timeout, recordGap);
        QObject::connect(controller, &tallowin::RunController::runEnded, &application, [&] {
            recordGap();  // a starved timer may not have fired since
            preempted = Preemptions() - preempted;
            tick.stop();
            // What is still queued for the box reaches it before the count.
            QTimer::singleShot(100, &application, &QApplication::quit);
        });
        QTimer::singleShot(0, &window, [&] {
            preempted = Preemptions();
            clock.start();
            lastBusy = bench::ThreadMilliseconds();
            tick.start();
            window.startRunButton()->click();
        });
        application.exec();
        const double seconds = static_cast<double>(lastWall) / 1e9;

        // Every line ends in a line break; the box's last block is the empty one after it.
        lines = window.logBox()->blockCount() - 1;
        std::printf("items %d, latency %d ms, run %.3f s, log lines in the box %lld, %zu ticks\n", items, latencyMs,
                    seconds, lines, wallGaps.size());
        bench::ReportGaps("event-loop gaps (wall) of a 5 ms timer", wallGaps);
        bench::ReportGaps("event-loop gaps (busy) of a 5 ms timer", busyGaps);
        std::printf("the window's thread was taken off its processor %ld times for other threads\n", preempted);
        const bool written = window.itemList()->RowCount() == 0;
        std::filesystem::remove_all(folder);
        if (!written) {
            std::printf("FAIL: %d rows were not collected\n", window.itemList()->RowCount());
            return 1;
        }
    }
    return 0;
}
