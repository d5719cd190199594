/*
 * A re-check window: it builds a Recheck from a package file or from the library's items, and runs
 * it as a CollectionRun whose host forwards the run's events to the window. A 250 ms timer polls
 * the run's progress. OnEnded turns the outcomes into `results_`, writes them to the library,
 * waits for a flush on `work_`, then fills the table. Table row i always shows `results_[i]`,
 * which the filter, the export and the history view rely on. Running() covers both a live run and
 * background work, and SetRunning/SetBusy enable the buttons to match.
 */
#include "app/recheck_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>

#include "app/app_context.h"
#include "app/dialogs.h"
#include "app/qt_text.h"
#include "file_write.h"
#include "library/copied_library.h"
#include "run/run_progress.h"
#include "run/run_setup.h"
#include "run/run_texts.h"
#include "web/text.h"

namespace tallowin {
namespace {

// The flags leave out ItemIsEditable, so cells can be selected but never edited.
QTableWidgetItem* ReadOnlyCell(const QString& text) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return cell;
}

// The change kinds are joined with "、"; an empty list gives an empty string.
QString KindsText(const std::vector<ChangeKind>& kinds) {
    QStringList texts;
    for (const ChangeKind kind : kinds)
        texts << Q(ChangeText(kind));
    return texts.join(QStringLiteral("、"));
}

// The seconds are read as Unix time and shown in local time.
QString TimeText(long long seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

// Receives the run's callbacks. RunBlocked and RunEnded are queued to the window's thread, so
// OnBlocked and OnEnded touch widgets and `run_` there; each BlockNotice and RunReport is captured
// by value, so it outlives the call.
class RecheckWindow::WindowHost final : public RunHost {
public:
    explicit WindowHost(RecheckWindow& window) : window_(&window) {}

    void Log(const std::string& line) override {
        if (window_->context_.appendLog)
            window_->context_.appendLog(line);
    }
    // The table is cleared at Start and filled only after the end, so there is no row to select
    // during a run.
    void SelectRow(int /*row*/) override {}
    void RunBlocked(const BlockNotice& notice) override {
        QMetaObject::invokeMethod(
            window_, [window = window_, notice] { window->OnBlocked(notice); }, Qt::QueuedConnection);
    }
    void RunEnded(const RunReport& report) override {
        QMetaObject::invokeMethod(
            window_, [window = window_, report] { window->OnEnded(report); }, Qt::QueuedConnection);
    }

private:
    RecheckWindow* window_;
};

RecheckWindow::RecheckWindow(AppContext& context, QWidget* parent)
    : QDialog(parent),
      context_(context),
      packageButton_(new QPushButton(QStringLiteral("选择数据包检查"), this)),
      libraryFilter_(new QLineEdit(this)),
      libraryButton_(new QPushButton(QStringLiteral("检查库中宝贝"), this)),
      pauseButton_(new QPushButton(QStringLiteral("暂停"), this)),
      stopButton_(new QPushButton(QStringLiteral("停止"), this)),
      progress_(new QProgressBar(this)),
      countsLabel_(new QLabel(this)),
      kindFilter_(new QComboBox(this)),
      table_(new QTableWidget(this)),
      history_(new QTableWidget(this)),
      exportButton_(new QPushButton(QStringLiteral("导出CSV"), this)),
      updateButton_(new QPushButton(QStringLiteral("生成更新数据包"), this)),
      progressTimer_(new QTimer(this)),
      work_(new BackgroundWork(this)) {
    setObjectName(QStringLiteral("recheckWindow"));
    setWindowTitle(QStringLiteral("检查已采集宝贝"));
    resize(900, 560);
    libraryFilter_->setPlaceholderText(QStringLiteral("标题、宝贝ID或店铺中的文字（空：库中全部宝贝）"));
    kindFilter_->addItem(QStringLiteral("全部"));
    // Each kind stores its enum value as item data. "全部" has none, so its currentData is invalid
    // and ApplyFilter shows every row.
    for (const ChangeKind kind : kChangeKinds)
        kindFilter_->addItem(Q(ChangeText(kind)), static_cast<int>(kind));

    const QStringList headers = {QStringLiteral("宝贝ID"), QStringLiteral("名称"),   QStringLiteral("变化"),
                                 QStringLiteral("原价格"), QStringLiteral("现价格"), QStringLiteral("原库存"),
                                 QStringLiteral("现库存"), QStringLiteral("说明")};
    table_->setObjectName(QStringLiteral("recheckTable"));
    // `kColumns` is the enum's last value, so it equals the number of columns, 8, which matches
    // the headers.
    table_->setColumnCount(kColumns);
    table_->setHorizontalHeaderLabels(headers);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setStretchLastSection(true);
    history_->setObjectName(QStringLiteral("recheckHistory"));
    // These five columns are the ones the `add` lambda in ShowHistory fills.
    history_->setColumnCount(5);
    history_->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("来源"), QStringLiteral("价格"),
                                         QStringLiteral("库存"), QStringLiteral("变化")});
    history_->verticalHeader()->setVisible(false);
    history_->horizontalHeader()->setStretchLastSection(true);

    auto* sources = new QHBoxLayout;
    sources->addWidget(packageButton_);
    sources->addWidget(libraryFilter_, 1);
    sources->addWidget(libraryButton_);
    auto* running = new QHBoxLayout;
    running->addWidget(progress_, 1);
    running->addWidget(pauseButton_);
    running->addWidget(stopButton_);
    auto* filter = new QHBoxLayout;
    filter->addWidget(countsLabel_, 1);
    filter->addWidget(new QLabel(QStringLiteral("显示："), this));
    filter->addWidget(kindFilter_);
    auto* commands = new QHBoxLayout;
    commands->addStretch(1);
    commands->addWidget(exportButton_);
    commands->addWidget(updateButton_);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(table_);
    auto* historyBox = new QWidget(splitter);
    auto* historyLayout = new QVBoxLayout(historyBox);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    historyLayout->addWidget(new QLabel(QStringLiteral("选中宝贝的价格和库存历史："), historyBox));
    historyLayout->addWidget(history_);
    splitter->addWidget(historyBox);
    // The change table gets three parts of the height and the history one.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sources);
    layout->addLayout(running);
    layout->addLayout(filter);
    layout->addWidget(splitter, 1);
    layout->addLayout(commands);

    connect(packageButton_, &QPushButton::clicked, this, [this] {
        const QString file =
            context_.dialogs->OpenFile(QStringLiteral("淘宝助理数据包(*.csv)"), StartFolder(context_.packageFolder));
        // An empty name means the file dialog was cancelled.
        if (!file.isEmpty())
            CheckPackage(file.toStdString());
    });
    connect(libraryButton_, &QPushButton::clicked, this,
            [this] { CheckLibrary(libraryFilter_->text().trimmed().toStdString()); });
    connect(pauseButton_, &QPushButton::clicked, this, [this] {
        // Without a run, the button does nothing.
        if (!run_)
            return;
        // The choice follows the run's own Paused() state, not the caption, so the caption only
        // reflects it.
        if (run_->Paused()) {
            run_->Continue();
            pauseButton_->setText(QStringLiteral("暂停"));
        } else {
            run_->Pause();
            pauseButton_->setText(QStringLiteral("继续"));
        }
    });
    // The items checked so far are listed; the rest say they were not checked.
    connect(stopButton_, &QPushButton::clicked, this, [this] {
        if (run_)
            run_->Stop(false);
    });
    connect(kindFilter_, &QComboBox::currentIndexChanged, this, &RecheckWindow::ApplyFilter);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &RecheckWindow::ShowHistory);
    connect(exportButton_, &QPushButton::clicked, this, &RecheckWindow::ExportList);
    connect(updateButton_, &QPushButton::clicked, this, &RecheckWindow::WriteUpdatePackage);
    // The progress is polled rather than pushed; ShowProgress reads the run's counters on the
    // window's thread.
    progressTimer_->setInterval(250);
    connect(progressTimer_, &QTimer::timeout, this, &RecheckWindow::ShowProgress);
    // Starts idle: sources enabled, pause and stop disabled, progress bar hidden.
    SetRunning(false);
}

RecheckWindow::~RecheckWindow() {
    // A flush gives up waiting at once (the library writes on); a start or an update package being written ends.
    delete work_;
    run_.reset();
}

bool RecheckWindow::Running() const {
    // Work on `work_` counts as well, for example the library read before any run exists, or the
    // final flush after `run_` is gone.
    return run_ != nullptr || work_->Busy();
}

void RecheckWindow::CheckPackage(const std::string& csvPath) {
    // A second start while one is going on is ignored without a message.
    if (Running())
        return;
    // The folder is remembered even if the package then proves unreadable, so the next file dialog
    // opens there.
    context_.packageFolder = FolderOf(Q(csvPath));
    if (context_.stateChanged)
        context_.stateChanged();
    std::string error;
    // A null Recheck comes with `error` filled, which is shown to the user.
    std::shared_ptr<Recheck> recheck = Recheck::FromPackage(csvPath, &error);
    if (!recheck) {
        context_.dialogs->Message(windowTitle(), QStringLiteral("数据包无法检查：") + Q(error), MessageIcon::Warning);
        return;
    }
    Start(std::move(recheck));
}

void RecheckWindow::CheckLibrary(const std::string& text) {
    if (Running())
        return;
    if (!context_.library || !context_.library->Available()) {
        context_.dialogs->Message(windowTitle(), QStringLiteral("已采集宝贝库不可用，请选择数据包检查。"),
                                  MessageIcon::Warning);
        return;
    }
    LibraryFilter filter;
    filter.text = text;
    filter.limit = static_cast<std::size_t>(kRowLimit);  // as many as a run takes
    // The query and the items' packages take their time over a large library: read on a thread.
    SetBusy(QStringLiteral("正在读取库中宝贝和它们的数据包…"));
    work_->Start([this, library = context_.library, filter](const std::atomic<bool>&) mutable -> std::function<void()> {
        const std::vector<LibraryItem> items = library->Items(filter);
        // An empty query result never reaches FromLibrary; the null recheck leads to the "no
        // items" message.
        std::shared_ptr<Recheck> recheck = items.empty() ? nullptr : Recheck::FromLibrary(items);
        // The closure holds the shared library until it has run.
        return [this, library = std::move(library), recheck = std::move(recheck)] {
            // The busy state ends before either branch; on success Start sets the running state
            // again.
            SetRunning(false);
            if (!recheck) {
                context_.dialogs->Message(windowTitle(), QStringLiteral("库中没有符合条件的宝贝。"),
                                          MessageIcon::Information);
                return;
            }
            Start(recheck);
        };
    });
}

void RecheckWindow::Start(std::shared_ptr<Recheck> recheck) {
    // Results, tables and counts from an earlier check are cleared before the new run.
    recheck_ = std::move(recheck);
    results_.clear();
    table_->setRowCount(0);
    history_->setRowCount(0);
    countsLabel_->clear();
    // The host is made before the run, because CollectionRun is given a reference to `*host_`.
    host_ = std::make_unique<WindowHost>(*this);
    // `requests_` stays null unless SetRequests replaced it; per the header, the network is then
    // used.
    run_ = std::make_unique<CollectionRun>(RecheckRunSetup(WindowRunBasis(context_, requests_), recheck_), *host_);
    if (context_.appendLog) {
        context_.appendLog(NowText() + " 检查已采集宝贝：共 " + std::to_string(recheck_->Rows().size()) +
                           " 个宝贝\r\n");
        // Rows that could not be read are logged one by one after the total.
        for (const RecheckedItem& unread : recheck_->UnreadRows())
            context_.appendLog(NowText() + " " + unread.detail + "\r\n");
    }
    run_->Start();
    SetRunning(true);
    // The bar is drawn at once instead of waiting 250 ms for the first tick.
    ShowProgress();
}

void RecheckWindow::OnBlocked(const BlockNotice& notice) {
    // The caption matches the paused state that the message announces.
    pauseButton_->setText(QStringLiteral("继续"));
    context_.dialogs->Message(windowTitle(),
                              QStringLiteral("宝贝 %1 返回了%2，检查已暂停。登录或稍等后点“继续”，或点“停止”。")
                                  .arg(Q(notice.itemNumber), Q(notice.kind)),
                              MessageIcon::Warning);
}

void RecheckWindow::OnEnded(const RunReport& report) {
    // A queued end arriving when no run is held is dropped.
    if (!run_)
        return;
    // The run's threads are joined before the run is destroyed, and the host after it.
    run_->Join();
    run_.reset();
    host_.reset();
    // `results_` is set here, before the flush, so Results() holds them during the busy phase; the
    // table waits for show().
    results_ = recheck_->Results(report.outcomes);
    // `show` is shared by both paths: directly without a library, or after the flush.
    const auto show = [this] {
        if (context_.appendLog)
            context_.appendLog(NowText() + " " + ChangeSummary(results_) + "\r\n");
        SetRunning(false);
        ShowResults();
        emit checkEnded();
    };
    if (!context_.library) {
        show();
        return;
    }
    // The results are recorded with the current Unix time, then flushed off the window's thread.
    RecordRechecks(*context_.library, results_, static_cast<long long>(std::time(nullptr)));
    // The history shown next reads what was just kept; another program may hold the library for seconds.
    SetBusy(QStringLiteral("正在把检查结果写入已采集宝贝库…"));
    work_->Start([library = context_.library, show](const std::atomic<bool>& stop) mutable -> std::function<void()> {
        // The flush gets the stop flag, which the destructor's `delete work_` uses to give up
        // waiting.
        library->Flush(stop);
        return [library = std::move(library), show] { show(); };
    });
}

void RecheckWindow::ShowProgress() {
    if (!run_)
        return;
    const RunProgress progress = run_->Progress();
    // A range of 0..0 would turn the bar into a busy indicator. With a total of 0, the range
    // becomes 0..1 and the value 0.
    progress_->setRange(0, std::max(progress.total, 1));
    progress_->setValue(progress.done);
    progress_->setFormat(Q(ProgressLine(progress)));
}

void RecheckWindow::ShowResults() {
    // Rows are added in `results_` order, so table row i is `results_[i]`; the rows are not
    // sorted.
    table_->setRowCount(0);
    for (const RecheckedItem& check : results_) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, kNumber, ReadOnlyCell(Q(check.itemNumber)));
        table_->setItem(row, kTitle, ReadOnlyCell(Q(check.title)));
        table_->setItem(row, kKinds, ReadOnlyCell(KindsText(check.kinds)));
        table_->setItem(row, kOldPrice, ReadOnlyCell(Q(check.before.price)));
        // An item with no `after` state, because it was not read, shows blank new price and stock.
        table_->setItem(row, kNewPrice, ReadOnlyCell(check.after ? Q(check.after->price) : QString()));
        table_->setItem(row, kOldStock, ReadOnlyCell(Q(check.before.stock)));
        table_->setItem(row, kNewStock, ReadOnlyCell(check.after ? Q(check.after->stock) : QString()));
        table_->setItem(row, kDetail, ReadOnlyCell(Q(check.detail)));
    }
    table_->resizeColumnsToContents();
    const ChangeCounts counts = CountChanges(results_);
    QStringList parts;
    // Only kinds with a count above zero are listed, in `kChangeKinds` order, for example "共 12
    // 个宝贝：" followed by each kind and its count.
    for (const ChangeKind kind : kChangeKinds) {
        if (counts.Of(kind) > 0)
            parts << Q(ChangeText(kind)) + QStringLiteral(" ") + QString::number(counts.Of(kind));
    }
    countsLabel_->setText(QStringLiteral("共 %1 个宝贝：").arg(results_.size()) + parts.join(QStringLiteral("，")));
    // The filter is applied again, so the chosen kind holds for the new rows.
    ApplyFilter();
}

void RecheckWindow::ApplyFilter() {
    const QVariant wanted = kindFilter_->currentData();
    // The loop is bounded by both sizes, so an index never runs past `results_`.
    for (int row = 0; row < table_->rowCount() && row < static_cast<int>(results_.size()); ++row) {
        const bool shown =
            !wanted.isValid() || results_[static_cast<std::size_t>(row)].Has(static_cast<ChangeKind>(wanted.toInt()));
        table_->setRowHidden(row, !shown);
    }
}

void RecheckWindow::ShowHistory() {
    history_->setRowCount(0);
    // With single row selection, the selected cells all belong to one row, so the first cell's row
    // is enough.
    const QList<QTableWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty() || !context_.library)
        return;
    const std::string number = table_->item(selected.front()->row(), kNumber)->text().toStdString();
    const auto add = [this](long long at, const QString& source, const std::string& price, const std::string& stock,
                            const QString& kinds) {
        const int row = history_->rowCount();
        history_->insertRow(row);
        history_->setItem(row, 0, ReadOnlyCell(TimeText(at)));
        history_->setItem(row, 1, ReadOnlyCell(source));
        history_->setItem(row, 2, ReadOnlyCell(Q(price)));
        history_->setItem(row, 3, ReadOnlyCell(Q(stock)));
        history_->setItem(row, 4, ReadOnlyCell(kinds));
    };
    // The last copy comes first, labelled "采集", then each re-check, labelled "检查", in the order
    // History returns them.
    if (const std::optional<LibraryItem> copy = context_.library->LastCopy(number))
        add(copy->copiedAt, QStringLiteral("采集"), copy->price, copy->stock, QString());
    for (const LibraryRecheck& check : context_.library->History(number))
        add(check.checkedAt, QStringLiteral("检查"), check.price, check.stock, KindsText(check.kinds));
    history_->resizeColumnsToContents();
}

void RecheckWindow::ExportList() {
    // What the filter shows, as the report of `tallowin-collect --recheck` writes it.
    std::vector<RecheckedItem> shown;
    // Only rows not hidden by the filter are exported; the index match between rows and `results_`
    // makes this work.
    for (int row = 0; row < table_->rowCount() && row < static_cast<int>(results_.size()); ++row) {
        if (!table_->isRowHidden(row))
            shown.push_back(results_[static_cast<std::size_t>(row)]);
    }
    if (shown.empty()) {
        context_.dialogs->Message(windowTitle(), QStringLiteral("没有可以导出的宝贝。"), MessageIcon::Information);
        return;
    }
    const QString file = context_.dialogs->SaveFile(QStringLiteral("CSV文件(*.csv)"), QStringLiteral("csv"),
                                                    StartFolder(context_.packageFolder));
    if (file.isEmpty())
        return;
    std::string error;
    // The report text is written in one step; on failure `error` explains why.
    if (!WriteFileAtomically(file.toStdString(), ChangeReportText(shown), &error)) {
        context_.dialogs->Message(windowTitle(), QStringLiteral("导出失败：") + Q(error), MessageIcon::Warning);
        return;
    }
    context_.dialogs->Message(windowTitle(), QStringLiteral("已导出 %1 个宝贝到 %2").arg(shown.size()).arg(file));
}

void RecheckWindow::WriteUpdatePackage() {
    if (Running())
        return;
    // Without a finished check, or with no records to update, no file dialog is shown.
    if (!recheck_ || recheck_->UpdateRecordCount() == 0) {
        context_.dialogs->Message(windowTitle(), QStringLiteral("没有价格、库存或SKU变化的宝贝，不需要更新数据包。"),
                                  MessageIcon::Information);
        return;
    }
    const QString file = context_.dialogs->SaveFile(QStringLiteral("淘宝助理数据包(*.csv)"), QStringLiteral("csv"),
                                                    StartFolder(context_.packageFolder));
    if (file.isEmpty())
        return;
    // Its pictures are copied beside it, which takes a while for many items.
    SetBusy(QStringLiteral("正在生成更新数据包…"));
    work_->Start(
        [this, recheck = recheck_, path = file.toStdString()](const std::atomic<bool>&) -> std::function<void()> {
            std::string error;
            const bool written = recheck->WriteUpdatePackage(path, &error);
            // The count is read on the thread after writing and shown in the success message.
            const int count = recheck->UpdateRecordCount();
            return [this, written, error, path, count] {
                SetRunning(false);
                if (!written) {
                    context_.dialogs->Message(windowTitle(), QStringLiteral("更新数据包没有写成功：") + Q(error),
                                              MessageIcon::Warning);
                    return;
                }
                if (context_.appendLog)
                    context_.appendLog(NowText() + " 更新数据包已生成：" + path + "\r\n");
                context_.dialogs->Message(windowTitle(),
                                          QStringLiteral("更新数据包已生成：%1 个宝贝\n%2").arg(count).arg(Q(path)));
            };
        });
}

// While running, the sources, the export and the update package are disabled, and pause and stop
// are enabled. The caption is reset to "暂停" either way.
void RecheckWindow::SetRunning(bool running) {
    packageButton_->setEnabled(!running);
    libraryButton_->setEnabled(!running);
    libraryFilter_->setEnabled(!running);
    pauseButton_->setEnabled(running);
    stopButton_->setEnabled(running);
    exportButton_->setEnabled(!running);
    updateButton_->setEnabled(!running);
    progress_->setVisible(running);
    pauseButton_->setText(QStringLiteral("暂停"));
    if (running)
        progressTimer_->start();
    else
        progressTimer_->stop();
}

// Reuses the running state, then undoes what does not fit. The timer stops so ShowProgress cannot
// overwrite `what`, pause and stop are disabled, and a 0..0 range turns the bar into a busy
// indicator.
void RecheckWindow::SetBusy(const QString& what) {
    SetRunning(true);
    progressTimer_->stop();
    pauseButton_->setEnabled(false);
    stopButton_->setEnabled(false);
    progress_->setRange(0, 0);
    progress_->setFormat(what);
}

}  // namespace tallowin
