#include "app/application.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <iostream>

#include "app/dialogs.h"
#include "app/item_list_view.h"
#include "app/list_builder.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/recheck_window.h"
#include "app/run_controller.h"
#include "app/settings_tab.h"
#include "app/startup_progress_window.h"
#include "app/tray_icon.h"
#include "app/web_panel.h"
#include "app/window_state.h"
#include "library/copied_library.h"
#include "platform.h"
#include "settings/options_file.h"
#include "settings/start_page.h"
#include "ui_kit/look.h"
#include "web/codepage.h"
#include "web/http.h"
#include "web/text.h"

namespace tallowin {
namespace {

// The start page is only a greeting; it must not hold start-up for long.
constexpr int kStartPageTimeoutSeconds = 15;

}  // namespace

Application::Application(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    if (!hooks_.exitProcess)
        hooks_.exitProcess = [](int code) { QCoreApplication::exit(code); };
    if (hooks_.dialogs == nullptr) {
        qtDialogs_ = std::make_unique<QtDialogs>();
        hooks_.dialogs = qtDialogs_.get();
    }
    context_.dialogs = hooks_.dialogs;
    context_.exitProcess = hooks_.exitProcess;
}

Application::~Application() {
    // What holds the library for the window (a run, a re-check, a flush of their records) ends first, so that the
    // library ends here: its writer may still log, and it does so while the window is there.
    if (window_) {
        delete window_->findChild<RecheckWindow*>();
        delete runController_;
        runController_ = nullptr;
    }
    context_.library.reset();
    cancelFetch_ = true;
    if (fetchThread_.joinable())
        fetchThread_.join();
    stateKeeper_.reset();  // writes the window's state while the window still exists
    tray_.reset();
    window_.reset();
    progress_.reset();
}

void Application::Start() {
    context_.runDirectory = RunDirectory();
    context_.endpoints = LoadEndpoints(context_.runDirectory);
    context_.channels.clear();
    context_.pastedAddresses.clear();
    context_.entryMode = EntryMode::Single;

    ApplyLook(LookHsv{});
    window_ = std::make_unique<MainWindow>(context_);
    if (qtDialogs_)
        qtDialogs_->SetParent(window_.get());
    MainWindow* window = window_.get();
    runController_ = new RunController(*window, context_, window);
    context_.appendLog = [window](const std::string& line) { window->AppendLog(line); };
    // "添加到列表"; lives as long as the window.
    new ListBuilder(*window, context_, window);

    progress_ = std::make_unique<StartupProgressWindow>();
    progress_->show();
    window_->startPagePanel()->SetAddress(QString::fromStdString(context_.endpoints.StartPageUrl));
    window_->helpPanel()->SetAddress(QString::fromStdString(context_.endpoints.HelpPageUrl));
    progress_->SetStatus(QStringLiteral("正在连接服务器--"));
    // Lets the progress window paint before the rest of the sequence.
    QTimer::singleShot(0, this, &Application::PrepareOptionsAndFetch);
}

void Application::PrepareOptionsAndFetch() {
    // A folder or file that cannot be made is not reported: loading then reads the defaults.
    EnsureOptionsFile(context_.runDirectory);
    progress_->SetStatus(QStringLiteral("正在加载预定信息--"));
    progress_->SetProgress(65);

    // The configuration service may take its full time-out; the progress window stays alive meanwhile.
    fetchThread_ = std::thread([this, endpoints = context_.endpoints] {
        const CancelHook cancel = [this] { return cancelFetch_.load(); };
        FetchResult result;
        result.answer = ConfigFetch(endpoints, endpoints.ClientToken, cancel);
        if (result.answer.ok && !endpoints.StartPageUrl.empty() && !cancelFetch_) {
            HttpVisitOptions options;
            options.timeoutSeconds = kStartPageTimeoutSeconds;
            options.cancel = cancel;
            const std::string page = DecodePage(HttpVisit(endpoints.StartPageUrl, options));
            result.startPageNotice = StartPageNotice(page);
        }
        QMetaObject::invokeMethod(
            this, [this, result] { OnFetched(result); }, Qt::QueuedConnection);
    });
}

void Application::OnFetched(const FetchResult& result) {
    if (fetchThread_.joinable())
        fetchThread_.join();
    if (!result.answer.ok) {
        // The box keeps the fixed text; why start-up failed goes behind its details button and to standard error.
        const std::vector<std::string> reasons = ConfigFailureReasons(context_.runDirectory, result.answer);
        std::string details;
        for (const std::string& reason : reasons)
            details += (details.empty() ? "" : "\n") + reason;
        std::cerr << "tallowin: " << ConfigFailureLine(reasons) << std::endl;
        progress_->SetStatus(Q(kConfigFailureMessage));
        context_.dialogs->Message(QStringLiteral("提示"), Q(kConfigFailureMessage), MessageIcon::Warning, Q(details));
        emit startupFailed();
        context_.exitProcess(0);
        return;
    }
    context_.channels = result.answer.channels;

    window_->ShowBanner(BannerPage::Single);
    context_.entryMode = EntryMode::Single;
    window_->resize(window_->width(), 700);
    progress_->SetProgress(85);
    window_->settingsTab()->LoadOptions();
    // After the designed start-up size and mode: the ones the user left the window in win.
    stateKeeper_ = std::make_unique<WindowStateKeeper>(*window_, context_);
    stateKeeper_->Restore();

    if (TrayIcon::Available()) {
        tray_ = std::make_unique<TrayIcon>(*window_, *window_->systemMenu());
        connect(tray_.get(), &TrayIcon::restoreRequested, window_.get(), &MainWindow::RestoreFromTray);
        tray_->Show();
        connect(runController_, &RunController::progressText, tray_.get(), &TrayIcon::SetRunTip);
        window_->SetCloseHidesToTray(true);
    } else {
        window_->SetCloseHidesToTray(false);
    }

    progress_->SetProgress(100);
    QTimer::singleShot(hooks_.showDelayMs, this, [this, result] { ShowMainWindow(result); });
}

void Application::ShowMainWindow(const FetchResult& result) {
    window_->show();
    progress_->close();
    window_->SetLogText(result.startPageNotice);
    for (const std::string& problem : result.answer.problems)
        window_->AppendLog(NowText() + problem + "\r\n");
    // After the log box got its first text, so that a library that cannot be used says so where it stays.
    context_.library = CopiedLibrary::Open(
        CopiedLibrary::DefaultPath(context_.runDirectory),
        [log = context_.appendLog](const std::string& message) { log(NowText() + " " + message + "\r\n"); });
    window_->itemList()->SetLibrary(context_.library);
    BindToFirstProcessor();
    if (!context_.channels.empty() &&
        NewerVersionPublished(window_->versionLabel()->text().toStdString(), context_.channels.front().key)) {
        context_.dialogs->Message(QStringLiteral("提示"), Q(kVersionNoticeMessage));
    }
    runController_->OfferRecovery();
    emit startupFinished();
}

}  // namespace tallowin
