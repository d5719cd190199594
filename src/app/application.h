#pragma once
// The application object: owns the shared context and the windows, runs the start-up sequence, and is where
// the window's controllers are composed.

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/app_context.h"
#include "settings/channel_list.h"

namespace tallowin {

class Dialogs;
class MainWindow;
class RunController;
class QtDialogs;
class StartupProgressWindow;
class TrayIcon;
class WindowStateKeeper;

class Application final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Application)

public:
    struct Hooks {
        // Ends the process; default QCoreApplication::exit. Tests record the code instead.
        std::function<void(int)> exitProcess;
        // Message boxes and file dialogs; default the Qt ones. Not owned.
        Dialogs* dialogs = nullptr;
        // The pause between a full progress bar and the main window.
        int showDelayMs = 300;
    };

    Application() : Application(Hooks{}) {}
    explicit Application(Hooks hooks, QObject* parent = nullptr);
    ~Application() override;

    // Runs the start-up sequence; it goes on in the event loop and ends with startupFinished or startupFailed.
    void Start();

    AppContext& Context() { return context_; }
    MainWindow* Window() const { return window_.get(); }
    StartupProgressWindow* ProgressWindow() const { return progress_.get(); }
    TrayIcon* Tray() const { return tray_.get(); }
    WindowStateKeeper* StateKeeper() const { return stateKeeper_.get(); }

signals:
    void startupFinished();
    void startupFailed();

private:
    struct FetchResult {
        ChannelAnswer answer;
        std::string startPageNotice;
    };

    void PrepareOptionsAndFetch();
    void OnFetched(const FetchResult& result);
    void ShowMainWindow(const FetchResult& result);

    Hooks hooks_;
    AppContext context_;
    std::unique_ptr<QtDialogs> qtDialogs_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<StartupProgressWindow> progress_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<WindowStateKeeper> stateKeeper_;
    RunController* runController_ = nullptr;  // owned by the window
    std::thread fetchThread_;
    std::atomic<bool> cancelFetch_{false};
};

}  // namespace tallowin
