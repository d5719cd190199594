// The main window's frame: caption and status bar, the log box from any thread, closing to the notification
// area and the exit question.

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <thread>

#include "app/exit_confirm_window.h"
#include "app/taobao_login_window.h"
#include "app/tray_icon.h"
#include "gui_support.h"
#include "ui_kit/banner_toolbar.h"

using gui_testing::WindowFixture;

class MainWindowTest final : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test function, so the variable is already set when each fixture
    // below builds its window.
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    // Checks the static frame: the caption and version label, the three main tabs in order, the
    // login button in the tab bar's top right corner, the log and settings tabs, the save path
    // hint, the toolbar captions and both menus.
    void frame() {
        WindowFixture f;
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Tallowin V3.61"));
        QCOMPARE(f.window->versionLabel()->text(), QStringLiteral("版本号：V3.61"));
        QTabWidget* tabs = f.window->mainTabs();
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("采集"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("配置"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("帮助"));
        QCOMPARE(tabs->cornerWidget(Qt::TopRightCorner), f.window->loginButton());
        auto* logTabs = f.window->findChild<QTabWidget*>(QStringLiteral("logTabs"));
        QCOMPARE(logTabs->tabText(0), QStringLiteral("操作记录"));
        QCOMPARE(logTabs->widget(0), f.window->logBox());
        auto* settingsTabs = f.window->findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
        QCOMPARE(settingsTabs->tabText(0), QStringLiteral("宝贝采集设置"));
        QCOMPARE(f.window->savePathBox()->text(),
                 QStringLiteral("点‘更改’可设置数据包保存位置，如不设置，默认保存在桌面！"));
        QStringList buttons;
        // Toolbar buttons are numbered from 1 up to ButtonCount() inclusive, not from 0, so six
        // buttons give numbers 1 to 6 in toolbar order.
        for (int number = 1; number <= f.window->modeToolbar()->ButtonCount(); ++number) {
            buttons << f.window->modeToolbar()->ButtonText(number);
        }
        QCOMPARE(buttons, (QStringList{"单个采集", "列表采集", "店铺采集", "下载配置", "使用帮助", "退出系统"}));
        QCOMPARE(f.window->menuBar()->actions().first()->text(), QStringLiteral("功能菜单"));
        QCOMPARE(f.window->systemMenu()->title(), QStringLiteral("系统菜单"));
        // The system menu must hold exactly one action, so the first action at the next line is
        // also its only one.
        QCOMPARE(f.window->systemMenu()->actions().size(), 1);
        QCOMPARE(f.window->systemMenu()->actions().first()->text(), QStringLiteral("退出程序"));
    }

    // Each button is clicked once and must raise exactly one emission of its own signal.
    void buttonsEmitTheirSignals() {
        WindowFixture f;
        QSignalSpy add(f.window.get(), &tallowin::MainWindow::addToListClicked);
        QSignalSpy start(f.window.get(), &tallowin::MainWindow::startRunClicked);
        QSignalSpy pause(f.window.get(), &tallowin::MainWindow::pauseClicked);
        QSignalSpy stop(f.window.get(), &tallowin::MainWindow::stopClicked);
        QSignalSpy change(f.window.get(), &tallowin::MainWindow::changePathClicked);
        f.window->addToListButton()->click();
        f.window->startRunButton()->click();
        f.window->changePathButton()->click();
        // Pause and stop are clicked only after SetRunControls(true); a disabled QPushButton's
        // click() emits nothing, so without this step their spies could stay at 0.
        f.window->SetRunControls(true);
        f.window->pauseButton()->click();
        f.window->stopButton()->click();
        QCOMPARE(add.count(), 1);
        QCOMPARE(start.count(), 1);
        QCOMPARE(change.count(), 1);
        QCOMPARE(pause.count(), 1);
        QCOMPARE(stop.count(), 1);
    }

    // Three threads each append 200 numbered lines while the GUI thread appends one line of its
    // own; lines may interleave, but each thread's lines must keep their order, with none lost or
    // repeated.
    void appendLogKeepsEachThreadsOrder() {
        WindowFixture f;
        f.window->SetLogText("start\r\n");
        constexpr int kThreads = 3;
        constexpr int kLines = 200;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&f, t] {
                for (int i = 0; i < kLines; ++i)
                    f.window->AppendLog("t" + std::to_string(t) + " " + std::to_string(i) + "\r\n");
            });
        }
        // Appended from the GUI thread while the workers run, so this line may land anywhere among
        // theirs.
        f.window->AppendLog("ui\r\n");
        for (std::thread& thread : threads)
            thread.join();
        // Worked count: 1 "start" block + 3 × 200 thread lines + 1 "ui" + 1 empty block after the
        // final line break = 603. QTRY_COMPARE keeps processing events, so appends that reach the
        // box through the event loop are counted once they land.
        QTRY_COMPARE(f.window->logBox()->blockCount(), 1 + kThreads * kLines + 2);
        // The first line compares equal to "start" with no '\r', so splitting on '\n' alone yields
        // clean lines.
        const QStringList lines = f.window->logBox()->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("start"));
        QCOMPARE(lines.count(QStringLiteral("ui")), 1);
        std::vector<int> next(kThreads, 0);
        // The first line is skipped, as are the empty block at the end and the single GUI-thread
        // line.
        for (const QString& line : lines.mid(1)) {
            if (line.isEmpty() || line == QStringLiteral("ui"))
                continue;
            const QStringList parts = line.split(QLatin1Char(' '));
            // For "t2 17", mid(1) of "t2" gives 2 as the thread index and 17 as that thread's line
            // number.
            const int t = parts[0].mid(1).toInt();
            // Thread t's numbers must arrive as 0, 1, 2 and so on with no gap or repeat; next[t]
            // holds the number expected next.
            QCOMPARE(parts[1].toInt(), next[t]);
            ++next[t];
        }
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(next[t], kLines);
        // LogText() hands back "\r\n" line ends even though the box shows plain lines: "start"
        // plus "\r\n" is 7 characters.
        QCOMPARE(f.window->LogText().substr(0, 7), std::string("start\r\n"));
    }

    // close() returning false means the close was refused: the window is only hidden, and no exit
    // code is recorded.
    void closeHidesTheWindow() {
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isHidden());
        QVERIFY(f.exitCodes.empty());
        // Brings the hidden window back into view, as the notification area would.
        f.window->RestoreFromTray();
        QVERIFY(f.window->isVisible());

        // Without a notification area the window is minimised instead, so it can still be found.
        f.window->SetCloseHidesToTray(false);
        // With hiding to the notification area off, close() is still refused, and the window stays
        // visible but minimised.
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isVisible());
        QVERIFY(f.window->windowState() & Qt::WindowMinimized);
    }

    // A 200-character caption comes out as a 127-character tooltip on the tray icon.
    void trayIconTakesTheWindowsCaption() {
        WindowFixture f;
        f.window->setWindowTitle(QString(200, QLatin1Char('x')));
        tallowin::TrayIcon tray(*f.window, *f.window->systemMenu());
        QCOMPARE(tray.ToolTip().size(), 127);
        QSignalSpy restore(&tray, &tallowin::TrayIcon::restoreRequested);
        QVERIFY(restore.isValid());
    }

    // Three routes to the exit question: 0 is the toolbar, 1 is the command menu and 2 is the
    // system menu.
    void exitAsksFirst_data() {
        QTest::addColumn<int>("route");
        QTest::newRow("toolbar 退出系统") << 0;
        QTest::newRow("menu 退出") << 1;
        QTest::newRow("system menu 退出程序") << 2;
    }

    void exitAsksFirst() {
        QFETCH(int, route);
        WindowFixture f;
        const auto open = [&] {
            switch (route) {
                case 0:
                    // Buttons are numbered from 1, so 6 is the sixth caption, "退出系统", in the list
                    // checked by frame().
                    emit f.window->modeToolbar()->buttonClicked(6);
                    break;
                case 1:
                    f.window->commandMenu()->actions().last()->trigger();
                    break;
                default:
                    f.window->systemMenu()->actions().first()->trigger();
                    break;
            }
            // Returns the window's current exit question, or nullptr when none is open.
            return f.window->exitConfirmWindow();
        };
        tallowin::ExitConfirmWindow* question = open();
        QVERIFY(question != nullptr);
        QCOMPARE(question->windowTitle(), QStringLiteral("退出程序？"));
        QVERIFY(question->isModal());
        QVERIFY(!question->findChildren<QLabel*>().isEmpty());
        bool hasText = false;
        for (QLabel* label : question->findChildren<QLabel*>())
            hasText |= label->text() == QStringLiteral("你是否确定退出程序！");
        QVERIFY(hasText);
        QCOMPARE(question->confirmButton()->text(), QStringLiteral("确 定"));
        QCOMPARE(question->cancelButton()->text(), QStringLiteral("取 消"));

        // Cancel records no exit code and removes the question; QTRY_VERIFY waits for the removal,
        // which may be deferred to the event loop.
        question->cancelButton()->click();
        QVERIFY(f.exitCodes.empty());
        QTRY_VERIFY(f.window->exitConfirmWindow() == nullptr);

        // After a cancel, the same route opens a new question, and confirming it records exit code
        // 0 exactly once.
        question = open();
        question->confirmButton()->click();
        QCOMPARE(f.exitCodes, std::vector<int>{0});
    }

    void loginButtonOpensTheLoginWindow() {
        WindowFixture f;
        // Set before the click so the login window is built with this address; only the window's
        // title and notes are checked, not the page.
        f.context.endpoints.LoginPageUrl = "http://127.0.0.1:9/login.htm";
        f.window->loginButton()->click();
        tallowin::TaobaoLoginWindow* login = f.window->loginWindow();
        QVERIFY(login != nullptr);
        QCOMPARE(login->windowTitle(),
                 QStringLiteral("浏览器（在不能列出宝贝或属性不完整的情况下，登陆一下淘宝即可解决）"));
        auto* notes = login->findChild<QLabel*>(QStringLiteral("loginNotes"));
        QCOMPARE(notes->text(), QStringLiteral("1.请勿担心安全问题，本页面是淘宝官网网页！\n"
                                               "2.如果担心安全问题，建议使用小号或子账号登陆。\n"
                                               "3.登陆成功后，关闭该窗口即可！"));
        // Closing the login window clears loginWindow() back to nullptr, which is polled because
        // the clearing may be deferred.
        login->close();
        QTRY_VERIFY(f.window->loginWindow() == nullptr);
    }
};

// QTEST_MAIN creates the application object and runs every private slot in declaration order; the
// .moc include supplies the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
