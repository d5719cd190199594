#pragma once
// The window's side of a collection run: "生成数据包", "更改", "暂停"/"继续" and "停止". It starts the core's run on
// the rows of the list, shows what the workers report (as queued calls on the window's thread) and ends the run
// in the window: rows deleted, completion report, controls back to idle.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "app/background_work.h"
#include "app/completion_window.h"
#include "run/collection_run.h"
#include "run/run_journal.h"
#include "run/run_paths.h"

namespace tallowin {

struct AppContext;
class MainWindow;

class RunController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunController)

public:
    // Connects itself to the window's run buttons. Owned by `window` when it is the parent.
    RunController(MainWindow& window, AppContext& context, QObject* parent = nullptr);
    ~RunController() override;  // a running collection ends without writing

    void StartRun();
    void ChooseOutputPath();
    void PauseOrContinue();
    void StopRun();

    // From the start until the end of the run is shown: its last records reach the library after the workers end.
    bool Running() const;
    CompletionWindow* completionWindow() const { return completionWindow_; }
    // How the completion window opens folders and addresses; the system's default program unless replaced.
    void SetOpener(CompletionWindow::Opener opener) { opener_ = std::move(opener); }
    // Pages requested by the run; the network unless replaced (tests). Not owned.
    void SetRequests(PageRequests* requests) { requests_ = requests; }

    // Offers each unfinished run's journal found in the run directory (a run the program or the machine did not
    // live to finish): continued from the journal, or its package written with the recovered items and the rows it
    // did not finish put back into the list.
    void OfferRecovery();

    // How often the progress display reads the run.
    static constexpr int kProgressIntervalMs = 250;

signals:
    void runEnded();
    // The short progress line for the tray tip; empty when no run is going.
    void progressText(const QString& text);

private:
    class WindowHost;

    void BeginRun();
    void ContinueRecoveredRun(const RecoveredRun& recovered);
    void OnRunEnded(const RunReport& report);
    // The run's records are in the library (or the library is not used): the marks and controls follow.
    void FinishRun();
    void ShowProgress();
    void ShowCompletion(const RunReport& report);
    // Fetches the package's failed pictures again on a thread of its own; the completion window shows the result.
    void RetryPictures(const QString& csvPath);
    void OnRunBlocked(const BlockNotice& notice);

    MainWindow& window_;
    AppContext& context_;
    PackagePath path_;
    std::shared_ptr<const RecoveredRun> resume_;  // the journal the next run continues, if any
    CompletionWindow::Opener opener_;
    PageRequests* requests_ = nullptr;
    QPointer<CompletionWindow> completionWindow_;
    QTimer* progressTimer_;
    BackgroundWork* libraryWork_;  // waits for the run's last records to reach the library
    std::unique_ptr<WindowHost> host_;
    std::unique_ptr<CollectionRun> run_;  // after host_: destroyed first, while the host still exists
    std::thread retryThread_;
    std::atomic<bool> retryCancelled_{false};
    bool retrying_ = false;  // on the window's thread: from the click until its result is shown
};

}  // namespace tallowin
