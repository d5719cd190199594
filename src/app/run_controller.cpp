#include "app/run_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <set>

#include "app/app_context.h"
#include "app/dialogs.h"
#include "app/item_list_view.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/settings_tab.h"
#include "app/taobao_login_window.h"
#include "library/copied_library.h"
#include "platform.h"
#include "run/library_run.h"
#include "run/picture_retry.h"
#include "run/recheck.h"
#include "run/run_finish.h"
#include "run/run_journal.h"
#include "run/run_progress.h"
#include "run/run_setup.h"
#include "run/run_texts.h"
#include "web/text.h"

namespace tallowin {
// Runs on the workers' threads: everything it receives goes to the controller's thread as a queued call, in the
// order it arrived. Queued calls to a controller that is gone are dropped by Qt.
class RunController::WindowHost final : public RunHost {
public:
    explicit WindowHost(RunController& controller) : controller_(&controller) {}

    void Log(const std::string& line) override {
        QMetaObject::invokeMethod(
            controller_, [controller = controller_, line] { controller->window_.AppendLog(line); },
            Qt::QueuedConnection);
    }
    void SelectRow(int row) override {
        QMetaObject::invokeMethod(
            controller_, [controller = controller_, row] { controller->window_.itemList()->SelectRow(row); },
            Qt::QueuedConnection);
    }
    void RunBlocked(const BlockNotice& notice) override {
        QMetaObject::invokeMethod(
            controller_, [controller = controller_, notice] { controller->OnRunBlocked(notice); },
            Qt::QueuedConnection);
    }
    void RunEnded(const RunReport& report) override {
        QMetaObject::invokeMethod(
            controller_, [controller = controller_, report] { controller->OnRunEnded(report); }, Qt::QueuedConnection);
    }

private:
    RunController* controller_;
};

RunController::RunController(MainWindow& window, AppContext& context, QObject* parent)
    : QObject(parent),
      window_(window),
      context_(context),
      progressTimer_(new QTimer(this)),
      libraryWork_(new BackgroundWork(this)) {
    progressTimer_->setInterval(kProgressIntervalMs);
    connect(progressTimer_, &QTimer::timeout, this, &RunController::ShowProgress);
    opener_ = [](const std::string& target, std::string* error) { return OpenWithDefaultProgram(target, error); };
    connect(&window_, &MainWindow::startRunClicked, this, &RunController::StartRun);
    connect(&window_, &MainWindow::changePathClicked, this, &RunController::ChooseOutputPath);
    connect(&window_, &MainWindow::pauseClicked, this, &RunController::PauseOrContinue);
    connect(&window_, &MainWindow::stopClicked, this, &RunController::StopRun);
}

RunController::~RunController() {
    run_.reset();
    delete libraryWork_;
    retryCancelled_ = true;
    if (retryThread_.joinable())
        retryThread_.join();
}

void RunController::ChooseOutputPath() {
    const QString chosen =
        context_.dialogs->SaveFile(Q(kCsvFilterName), QStringLiteral("csv"), StartFolder(context_.packageFolder));
    if (chosen.isEmpty())
        return;
    context_.packageFolder = FolderOf(chosen);
    if (context_.stateChanged)
        context_.stateChanged();
    path_ = ChosenPackagePath(chosen.toStdString());
    window_.savePathBox()->setText(QString::fromStdString(path_.csvPath));
    if (path_.packageName.empty()) {
        context_.dialogs->Message(Q(kMessageTitle), Q(kBadFileNameMessage));
        window_.savePathBox()->clear();
    }
}

bool RunController::Running() const {
    return run_ != nullptr || libraryWork_->Busy();
}

void RunController::StartRun() {
    if (Running() || window_.itemList()->RowCount() == 0)
        return;
    if (window_.savePathBox()->text() == Q(kSavePathHint)) {
        const std::string desktop = DesktopDirectory();
        EnsureDefaultFolder(desktop);
        path_ = DefaultPackagePath(desktop, UnixTimeText(true));
        window_.savePathBox()->setText(QString::fromStdString(path_.csvPath));
    } else if (!resume_) {
        // A typed path is read as "更改" reads a chosen one, so the package and its pictures go to one place.
        const std::string typed = window_.savePathBox()->text().trimmed().toStdString();
        path_ = typed.empty() ? PackagePath{} : ChosenPackagePath(typed);
        window_.savePathBox()->setText(QString::fromStdString(path_.csvPath));
    }
    if (window_.itemList()->RowCount() > kRowLimit) {
        context_.dialogs->Message(Q(kMessageTitle), Q(kRowLimitMessage));
        return;
    }
    // A continued run writes where its journal says, beside which the journal already stands.
    if (const std::string reason = resume_ ? std::string() : PreparePackagePath(path_); !reason.empty()) {
        context_.dialogs->Message(Q(kMessageTitle), Q(kPathRefusedMessage) + QStringLiteral("\n") + Q(reason),
                                  MessageIcon::Warning);
        return;
    }
    if (const int withoutId = window_.itemList()->DeleteRowsWithoutId(); withoutId > 0)
        window_.AppendLog(NowText() + RowsWithoutNumberMessage(withoutId));
    // "跳过已采集的宝贝": the copied rows leave the list, as the rows without an item number do, so that the run's
    // rows are the list's. A continued run keeps its journal's rows.
    if (!resume_ && context_.options.Snapshot().tgycj && !(context_.library && context_.library->Available())) {
        window_.AppendLog(NowText() + std::string(kCopiedNotSkippedMessage));
    } else if (!resume_ && context_.options.Snapshot().tgycj) {
        const int rows = window_.itemList()->RowCount();
        window_.itemList()->RefreshCopiedMarks();
        const std::vector<int> copied = window_.itemList()->CopiedRows();
        window_.itemList()->DeleteRows(copied);
        window_.AppendLog(NowText() + LeftOutCopiedMessage(static_cast<int>(copied.size()), rows));
    }
    if (window_.itemList()->RowCount() == 0) {
        // A run without rows would only write an empty package over nothing.
        context_.dialogs->Message(Q(kMessageTitle), Q(kNoRowsMessage), MessageIcon::Warning);
        return;
    }
    window_.AppendLog(NowText() + std::string(kPreparingMessage));
    window_.itemCountLabel()->setText(QString::number(window_.itemList()->RowCount()));
    if (context_.options.Snapshot().sssx) {
        // The run goes on when the user closes the login window; the window never waits in a nested loop.
        window_.SetRunControls(true);
        TaobaoLoginWindow* login = window_.OpenLoginWindow();
        connect(login, &QDialog::finished, this, &RunController::BeginRun, Qt::SingleShotConnection);
        return;
    }
    BeginRun();
}

void RunController::BeginRun() {
    // A run continued from its journal: its own rows (first in the list) and package, whatever the box says.
    const PackagePath path = resume_ ? resume_->path : path_;
    host_ = std::make_unique<WindowHost>(*this);
    run_ = std::make_unique<CollectionRun>(
        CopyRunSetup(WindowRunBasis(context_, requests_), window_.itemList()->Rows(), path, std::move(resume_)),
        *host_);
    run_->Start();
    window_.SetRunControls(true);
    ShowProgress();
    progressTimer_->start();
}

void RunController::ShowProgress() {
    if (!run_)
        return;
    // Read on the window's thread from the run's counters: the workers never touch the display.
    const RunProgress progress = run_->Progress();
    window_.ShowRunProgress(progress);
    emit progressText(Q(ProgressLine(progress)));
}

void RunController::PauseOrContinue() {
    QPushButton* button = window_.pauseButton();
    if (button->text() == Q(kPauseCaption)) {
        if (run_)
            run_->Pause();
        button->setText(Q(kContinueCaption));
    } else {
        if (run_)
            run_->Continue();
        button->setText(Q(kPauseCaption));
    }
}

void RunController::StopRun() {
    if (!run_)
        return;
    const Answer answer = context_.dialogs->Question(Q(kStopQuestionTitle), Q(kStopQuestionText), true);
    // The box ran queued calls while it waited: the last worker may have ended the run meanwhile.
    if (answer == Answer::Cancel || !run_)
        return;
    // The workers leave at their next check or when their transfer is cancelled; the end arrives as a queued call.
    run_->Stop(answer == Answer::Yes);
}

void RunController::OnRunBlocked(const BlockNotice& notice) {
    if (!run_)
        return;
    // The run has paused itself; the button offers "继续" as after "暂停".
    window_.pauseButton()->setText(Q(kContinueCaption));
    context_.dialogs->Message(Q(kMessageTitle), QStringLiteral("淘宝返回了") + Q(notice.kind) + Q(kBlockedMessageTail),
                              MessageIcon::Warning);
    // The box ran queued calls while it waited: the run may have been stopped meanwhile.
    if (run_)
        window_.OpenLoginWindow();
}

void RunController::OnRunEnded(const RunReport& report) {
    progressTimer_->stop();
    run_.reset();
    host_.reset();
    window_.HideRunProgress();
    emit progressText(QString());
    if (report.end != RunEnd::StoppedWithoutPackage) {
        if (report.packageWritten) {
            window_.savePathBox()->setText(Q(kSavePathHint));
            // Exactly the rows in the package go: a row selected by hand (or left selected by a stop without a
            // package) whose item failed stays for the next try.
            window_.itemList()->DeleteRows(report.writtenRows);
            ShowCompletion(report);
        } else {
            // Nothing reached the disk, so every row stays in the list for the next try, unselected: a later run
            // deletes the selected rows as written.
            window_.itemList()->clearSelection();
            context_.dialogs->Message(Q(kMessageTitle),
                                      Q(kPackageNotWrittenMessage) + QStringLiteral("\n") + Q(report.error),
                                      MessageIcon::Warning);
        }
        if (report.end == RunEnd::Finished)
            context_.pastedAddresses.clear();
    }
    if (!context_.library) {
        FinishRun();
        return;
    }
    // The run's last records are on their way to the library, which another program may hold for seconds: the
    // window does not wait for them. Nothing is left to pause or stop; a new run starts once the marks are read.
    window_.pauseButton()->setEnabled(false);
    window_.stopButton()->setEnabled(false);
    libraryWork_->Start(
        [this, library = context_.library](const std::atomic<bool>& stop) mutable -> std::function<void()> {
            library->Flush(stop);
            return [this, library = std::move(library)] { FinishRun(); };
        });
}

void RunController::FinishRun() {
    if (context_.library)
        window_.itemList()->RefreshCopiedMarks();
    window_.SetRunControls(false);
    emit runEnded();
}

void RunController::OfferRecovery() {
    if (run_)
        return;
    for (const std::string& journalPath : UnfinishedJournals(context_.runDirectory)) {
        RecoveredRun recovered;
        std::string error;
        if (!ReadJournal(journalPath, recovered, &error)) {
            window_.AppendLog(NowText() + "无法读取未完成的采集记录 " + journalPath + "：" + error + "\r\n");
            continue;
        }
        const bool recheck = recovered.origin.kind == JournalKind::Recheck;
        if (recheck) {
            // Continued here it would be a copy run, which copies the items not checked whole.
            window_.AppendLog(NowText() + " " +
                              RecheckNotContinuedMessage(recovered,
                                                         "窗口不能继续 tallowin-collect 的检查，点<取消>后"
                                                         "可以用 tallowin-collect --resume 继续") +
                              "\r\n");
        }
        const QString text =
            (recheck ? QStringLiteral("发现一次没有完成的检查已采集宝贝：已找到 %1 个有变化的宝贝（共 %2 个宝贝），"
                                      "更新数据包 %3。没有检查的宝贝不能在窗口中继续检查。\r\n\r\n"
                                      "点< 是 >---用已找到的宝贝生成更新数据包！\r\n\r\n"
                                      "点< 否 >---丢弃这些检查记录！\r\n\r\n点<取消>---下次启动时再问！")
                     : QStringLiteral("发现一次没有完成的采集：已采集 %1 个宝贝（共 %2 个），数据包 %3。\r\n\r\n"
                                      "点< 是 >---用已采集的宝贝生成数据包！\r\n\r\n"
                                      "点< 否 >---丢弃这些采集记录！\r\n\r\n点<取消>---下次启动时再问！"))
                .arg(recovered.entries.size())
                .arg(recovered.rows.size())
                .arg(Q(recovered.path.csvPath));
        const Answer answer = context_.dialogs->Question(Q(kMessageTitle), text, true);
        if (answer == Answer::Cancel)
            continue;
        if (answer == Answer::No) {
            DiscardJournal(journalPath);
            // Its records reach no package now: the library forgets them too. A re-check's records are no copies.
            if (context_.library && !recheck) {
                std::vector<std::string> numbers;
                for (const JournalEntry& entry : recovered.entries)
                    numbers.push_back(entry.itemNumber);
                context_.library->ForgetItems(recovered.path.csvPath, numbers);
            }
            continue;
        }
        std::set<std::string> recoveredNumbers;
        for (const JournalEntry& entry : recovered.entries)
            recoveredNumbers.insert(entry.itemNumber);
        std::vector<ItemRow> unfinished;
        for (const ItemRow& row : recovered.rows) {
            if (recoveredNumbers.count(row.id) == 0)
                unfinished.push_back(row);
        }
        if (!unfinished.empty() && !recheck) {
            const QString next = QStringLiteral(
                                     "这次采集还有 %1 个宝贝没有采集。\r\n\r\n"
                                     "点< 是 >---继续这次采集，已采集的宝贝不再重新采集！\r\n\r\n"
                                     "点< 否 >---现在用已采集的宝贝生成数据包，没有采集的宝贝放回列表！")
                                     .arg(unfinished.size());
            if (context_.dialogs->Question(Q(kMessageTitle), next, false) == Answer::Yes && !run_) {
                ContinueRecoveredRun(recovered);
                // Any other unfinished run is offered at the next start.
                return;
            }
        }
        RunReport report = WriteRecoveredPackage(recovered, context_.options.Snapshot(),
                                                 [this](const std::string& line) { window_.AppendLog(line); });
        // The killed run's last records may not have reached the library; the written package holds them all.
        if (report.packageWritten && context_.library && !recheck) {
            RecordRecoveredRun(*context_.library, recovered, UnixSecondsNow());
            context_.library->Flush();
            window_.itemList()->RefreshCopiedMarks();
        }
        if (!report.packageWritten) {
            context_.dialogs->Message(Q(kMessageTitle),
                                      Q(kPackageNotWrittenMessage) + QStringLiteral("\n") + Q(report.error),
                                      MessageIcon::Warning);
            continue;
        }
        // A re-check's items are no rows to copy: the list stays as it is.
        if (recheck) {
            ShowCompletion(report);
            continue;
        }
        // The list may hold the run's rows again (imported, or pasted anew): the recovered items leave it, and the
        // rows the run did not finish come back to it for the next run.
        std::vector<int> listed;
        std::set<std::string> present;
        const std::vector<ItemRow> rows = window_.itemList()->Rows();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (recoveredNumbers.count(rows[row].id) != 0)
                listed.push_back(static_cast<int>(row));
            present.insert(rows[row].id);
        }
        window_.itemList()->DeleteRows(listed);
        std::vector<ItemRow> back;
        for (const ItemRow& row : unfinished) {
            if (present.insert(row.id).second)
                back.push_back(row);
        }
        window_.itemList()->AppendRows(back);
        report.rowsPutBack = static_cast<int>(unfinished.size());
        ShowCompletion(report);
    }
}

void RunController::ContinueRecoveredRun(const RecoveredRun& recovered) {
    // The run's rows go first, as its row numbers count them; rows of the list that are not the run's stay after.
    std::set<std::string> runNumbers;
    for (const ItemRow& row : recovered.rows)
        runNumbers.insert(row.id);
    std::vector<ItemRow> rows = recovered.rows;
    for (const ItemRow& row : window_.itemList()->Rows()) {
        if (runNumbers.count(row.id) == 0)
            rows.push_back(row);
    }
    window_.itemList()->ReplaceRows(rows);
    path_ = recovered.path;
    window_.savePathBox()->setText(Q(recovered.path.csvPath));
    resume_ = std::make_shared<const RecoveredRun>(recovered);
    if (!recovered.damage.empty())
        window_.AppendLog(NowText() + " " + recovered.damage + "\r\n");
    window_.AppendLog(NowText() + " 从恢复文件继续：已采集 " + std::to_string(recovered.entries.size()) + "/" +
                      std::to_string(recovered.rows.size()) + " 个宝贝，不再重新采集\r\n");
    StartRun();
    // Not started and not waiting for the login window either: the journal stays for the next start.
    if (!run_ && !window_.pauseButton()->isEnabled())
        resume_.reset();
}

void RunController::ShowCompletion(const RunReport& report) {
    if (completionWindow_)
        completionWindow_->close();
    const auto say = [this](const QString& text) {
        context_.dialogs->Message(Q(kMessageTitle), text, MessageIcon::Warning);
    };
    completionWindow_ = new CompletionWindow(report, context_.endpoints, opener_, say, &window_);
    completionWindow_->setAttribute(Qt::WA_DeleteOnClose);
    connect(completionWindow_, &CompletionWindow::retryPicturesClicked, this, &RunController::RetryPictures);
    completionWindow_->show();
}

void RunController::RetryPictures(const QString& csvPath) {
    QPointer<CompletionWindow> report = completionWindow_;
    if (retrying_) {
        // One retry at a time; the window never waits for the one going on.
        PictureRetryResult busy;
        busy.error = "正在重新下载另一个数据包的图片，请稍后再试";
        if (report)
            report->ShowPictureRetry(busy);
        return;
    }
    if (retryThread_.joinable())
        retryThread_.join();
    retrying_ = true;
    // The window's thread never waits for the network: the pictures come on a thread of its own, and its log
    // lines and result come back as queued calls.
    retryThread_ = std::thread([this, report, csv = csvPath.toStdString(), endpoints = context_.endpoints] {
        NetworkRequests network;
        PageRequests& requests = requests_ ? *requests_ : network;
        const auto log = [this](const std::string& line) {
            QMetaObject::invokeMethod(
                this, [this, line = NowText() + line] { window_.AppendLog(line); }, Qt::QueuedConnection);
        };
        const PictureRetryResult result = RetryFailedPictures(
            csv, requests, endpoints, [this] { return retryCancelled_.load(); }, log);
        QMetaObject::invokeMethod(
            this,
            [this, report, result] {
                retrying_ = false;
                if (report)
                    report->ShowPictureRetry(result);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tallowin
