// A small list run through the window to the completion report; pause, stop and the output path.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <set>

#include "app/completion_window.h"
#include "app/item_list_view.h"
#include "app/run_controller.h"
#include "gui_support.h"
#include "run_window.h"
#include "web/codepage.h"

using gui_testing::Q;
using gui_testing::RunWindow;

class RunGuiTest final : public QObject {
    Q_OBJECT

private slots:
    // Set once, before any window in these tests is built.
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    // Six good items plus one row with no item number; one item is made to fail, so the report
    // must read 6 total, 5 written and 1 failed.
    void smallListRunsToTheCompletionWindow() {
        RunWindow w;
        QVERIFY(w.started);
        w.AddRows(6);
        // A row with an empty item number is not counted: seven rows go in, but only six are
        // collected.
        w.f.window->itemList()->AppendRow({"无编号", "", "http://x", ""});
        // The server answers this item with an error page, making it the single failure.
        w.server->State().SetFault("650000000003", market::Fault::ErrorPage);
        const std::string csv = w.ChooseFile("pack");
        // The save path box shows the chosen path with ".csv" appended.
        QCOMPARE(w.f.window->savePathBox()->text(), QString::fromStdString(csv + ".csv"));

        w.f.window->startRunButton()->click();
        // Start is disabled and Pause enabled as soon as the click returns.
        QVERIFY(!w.f.window->startRunButton()->isEnabled());
        QVERIFY(w.f.window->pauseButton()->isEnabled());
        // Right after the start, the row without an item number is already gone, leaving 6 of the
        // 7 rows.
        QCOMPARE(w.f.window->itemList()->RowCount(), 6);
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);

        tallowin::CompletionWindow* report = w.controller->completionWindow();
        QCOMPARE(report->windowTitle(), QStringLiteral("复制完成！"));
        QVERIFY(report->width() >= 390 && report->height() >= 182);
        QCOMPARE(report->totalLabel()->text(), QStringLiteral("下载总数： 6"));
        QCOMPARE(report->successLabel()->text(), QStringLiteral("成功下载： 5"));
        QCOMPARE(report->failureLabel()->text(), QStringLiteral("下载失败： 1"));
        // The why-failed button is shown because one item failed.
        QVERIFY(report->whyFailedButton()->isVisibleTo(report));
        report->openFolderButton()->click();
        report->whyFailedButton()->click();
        report->uploadHelpButton()->click();
        // Each target opens on a thread of its own, in any order.
        QTRY_COMPARE(w.Opened().size(), std::size_t{3});
        const std::vector<std::string> opened = w.Opened();
        // The output folder (home plus "/") and the failure help address must each be opened
        // exactly once; the third target is not checked by value.
        for (const std::string& target : {w.f.home.str() + "/", w.f.context.endpoints.FailureHelpUrl})
            QVERIFY2(std::count(opened.begin(), opened.end(), target) == 1, target.c_str());

        // Rows of written items are removed; only the failed item's row remains.
        QCOMPARE(w.f.window->itemList()->RowCount(), 1);
        QCOMPARE(QString::fromStdString(w.f.window->itemList()->Rows()[0].id), QStringLiteral("650000000003"));
        // After the run the save path box goes back to the hint, so the next run chooses a path
        // again.
        QCOMPARE(w.f.window->savePathBox()->text(), Q(tallowin::kSavePathHint));
        QVERIFY(w.f.window->startRunButton()->isEnabled());
        QVERIFY(!w.f.window->stopButton()->isEnabled());
        const QString log = gui_testing::LogBoxText(*w.f.window);
        QVERIFY(log.contains(QStringLiteral("  准备开始采集宝贝……")));
        QVERIFY(log.contains(QStringLiteral(" 文件写成功！")));
        const std::string text =
            tallowin::GbkToUtf8(testing_support::ReadFileBytes(std::filesystem::path(csv + ".csv")));
        QVERIFY(text.rfind("version 1.00", 0) == 0);
        // The pictures go in a folder named after the package, beside it.
        QVERIFY(std::filesystem::is_directory(w.f.home.path() / "pack"));
    }

    void defaultPathIsMadeEvenWithoutADesktopFolder() {
        RunWindow w;  // HOME is a fresh folder: it has no Desktop
        QVERIFY(w.started);
        w.AddRows(2);
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        // With no path chosen, the package goes to HOME/Desktop/"Qiruvo生成数据包", and the missing
        // Desktop folder is created on the way.
        const std::filesystem::path folder = w.home.path() / "Desktop" / "Qiruvo生成数据包";
        QVERIFY(std::filesystem::is_directory(folder));
        int packages = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            packages += entry.path().extension() == ".csv" ? 1 : 0;
        // Exactly one package is written there, and both rows are removed because both items were
        // written.
        QCOMPARE(packages, 1);
        QCOMPARE(w.f.window->itemList()->RowCount(), 0);
    }

    void packageThatCannotBeWrittenKeepsEveryRowUnselected() {
        RunWindow w(100);
        QVERIFY(w.started);
        w.AddRows(3);
        // The chosen name already ends in ".csv", so csv is the package's full path and no further
        // ".csv" is appended.
        const std::string csv = w.ChooseFile("pack.csv");
        w.f.window->startRunButton()->click();
        QVERIFY(w.controller->Running());
        // The path was fine at the start; a folder takes the package's name before the end.
        QVERIFY(std::filesystem::create_directory(csv));
        // Start being enabled again marks the end of the run.
        QTRY_VERIFY_WITH_TIMEOUT(w.f.window->startRunButton()->isEnabled(), 60000);
        // A failed write shows no report and keeps all 3 rows, none of them selected; the success
        // line is never logged, and a message box is shown instead.
        QVERIFY(w.controller->completionWindow() == nullptr);
        QCOMPARE(w.f.window->itemList()->RowCount(), 3);
        QVERIFY(w.f.window->itemList()->SelectedRows().empty());
        QVERIFY(!gui_testing::LogBoxText(*w.f.window).contains(QStringLiteral(" 文件写成功！")));
        QVERIFY(!w.f.dialogs.messages.empty());
    }

    void stopWhilePausedAsksAndKeepsWhatWasCollected() {
        RunWindow w(40);
        QVERIFY(w.started);
        w.AddRows(40);
        w.ChooseFile("stopped.csv");
        w.f.window->startRunButton()->click();
        // Written rows are selected one at a time, so two selected rows mean at least two items
        // are done before the pause.
        QTRY_VERIFY_WITH_TIMEOUT(w.f.window->itemList()->SelectedRows().size() >= 2, 30000);
        w.f.window->pauseButton()->click();
        // While paused, the pause button reads "继续".
        QCOMPARE(w.f.window->pauseButton()->text(), QStringLiteral("继续"));

        // Cancel on the stop question leaves the run going and still paused.
        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::Cancel);
        w.f.window->stopButton()->click();
        QCOMPARE(w.f.dialogs.LastTitle(), QStringLiteral("是否将已完成的宝贝生成数据包！"));
        QVERIFY(w.f.dialogs.LastText().startsWith(QStringLiteral("点< 是 >---中止并将已完成的宝贝生成数据包！")));
        QVERIFY(w.controller->Running());
        QCOMPARE(w.f.window->pauseButton()->text(), QStringLiteral("继续"));

        // Yes stops the run and writes a package of the items finished so far.
        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::Yes);
        w.f.window->stopButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 30000);
        tallowin::CompletionWindow* report = w.controller->completionWindow();
        QCOMPARE(report->windowTitle(), QStringLiteral("复制已停止！"));
        QCOMPARE(report->headingLabel()->text(), QStringLiteral("复制已经停止：\n"));
        // The count after the last space: "成功下载： 7" gives 7.
        const int written = report->successLabel()->text().section(QLatin1Char(' '), -1).toInt();
        QVERIFY(written >= 2);
        // Every item not written counts as failed and keeps its row: 7 written gives "下载失败： 33"
        // and 33 rows.
        QCOMPARE(report->failureLabel()->text(), QStringLiteral("下载失败： %1").arg(40 - written));
        QCOMPARE(w.f.window->itemList()->RowCount(), 40 - written);
        QVERIFY(!gui_testing::LogBoxText(*w.f.window).contains(QStringLiteral("正在写文件...")));
        // The caption is not reset: the next click only resumes.
        QCOMPARE(w.f.window->pauseButton()->text(), QStringLiteral("继续"));
        QVERIFY(!w.f.window->pauseButton()->isEnabled());
    }

    void stopWithNoWritesNothingAndKeepsTheRows() {
        RunWindow w(40);
        QVERIFY(w.started);
        w.AddRows(30);
        const std::string csv = w.ChooseFile("none.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.f.window->itemList()->SelectedRows().empty(), 30000);
        // No stops the run without writing anything: there is no report and no file, and all 30
        // rows stay.
        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::No);
        w.f.window->stopButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->Running(), 30000);
        QVERIFY(w.controller->completionWindow() == nullptr);
        QCOMPARE(w.f.window->itemList()->RowCount(), 30);
        QVERIFY(!std::filesystem::exists(csv));
        QVERIFY(w.f.window->startRunButton()->isEnabled());
    }

    void stopAnsweredAfterTheLastWorkerFinishedChangesNothing_data() {
        QTest::addColumn<tallowin::Answer>("answer");
        QTest::newRow("是") << tallowin::Answer::Yes;
        QTest::newRow("否") << tallowin::Answer::No;
    }

    void stopAnsweredAfterTheLastWorkerFinishedChangesNothing() {
        QFETCH(tallowin::Answer, answer);
        // Each row of the data runs once with its own answer to the stop question.
        RunWindow w(200);
        QVERIFY(w.started);
        w.AddRows(3);
        w.ChooseFile("raced.csv");
        w.f.window->startRunButton()->click();
        QVERIFY(w.controller->Running());
        // The run ends while the question is open: the box serves the queued end of the run.
        w.f.dialogs.whileAsking = [&w] { QTRY_VERIFY_WITH_TIMEOUT(!w.controller->Running(), 30000); };
        w.f.dialogs.questionAnswers.push_back(answer);
        w.f.window->stopButton()->click();
        // Whatever the answer, the run's own end stands: there is a report with all 3 items
        // written, and the list is emptied.
        QVERIFY(!w.controller->Running());
        QVERIFY(w.controller->completionWindow() != nullptr);
        QCOMPARE(w.controller->completionWindow()->successLabel()->text(), QStringLiteral("成功下载： 3"));
        QCOMPARE(w.f.window->itemList()->RowCount(), 0);
        QVERIFY(w.f.window->startRunButton()->isEnabled());
    }

    void rowsSelectedBeforeTheRunStayWhenTheirItemsFail() {
        RunWindow w;
        QVERIFY(w.started);
        w.AddRows(5);
        w.server->State().SetFault("650000000002", market::Fault::ErrorPage);
        // A right-click on the row selected it before "生成数据包".
        w.f.window->itemList()->SelectRow(2);
        w.ChooseFile("selected.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        // The selected row's item fails, and its row stays although it was already selected.
        QCOMPARE(w.controller->completionWindow()->failureLabel()->text(), QStringLiteral("下载失败： 1"));
        QCOMPARE(w.f.window->itemList()->RowCount(), 1);
        QCOMPARE(QString::fromStdString(w.f.window->itemList()->Rows()[0].id), QStringLiteral("650000000002"));
    }

    void rowsLeftSelectedByAStopWithoutPackageStayWhenTheirItemsFail() {
        RunWindow w(60);
        QVERIFY(w.started);
        w.AddRows(20);
        w.ChooseFile("first.csv");
        w.f.window->startRunButton()->click();
        // Waits for at least one written row before stopping without a package.
        QTRY_VERIFY_WITH_TIMEOUT(!w.f.window->itemList()->SelectedRows().empty(), 30000);
        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::No);
        w.f.window->stopButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->Running(), 30000);
        // Rows still selected after that stop.
        const std::vector<int> leftSelected = w.f.window->itemList()->SelectedRows();
        QVERIFY(!leftSelected.empty());
        // The items of the rows still selected fail in the next run.
        std::set<QString> failing;
        for (const int row : leftSelected) {
            const std::string id = w.f.window->itemList()->Rows()[static_cast<std::size_t>(row)].id;
            // Only the items of those rows fail in the second run.
            w.server->State().SetFault(id, market::Fault::Reset);
            failing.insert(QString::fromStdString(id));
        }
        // No latency, so the second run ends quickly.
        w.server->State().latencyMs = 0;
        w.ChooseFile("second.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        std::set<QString> left;
        for (const tallowin::ItemRow& row : w.f.window->itemList()->Rows())
            left.insert(QString::fromStdString(row.id));
        // The rows left afterwards are exactly the failed ones, so an earlier selection alone does
        // not remove a row.
        QCOMPARE(left, failing);
    }

    void rowsWithoutItemNumbersAreCountedAndAnEmptyRunIsNotStarted() {
        RunWindow w;
        QVERIFY(w.started);
        // Two rows without item numbers, so the list holds nothing that can be collected.
        w.f.window->itemList()->AppendRows({{"无编号一", "", "http://x/1", ""}, {"无编号二", "", "http://x/2", ""}});
        w.ChooseFile("empty.csv");
        w.f.window->startRunButton()->click();
        // The run does not start; the message box and the log give the reason, and the log counts
        // the 2 skipped rows.
        QVERIFY(!w.controller->Running());
        QCOMPARE(w.f.dialogs.LastText(), QStringLiteral("列表中没有可采集的宝贝（没有带宝贝ID的行），没有开始采集。"));
        const QString log = w.f.window->logBox()->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("有 2 个宝贝没有宝贝ID，已跳过")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("准备开始采集宝贝")));
        // A 100 ms wait gives a stray report time to appear before its absence is checked.
        QTest::qWait(100);
        QVERIFY(w.controller->completionWindow() == nullptr);
        QVERIFY(!std::filesystem::exists(w.f.home.path() / "empty.csv"));
        QVERIFY(w.f.window->startRunButton()->isEnabled());

        // 2 good rows plus 1 without a number: the log counts 1 skipped, and the report totals 2.
        w.AddRows(2);
        w.f.window->itemList()->AppendRow({"无编号三", "", "http://x/3", ""});
        w.f.window->startRunButton()->click();
        QVERIFY(w.f.window->logBox()->toPlainText().contains(QStringLiteral("有 1 个宝贝没有宝贝ID，已跳过")));
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        QCOMPARE(w.controller->completionWindow()->totalLabel()->text(), QStringLiteral("下载总数： 2"));
    }

    void outputPathRules() {
        RunWindow w;
        // An empty answer acts as a cancelled dialog and leaves the hint in the box.
        w.f.dialogs.saveAnswers.push_back(QString());
        w.f.window->changePathButton()->click();
        QCOMPARE(w.f.window->savePathBox()->text(), Q(tallowin::kSavePathHint));
        QCOMPARE(w.f.dialogs.fileFilters.last(), QStringLiteral("逗号分隔符文件(*.csv)"));
        // ".csv" alone has no file name: a message is shown and the box is cleared.
        w.ChooseFile(".csv");
        QCOMPARE(w.f.dialogs.LastText(), QStringLiteral("请检查文件名是否正确！"));
        QCOMPARE(w.f.window->savePathBox()->text(), QString());
    }

    void typedSavePathIsReadAsAChosenOneOrRefused_data() {
        QTest::addColumn<QString>("typed");    // "~" stands for the test's run directory
        QTest::addColumn<QString>("csv");      // where the package goes; empty: the run is refused
        QTest::addColumn<QString>("refusal");  // what the refusal's message names
        // Without an extension, ".csv" is added to the typed path.
        QTest::newRow("no extension") << "~/typed/pack"
                                      << "~/typed/pack.csv"
                                      << "";
        // A dot in a folder name is not taken for an extension.
        QTest::newRow("full stop in a folder") << "~/a.b/items"
                                               << "~/a.b/items.csv"
                                               << "";
        // A bare number is not a full path; the refusal names it with ".csv" added.
        QTest::newRow("a pasted item number") << "520000000202"
                                              << ""
                                              << "不是完整的路径：520000000202.csv";
        // "blocker" is a file, written at the start of the test function, so nothing can be saved
        // under it.
        QTest::newRow("folder is a file") << "~/blocker/pack.csv"
                                          << ""
                                          << "~/blocker";
        QTest::newRow("no file name") << "~/.csv"
                                      << ""
                                      << "请检查文件名是否正确！：~/.csv";
        QTest::newRow("empty") << ""
                               << ""
                               << "请检查文件名是否正确！（保存路径是空的）";
    }

    void typedSavePathIsReadAsAChosenOneOrRefused() {
        QFETCH(QString, typed);
        QFETCH(QString, csv);
        QFETCH(QString, refusal);
        RunWindow w;
        QVERIFY(w.started);
        QVERIFY(testing_support::WriteFileBytes(w.f.home.path() / "blocker", "a file, not a folder"));
        const QString home = QString::fromStdString(w.f.home.str());
        // Replaces every "~" with the run's home folder, in both the typed text and the expected
        // results.
        const auto here = [&home](QString text) { return text.replace(QLatin1Char('~'), home); };
        w.AddRows(2);
        w.f.window->savePathBox()->setText(here(typed));
        w.f.window->startRunButton()->click();
        // An empty expected path means the run is refused: nothing starts, the message names the
        // reason, and both rows stay.
        if (csv.isEmpty()) {
            QVERIFY(!w.controller->Running());
            QVERIFY2(w.f.dialogs.LastText().startsWith(QStringLiteral("数据包不能保存到这个位置，没有开始采集")),
                     qPrintable(w.f.dialogs.LastText()));
            QVERIFY2(w.f.dialogs.LastText().contains(here(refusal)), qPrintable(w.f.dialogs.LastText()));
            QCOMPARE(w.f.window->itemList()->RowCount(), 2);
            QVERIFY(w.f.window->startRunButton()->isEnabled());
            return;
        }
        // The box is rewritten to the full package path, so "~/typed/pack" becomes
        // "~/typed/pack.csv".
        QCOMPARE(w.f.window->savePathBox()->text(), here(csv));
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        const std::filesystem::path package = here(csv).toStdString();
        QVERIFY(std::filesystem::is_regular_file(package));
        // The pictures go beside the package, in the folder of its name.
        std::filesystem::path pictures = package;
        // replace_extension() drops ".csv": "~/a.b/items.csv" gives the folder "~/a.b/items",
        // leaving the dot in "a.b" alone.
        pictures.replace_extension();
        QVERIFY(std::filesystem::is_directory(pictures));
        QVERIFY(!std::filesystem::is_empty(pictures));
    }

    // 1001 rows is one more than the 1000 a run may take.
    void moreThanAThousandRowsAreRefused() {
        RunWindow w;
        w.AddRows(1001);
        w.f.window->startRunButton()->click();
        // The default path is chosen first and kept although the run does not start.
        const QString path = w.f.window->savePathBox()->text();
        QVERIFY2(path.startsWith(QString::fromStdString(w.home.str())), qPrintable(path));
        // The default name is "csv" followed by digits and ".csv", inside "Qiruvo生成数据包".
        QVERIFY(path.contains(QRegularExpression(QStringLiteral("/Qiruvo生成数据包/csv\\d+\\.csv$"))));
        QCOMPARE(w.f.dialogs.LastText(),
                 QStringLiteral("每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！"));
        QVERIFY(!w.controller->Running());
        // All 1001 rows stay, and the run does not start.
        QCOMPARE(w.f.window->itemList()->RowCount(), 1001);
    }
};

// Runs every private slot in order inside one application object; the .moc include supplies the
// Q_OBJECT meta code.
QTEST_MAIN(RunGuiTest)
#include "run_gui_test.moc"
