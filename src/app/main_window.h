#pragma once
// The main window: banner toolbar, mode banner, the tabs "采集", "配置" and "帮助", the start page beside them,
// the status bar and the menus. It turns clicks into calls and signals; list building and the run are wired in
// by their own controllers through the accessors and signals below.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <mutex>
#include <string>
#include <string_view>

#include "listing/entry_mode.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;

namespace tallowin {

struct AppContext;
struct RunProgress;
class AddressBox;
class BannerToolbar;
class ExitConfirmWindow;
class RecheckWindow;
class ItemListCommands;
class ItemListView;
class LookSliders;
class MultiAddressWindow;
class SettingsTab;
class TaobaoLoginWindow;
class WebPanel;

inline constexpr std::string_view kMainWindowCaption = "Tallowin V3.61";
// The text of savePathBox until a path is chosen; a run started while it shows uses the default path.
inline constexpr std::string_view kSavePathHint = "点‘更改’可设置数据包保存位置，如不设置，默认保存在桌面！";

// The log box keeps this many lines; older ones leave it as new ones arrive.
inline constexpr int kLogBoxLineLimit = 5000;
// Lines reach the log box in batches, at most once in this many milliseconds (about twice a frame).
inline constexpr int kLogBatchIntervalMs = 8;

// What the banner shows: the three entry modes, the settings and the help.
enum class BannerPage { Single, List, Shop, Settings, Help };

class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(AppContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Appends `text` unchanged to the end of logBox (callers build NowText + message + "\r\n"). Any thread: texts
    // wait for the next batch and reach the box in the order of the calls.
    void AppendLog(const std::string& text);
    // Replaces the whole text of logBox, texts still waiting for their batch included.
    void SetLogText(const std::string& text);
    // The box's text with the texts still waiting for their batch.
    std::string LogText();

    // Toolbar buttons and "功能菜单" items 1..6: the three modes, the settings tab, the help tab, the exit question.
    void ChooseCommand(int number);
    void ShowBanner(BannerPage page);
    // Running disables what must not run twice and enables "暂停" and "停止"; idle the opposite. Log texts
    // still waiting for their batch reach the box first.
    void SetRunControls(bool running);
    // The run's progress in the status bar: items done of the total, rate and time left, paused or stopping.
    void ShowRunProgress(const RunProgress& progress);
    void HideRunProgress();
    // Opens the many-addresses window (a double click in addressBox does the same).
    MultiAddressWindow* OpenMultiAddressWindow();
    // Opens the login window; callers that must wait for it connect to its finished() signal.
    TaobaoLoginWindow* OpenLoginWindow();
    // "退出" / "退出系统" / "退出程序": asks before the process ends.
    ExitConfirmWindow* OpenExitConfirmWindow();
    // "检查已采集宝贝": the re-check window, one at a time.
    RecheckWindow* OpenRecheckWindow();
    // Back from the notification area.
    void RestoreFromTray();
    // Without a notification area a closed window is minimised instead of hidden, so it can still be found.
    void SetCloseHidesToTray(bool hides) { closeHidesToTray_ = hides; }

    AddressBox* addressBox() const { return addressBox_; }
    QLabel* addressLabel() const { return addressLabel_; }
    QLineEdit* savePathBox() const { return savePathBox_; }
    QPlainTextEdit* logBox() const { return logBox_; }
    QLabel* itemCountLabel() const { return itemCountLabel_; }
    QTabWidget* mainTabs() const { return mainTabs_; }
    BannerToolbar* modeToolbar() const { return modeToolbar_; }
    WebPanel* startPagePanel() const { return startPagePanel_; }
    WebPanel* helpPanel() const { return helpPanel_; }
    ItemListView* itemList() const { return itemList_; }
    ItemListCommands* listCommands() const { return listCommands_; }
    SettingsTab* settingsTab() const { return settingsTab_; }
    LookSliders* lookSliders() const { return lookSliders_; }
    QLabel* modeBannerPicture() const { return bannerPicture_; }
    QLabel* modeBannerText() const { return bannerText_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QProgressBar* runProgressBar() const { return runProgressBar_; }
    QLabel* runProgressLabel() const { return runProgressLabel_; }
    QMenu* commandMenu() const { return commandMenu_; }
    QMenu* listMenu() const { return listMenu_; }
    QMenu* systemMenu() const { return systemMenu_; }
    QPushButton* addToListButton() const { return addToListButton_; }
    QPushButton* changePathButton() const { return changePathButton_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    QPushButton* clearButton() const { return clearButton_; }
    QPushButton* importButton() const { return importButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* startRunButton() const { return startRunButton_; }
    QPushButton* pauseButton() const { return pauseButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    QToolButton* loginButton() const { return loginButton_; }
    // The secondary windows while they are open; nullptr otherwise.
    ExitConfirmWindow* exitConfirmWindow() const;
    MultiAddressWindow* multiAddressWindow() const;
    TaobaoLoginWindow* loginWindow() const;

signals:
    void addToListClicked();
    void startRunClicked();
    void pauseClicked();
    void stopClicked();
    void changePathClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* BuildCollectTab();
    QWidget* BuildSettingsTab();
    void BuildMenus();
    void ChooseMode(EntryMode mode);
    void UpdateItemCount(int count);
    void ScheduleLogBatch();
    void OnLogBatchTimer();
    // Appends the texts waiting for their batch, at once.
    void AppendLogBatch();

    AppContext& context_;
    bool closeHidesToTray_ = true;
    BannerPage bannerPage_ = BannerPage::Single;

    BannerToolbar* modeToolbar_ = nullptr;
    QLabel* bannerPicture_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QTabWidget* mainTabs_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    AddressBox* addressBox_ = nullptr;
    QPushButton* addToListButton_ = nullptr;
    QLineEdit* savePathBox_ = nullptr;
    QPushButton* changePathButton_ = nullptr;
    ItemListView* itemList_ = nullptr;
    ItemListCommands* listCommands_ = nullptr;
    QLabel* itemCountLabel_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* startRunButton_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPlainTextEdit* logBox_ = nullptr;
    QTimer* logBatchTimer_ = nullptr;
    QElapsedTimer sinceLogBatch_;
    std::mutex logMutex_;
    QStringList pendingLog_;          // guarded by logMutex_
    bool logBatchScheduled_ = false;  // guarded by logMutex_
    SettingsTab* settingsTab_ = nullptr;
    WebPanel* helpPanel_ = nullptr;
    WebPanel* startPagePanel_ = nullptr;
    LookSliders* lookSliders_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QProgressBar* runProgressBar_ = nullptr;
    QLabel* runProgressLabel_ = nullptr;
    QToolButton* loginButton_ = nullptr;
    QMenu* commandMenu_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    QPointer<ExitConfirmWindow> exitConfirmWindow_;
    QPointer<RecheckWindow> recheckWindow_;
    QPointer<MultiAddressWindow> multiAddressWindow_;
    QPointer<TaobaoLoginWindow> loginWindow_;
};

}  // namespace tallowin
