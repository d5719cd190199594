/*
 * Builds the main window's widgets and menus, turns toolbar and menu choices into tab, banner and
 * mode changes, and carries log text from any thread into the log box in timed batches. The
 * constructor builds the toolbar, the mode banner, the three tabs, the side column and the status
 * bar, then the menus, then shows the single-item banner and the idle controls. Log text takes one
 * path: AppendLog queues it under logMutex_, ScheduleLogBatch on the window's thread either
 * flushes at once or arms a single-shot timer, and AppendLogBatch moves the queue into the box.
 * Secondary windows are held by QPointer and delete themselves on close, so opening one while it
 * is already open raises it instead.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/address_box.h"
#include "app/app_context.h"
#include "app/exit_confirm_window.h"
#include "app/item_list_commands.h"
#include "app/item_list_view.h"
#include "app/multi_address_window.h"
#include "app/qt_text.h"
#include "app/recheck_window.h"
#include "app/settings_tab.h"
#include "app/taobao_login_window.h"
#include "app/web_panel.h"
#include "run/run_progress.h"
#include "settings/channel_list.h"
#include "ui_kit/banner_toolbar.h"
#include "ui_kit/drawn_pictures.h"
#include "ui_kit/look_sliders.h"

namespace tallowin {
namespace {

// The text is read as UTF-8, as the Chinese literals at every call site are written.
QPushButton* MakeButton(const char* text, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// BuildMenus must run after BuildCollectTab, because the list menu's actions bind to listCommands_
// and itemList_, which that tab creates. HideRunProgress must run after both progress widgets
// exist.
MainWindow::MainWindow(AppContext& context, QWidget* parent) : QMainWindow(parent), context_(context) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(Q(kMainWindowCaption));
    setWindowIcon(AppIcon());
    resize(900, 713);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The order of these six entries gives the numbers that ChooseCommand handles: 1 for 单个采集
    // through 6 for 退出系统.
    modeToolbar_ = new BannerToolbar({{QStringLiteral("单个采集"), Glyph::SingleItem},
                                      {QStringLiteral("列表采集"), Glyph::Category},
                                      {QStringLiteral("店铺采集"), Glyph::Shop},
                                      {QStringLiteral("下载配置"), Glyph::Settings},
                                      {QStringLiteral("使用帮助"), Glyph::Help},
                                      {QStringLiteral("退出系统"), Glyph::Exit}},
                                     central);
    modeToolbar_->setObjectName(QStringLiteral("modeToolbar"));
    modeToolbar_->setFixedHeight(64);
    layout->addWidget(modeToolbar_);
    connect(modeToolbar_, &BannerToolbar::buttonClicked, this, &MainWindow::ChooseCommand);

    auto* banner = new QWidget(central);
    banner->setObjectName(QStringLiteral("modeBanner"));
    banner->setFixedHeight(38);
    banner->setAutoFillBackground(true);
    banner->setBackgroundRole(QPalette::AlternateBase);
    auto* bannerLayout = new QHBoxLayout(banner);
    bannerLayout->setContentsMargins(10, 2, 10, 2);
    bannerPicture_ = new QLabel(banner);
    bannerPicture_->setFixedSize(30, 30);
    bannerText_ = new QLabel(banner);
    bannerLayout->addWidget(bannerPicture_);
    bannerLayout->addWidget(bannerText_, 1);
    layout->addWidget(banner);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 4, 4, 0);
    mainTabs_ = new QTabWidget(central);
    mainTabs_->setObjectName(QStringLiteral("mainTabs"));
    // Tab indexes follow the order of addTab: 采集 is 0, 配置 is 1 and 帮助 is 2. ChooseCommand and
    // ChooseMode switch by these indexes, so inserting a tab before them shifts what they open.
    mainTabs_->addTab(BuildCollectTab(), QStringLiteral("采集"));
    mainTabs_->addTab(BuildSettingsTab(), QStringLiteral("配置"));
    helpPanel_ = new WebPanel(mainTabs_);
    helpPanel_->setObjectName(QStringLiteral("helpPanel"));
    mainTabs_->addTab(helpPanel_, QStringLiteral("帮助"));
    loginButton_ = new QToolButton(mainTabs_);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    loginButton_->setText(QStringLiteral("登陆淘宝"));
    loginButton_->setToolTip(QStringLiteral("在不能列出宝贝或属性不完整的情况下，登陆一下淘宝即可解决"));
    mainTabs_->setCornerWidget(loginButton_, Qt::TopRightCorner);
    connect(loginButton_, &QToolButton::clicked, this, &MainWindow::OpenLoginWindow);
    body->addWidget(mainTabs_, 1);

    auto* column = new QVBoxLayout;
    lookSliders_ = new LookSliders(central);
    lookSliders_->setObjectName(QStringLiteral("lookSliders"));
    lookSliders_->setFixedWidth(184);
    column->addWidget(lookSliders_);
    startPagePanel_ = new WebPanel(central);
    startPagePanel_->setObjectName(QStringLiteral("startPagePanel"));
    startPagePanel_->setFixedWidth(184);
    column->addWidget(startPagePanel_, 1);
    body->addLayout(column);
    layout->addLayout(body, 1);
    setCentralWidget(central);

    versionLabel_ = new QLabel(Q(kVersionStatusText), this);
    statusBar()->addWidget(versionLabel_);
    runProgressLabel_ = new QLabel(this);
    runProgressLabel_->setObjectName(QStringLiteral("runProgressLabel"));
    runProgressBar_ = new QProgressBar(this);
    runProgressBar_->setObjectName(QStringLiteral("runProgressBar"));
    runProgressBar_->setFormat(QStringLiteral("%p%"));  // the label beside it says how many
    runProgressBar_->setFixedWidth(220);
    statusBar()->addPermanentWidget(runProgressLabel_);
    statusBar()->addPermanentWidget(runProgressBar_);
    HideRunProgress();

    BuildMenus();
    // Matches bannerPage_'s initial value, so the banner's picture and text are set before the
    // window is first shown.
    ShowBanner(BannerPage::Single);
    SetRunControls(false);
}

MainWindow::~MainWindow() = default;

// The range's upper end is at least 1, so a total of 0 gives a 0..1 range rather than 0..0. The
// value is capped at that end. For example, total 10 with done 12 shows 10 of 10, which is 100%.
void MainWindow::ShowRunProgress(const RunProgress& progress) {
    runProgressBar_->setRange(0, std::max(progress.total, 1));
    runProgressBar_->setValue(std::min(progress.done, std::max(progress.total, 1)));
    runProgressBar_->setVisible(true);
    runProgressLabel_->setText(Q(ProgressLine(progress)));
    runProgressLabel_->setVisible(true);
}

void MainWindow::HideRunProgress() {
    runProgressBar_->setVisible(false);
    runProgressLabel_->setVisible(false);
    // The label's text is cleared as well, so a later ShowRunProgress never shows a stale count.
    runProgressLabel_->clear();
}

// The QPointer turns null once the window has deleted itself on close, so this returns nullptr
// then.
ExitConfirmWindow* MainWindow::exitConfirmWindow() const {
    return exitConfirmWindow_;
}
MultiAddressWindow* MainWindow::multiAddressWindow() const {
    return multiAddressWindow_;
}
TaobaoLoginWindow* MainWindow::loginWindow() const {
    return loginWindow_;
}

QWidget* MainWindow::BuildCollectTab() {
    auto* tab = new QWidget(mainTabs_);
    auto* layout = new QVBoxLayout(tab);

    auto* boxes = new QGridLayout;
    addressLabel_ = new QLabel(Q(kStartupAddressLabel), tab);
    addressBox_ = new AddressBox(context_, tab);
    addressBox_->setObjectName(QStringLiteral("addressBox"));
    // Row 0 of the grid holds the address, row 1 the save path. Column 2 holds each row's button.
    addToListButton_ = MakeButton("添加到列表", tab);
    boxes->addWidget(addressLabel_, 0, 0);
    boxes->addWidget(addressBox_, 0, 1);
    boxes->addWidget(addToListButton_, 0, 2);
    savePathBox_ = new QLineEdit(Q(kSavePathHint), tab);
    savePathBox_->setObjectName(QStringLiteral("savePathBox"));
    changePathButton_ = MakeButton("更改", tab);
    boxes->addWidget(new QLabel(QStringLiteral("保存路径："), tab), 1, 0);
    boxes->addWidget(savePathBox_, 1, 1);
    boxes->addWidget(changePathButton_, 1, 2);
    layout->addLayout(boxes);

    auto* splitter = new QSplitter(Qt::Vertical, tab);
    auto* listPart = new QWidget(splitter);
    auto* listLayout = new QVBoxLayout(listPart);
    listLayout->setContentsMargins(0, 0, 0, 0);
    itemList_ = new ItemListView(listPart);
    itemList_->setObjectName(QStringLiteral("itemList"));
    listLayout->addWidget(itemList_, 1);
    // Parented to the window rather than to the tab. It works on the same itemList_ that the
    // buttons below act on.
    listCommands_ = new ItemListCommands(*itemList_, context_, this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(QStringLiteral("宝贝数："), listPart));
    itemCountLabel_ = new QLabel(QStringLiteral("0"), listPart);
    itemCountLabel_->setObjectName(QStringLiteral("itemCountLabel"));
    itemCountLabel_->setMinimumWidth(40);
    buttons->addWidget(itemCountLabel_);
    buttons->addStretch(1);
    deleteButton_ = MakeButton("删除", listPart);
    clearButton_ = MakeButton("清空", listPart);
    importButton_ = MakeButton("导入列表", listPart);
    exportButton_ = MakeButton("导出列表", listPart);
    startRunButton_ = MakeButton("生成数据包", listPart);
    pauseButton_ = MakeButton("暂停", listPart);
    stopButton_ = MakeButton("停止", listPart);
    for (QPushButton* button :
         {deleteButton_, clearButton_, importButton_, exportButton_, startRunButton_, pauseButton_, stopButton_}) {
        // Seven buttons share the row of a 900-wide window: below their usual width they narrow to their text
        // rather than widen the window.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) +
                                2 * button->fontMetrics().height());
        buttons->addWidget(button);
    }
    listLayout->addLayout(buttons);

    auto* logTabs = new QTabWidget(splitter);
    logTabs->setObjectName(QStringLiteral("logTabs"));
    logBox_ = new QPlainTextEdit(logTabs);
    logBox_->setObjectName(QStringLiteral("logBox"));
    logBox_->setReadOnly(true);
    // A long run must not grow the box, nor an undo history of it, without end.
    logBox_->setUndoRedoEnabled(false);
    // Each appended line ends with a break, which leaves an empty last block. So 5001 blocks hold
    // 5000 lines. AppendLogBatch counts breaks against the same limit.
    logBox_->setMaximumBlockCount(kLogBoxLineLimit + 1);  // the empty block after the last line break
    logTabs->addTab(logBox_, QStringLiteral("操作记录"));
    splitter->addWidget(listPart);
    splitter->addWidget(logTabs);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    connect(itemList_, &ItemListView::rowCountChanged, this, &MainWindow::UpdateItemCount);
    // listMenu_ is only created later in BuildMenus. The lambda reads it only when a menu is
    // requested, after the constructor has finished.
    connect(itemList_, &ItemListView::customContextMenuRequested, this,
            [this](const QPoint& point) { listMenu_->popup(itemList_->viewport()->mapToGlobal(point)); });
    connect(addressBox_, &AddressBox::multiAddressRequested, this, &MainWindow::OpenMultiAddressWindow);
    // These clicks are only re-emitted as the window's signals. Whatever connects to
    // addToListClicked and the others does the work.
    connect(addToListButton_, &QPushButton::clicked, this, &MainWindow::addToListClicked);
    connect(changePathButton_, &QPushButton::clicked, this, &MainWindow::changePathClicked);
    connect(startRunButton_, &QPushButton::clicked, this, &MainWindow::startRunClicked);
    connect(pauseButton_, &QPushButton::clicked, this, &MainWindow::pauseClicked);
    connect(stopButton_, &QPushButton::clicked, this, &MainWindow::stopClicked);
    connect(deleteButton_, &QPushButton::clicked, itemList_, &ItemListView::DeleteSelectedRows);
    connect(clearButton_, &QPushButton::clicked, itemList_, &ItemListView::Clear);
    connect(importButton_, &QPushButton::clicked, listCommands_, &ItemListCommands::ImportList);
    connect(exportButton_, &QPushButton::clicked, listCommands_, &ItemListCommands::ExportList);
    return tab;
}

QWidget* MainWindow::BuildSettingsTab() {
    auto* inner = new QTabWidget(mainTabs_);
    inner->setObjectName(QStringLiteral("settingsTabs"));
    settingsTab_ = new SettingsTab(context_, inner);
    inner->addTab(settingsTab_, QStringLiteral("宝贝采集设置"));
    return inner;
}

void MainWindow::BuildMenus() {
    commandMenu_ = menuBar()->addMenu(QStringLiteral("功能菜单"));
    commandMenu_->setObjectName(QStringLiteral("commandMenu"));
    const char* commands[] = {"单个采集", "列表采集", "店铺采集", "下载配置", "帮助", "退出"};
    // The menu numbers 1..6 are the same ones the toolbar sends. The lambda captures each number
    // by value.
    for (int number = 1; number <= 6; ++number) {
        commandMenu_->addAction(QString::fromUtf8(commands[number - 1]), this,
                                [this, number] { ChooseCommand(number); });
    }
    // Beside the commands of the toolbar, which the menu repeats: a command of its own, on the menu bar.
    QAction* recheck = menuBar()->addAction(QStringLiteral("检查已采集宝贝"), this, [this] { OpenRecheckWindow(); });
    recheck->setObjectName(QStringLiteral("recheckAction"));

    listMenu_ = new QMenu(QStringLiteral("列表菜单"), this);
    listMenu_->setObjectName(QStringLiteral("listMenu"));
    // "导出宝贝列表" does what its name says, like the button "导出列表".
    listMenu_->addAction(QStringLiteral("导出宝贝列表"), listCommands_, &ItemListCommands::ExportList);
    listMenu_->addAction(QStringLiteral("用IE打开宝贝链接"), listCommands_, &ItemListCommands::OpenInBrowser);
    listMenu_->addAction(QStringLiteral("用EXCEL打开宝贝列表"), listCommands_, &ItemListCommands::OpenInSpreadsheet);
    listMenu_->addSeparator();
    listMenu_->addAction(QStringLiteral("复制宝贝地址"), listCommands_, &ItemListCommands::CopyAddress);
    listMenu_->addAction(QStringLiteral("复制宝贝名称"), listCommands_, &ItemListCommands::CopyTitle);
    listMenu_->addAction(QStringLiteral("删除选中宝贝"), itemList_, &ItemListView::DeleteSelectedRows);
    listMenu_->addAction(QStringLiteral("只保留新宝贝"), listCommands_, &ItemListCommands::KeepNewItems);
    listMenu_->addSeparator();

    // It is not placed on the menu bar here. Other code reaches it through systemMenu().
    systemMenu_ = new QMenu(QStringLiteral("系统菜单"), this);
    systemMenu_->setObjectName(QStringLiteral("systemMenu"));
    systemMenu_->addAction(QStringLiteral("退出程序"), this, &MainWindow::OpenExitConfirmWindow);
}

// Numbers outside 1..6 fall to the default case and do nothing.
void MainWindow::ChooseCommand(int number) {
    switch (number) {
        case 1:
            ChooseMode(EntryMode::Single);
            break;
        case 2:
            ChooseMode(EntryMode::List);
            break;
        case 3:
            ChooseMode(EntryMode::Shop);
            break;
        case 4:
            ShowBanner(BannerPage::Settings);
            mainTabs_->setCurrentIndex(1);
            break;
        case 5:
            ShowBanner(BannerPage::Help);
            mainTabs_->setCurrentIndex(2);
            break;
        case 6:
            OpenExitConfirmWindow();
            break;
        default:
            break;
    }
}

void MainWindow::ChooseMode(EntryMode mode) {
    ShowBanner(mode == EntryMode::Single ? BannerPage::Single
               : mode == EntryMode::List ? BannerPage::List
                                         : BannerPage::Shop);
    addressLabel_->setText(Q(AddressLabel(mode)));
    mainTabs_->setCurrentIndex(0);
    // This must run before context_.entryMode is overwritten, since it is given both the old mode
    // and the new one. Choosing the mode that is already set still redoes the label, the tab and
    // the address text.
    addressBox_->SetText(
        AddressTextAfterModeChange(context_.entryMode, mode, addressBox_->Text(), context_.pastedAddresses));
    // Compared before the assignment. stateChanged fires only on a real change, and only if a
    // callback is set.
    const bool changed = context_.entryMode != mode;
    context_.entryMode = mode;
    if (changed && context_.stateChanged)
        context_.stateChanged();
}

void MainWindow::ShowBanner(BannerPage page) {
    // Single keeps this default glyph. Every other page sets its own glyph and text.
    Glyph glyph = Glyph::SingleItem;
    QString text;
    switch (page) {
        case BannerPage::Single:
            text = Q(ModeBannerText(EntryMode::Single));
            break;
        case BannerPage::List:
            glyph = Glyph::Category;
            text = Q(ModeBannerText(EntryMode::List));
            break;
        case BannerPage::Shop:
            glyph = Glyph::Shop;
            text = Q(ModeBannerText(EntryMode::Shop));
            break;
        case BannerPage::Settings:
            glyph = Glyph::Settings;
            text = Q(kSettingsBannerText);
            break;
        case BannerPage::Help:
            glyph = Glyph::Help;
            text = Q(kHelpBannerText);
            break;
    }
    // Remembered so that changeEvent can redraw the same page when the palette changes.
    bannerPage_ = page;
    // A 28 px picture inside the 30×30 label, coloured with the palette's Highlight. That colour
    // is why a palette change repaints it.
    bannerPicture_->setPixmap(GlyphPixmap(glyph, 28, palette().color(QPalette::Highlight)));
    bannerText_->setText(text);
}

void MainWindow::SetRunControls(bool running) {
    // What the run logged before it started or ended is in the box before the controls say so.
    AppendLogBatch();
    // The item list is disabled along with the buttons, so rows can't be edited during a run.
    // Export stays enabled in both states.
    for (QWidget* control :
         std::initializer_list<QWidget*>{startRunButton_, addToListButton_, importButton_, changePathButton_, itemList_,
                                         deleteButton_, clearButton_}) {
        control->setEnabled(!running);
    }
    pauseButton_->setEnabled(running);
    stopButton_->setEnabled(running);
    exportButton_->setEnabled(true);
}

void MainWindow::UpdateItemCount(int count) {
    itemCountLabel_->setText(QString::number(count));
}

void MainWindow::AppendLog(const std::string& text) {
    // Converted outside the lock, so the time the lock is held covers only the append and the
    // flag.
    QString line = QString::fromStdString(text);
    bool schedule = false;
    {
        std::lock_guard lock(logMutex_);
        pendingLog_.append(std::move(line));
        // Only the first text since the last flush schedules one. Later texts join the same
        // pending batch and keep the order in which they took the lock.
        schedule = !logBatchScheduled_;
        logBatchScheduled_ = true;
    }
    if (!schedule)
        return;
    // The timer belongs to the window's thread. From any other thread the scheduling is queued to
    // that thread rather than done directly.
    if (QThread::currentThread() == thread())
        ScheduleLogBatch();
    else
        QMetaObject::invokeMethod(this, &MainWindow::ScheduleLogBatch, Qt::QueuedConnection);
}

// Fast answers bring thousands of lines a second; one insertion per line would keep the window from drawing.
void MainWindow::ScheduleLogBatch() {
    // Created on first use, which is always on the window's thread, as AppendLog ensures.
    if (logBatchTimer_ == nullptr) {
        logBatchTimer_ = new QTimer(this);
        logBatchTimer_->setSingleShot(true);
        connect(logBatchTimer_, &QTimer::timeout, this, &MainWindow::OnLogBatchTimer);
    }
    if (logBatchTimer_->isActive())
        return;
    // With no earlier flush, the clock is invalid and counts as a full interval, so the first text
    // flushes at once. For example, a flush 3 ms ago with an 8 ms interval arms the timer for the
    // remaining 5 ms.
    const qint64 since = sinceLogBatch_.isValid() ? sinceLogBatch_.elapsed() : kLogBatchIntervalMs;
    if (since >= kLogBatchIntervalMs) {
        // A line after a quiet spell shows at once.
        sinceLogBatch_.start();
        AppendLogBatch();
        return;
    }
    logBatchTimer_->start(static_cast<int>(kLogBatchIntervalMs - since));
}

void MainWindow::OnLogBatchTimer() {
    // The clock restarts before the flush, so the next interval is measured from this batch.
    sinceLogBatch_.start();
    AppendLogBatch();
}

void MainWindow::AppendLogBatch() {
    QStringList batch;
    {
        std::lock_guard lock(logMutex_);
        // The swap empties the queue under the lock. Laying the text out in the box then happens
        // without holding the lock. Clearing the flag lets the next AppendLog schedule again.
        batch.swap(pendingLog_);
        logBatchScheduled_ = false;
    }
    // The batch can be empty. This happens when a direct call from SetRunControls, SetLogText or
    // LogText already took the texts before an armed timer fired.
    if (batch.isEmpty())
        return;
    // The box shows "\r\n" as one line break.
    QString text = batch.join(QString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Lines that would leave the box at once are not laid out at all.
    int breaks = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i] == QLatin1Char('\n') && ++breaks > kLogBoxLineLimit) {
            text.remove(0, i + 1);
            logBox_->clear();
            break;
        }
    }
    QScrollBar* bar = logBox_->verticalScrollBar();
    // Read before inserting. The view follows new text only if it was already at the bottom. A
    // reader who has scrolled up stays where they are.
    const bool atEnd = bar->value() == bar->maximum();
    // The insert goes through a cursor on the document, at its end, whatever the box's own cursor
    // is doing.
    QTextCursor cursor(logBox_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void MainWindow::SetLogText(const std::string& text) {
    // Pending texts are flushed first so they land in the box before it is replaced. Without this
    // they would be appended after the new text.
    AppendLogBatch();
    logBox_->setPlainText(QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

std::string MainWindow::LogText() {
    AppendLogBatch();
    // The box keeps "\n" line breaks. They are turned back into "\r\n", the form AppendLog and
    // SetLogText are given.
    return logBox_->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

MultiAddressWindow* MainWindow::OpenMultiAddressWindow() {
    if (multiAddressWindow_ != nullptr) {
        multiAddressWindow_->raise();
        return multiAddressWindow_;
    }
    // The window starts from the addresses already pasted and the item host from the endpoints.
    multiAddressWindow_ = new MultiAddressWindow(context_.pastedAddresses, context_.endpoints.TaobaoItemHost, this);
    multiAddressWindow_->setAttribute(Qt::WA_DeleteOnClose);
    connect(multiAddressWindow_, &MultiAddressWindow::addressesSaved, this, [this](const std::string& addresses) {
        context_.pastedAddresses = addresses;
        // Saving an empty set stores it, but it leaves the address box's text as it is.
        if (!addresses.empty())
            addressBox_->SetText(kPastedMarker);
    });
    // open() shows it window-modal. WA_DeleteOnClose then nulls the QPointer, so the next call
    // builds a fresh window.
    multiAddressWindow_->open();
    return multiAddressWindow_;
}

TaobaoLoginWindow* MainWindow::OpenLoginWindow() {
    if (loginWindow_ != nullptr) {
        loginWindow_->raise();
        return loginWindow_;
    }
    loginWindow_ = new TaobaoLoginWindow(QString::fromStdString(context_.endpoints.LoginPageUrl), this);
    loginWindow_->setAttribute(Qt::WA_DeleteOnClose);
    loginWindow_->open();
    return loginWindow_;
}

// Unlike the other windows, this one is shown modeless with show(). An existing one is shown again
// and raised.
RecheckWindow* MainWindow::OpenRecheckWindow() {
    if (recheckWindow_ == nullptr) {
        recheckWindow_ = new RecheckWindow(context_, this);
        recheckWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    recheckWindow_->show();
    recheckWindow_->raise();
    return recheckWindow_;
}

ExitConfirmWindow* MainWindow::OpenExitConfirmWindow() {
    if (exitConfirmWindow_ != nullptr) {
        exitConfirmWindow_->raise();
        return exitConfirmWindow_;
    }
    exitConfirmWindow_ = new ExitConfirmWindow(this);
    exitConfirmWindow_->setAttribute(Qt::WA_DeleteOnClose);
    connect(exitConfirmWindow_, &QDialog::accepted, this, [this] {
        // The process ends only through context_.exitProcess. If that callback is unset, accepting
        // does nothing.
        if (context_.exitProcess)
            context_.exitProcess(0);
    });
    exitConfirmWindow_->open();
    return exitConfirmWindow_;
}

void MainWindow::RestoreFromTray() {
    // showNormal undoes both a hide to the notification area and the minimise that closeEvent uses
    // when there is no notification area.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing never ends the program: the notification icon stays and a run goes on.
    event->ignore();
    if (closeHidesToTray_) {
        hide();
    } else {
        showMinimized();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    // The base handler runs first. The toolbar is then told whether the window is active, to draw
    // to match.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        modeToolbar_->SetWindowActive(isActiveWindow());
    // The banner's picture takes the accent colour of the look.
    if (event->type() == QEvent::PaletteChange && bannerPicture_ != nullptr)
        ShowBanner(bannerPage_);
}

}  // namespace tallowin
