// What a run shows while it goes and what it leaves behind: the progress display and the failed items with
// their reasons.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <set>

#include "app/completion_window.h"
#include "app/failed_items_window.h"
#include "collector/item_outcome.h"
#include "run_window.h"

using gui_testing::Q;
using gui_testing::RunWindow;

class RunProgressGuiTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    void progressBarMovesWhileTheRunGoesAndLeavesWithIt() {
        RunWindow w(40);
        QVERIFY(w.started);
        w.AddRows(15);
        w.ChooseFile("progress.csv");
        QStringList tips;
        QObject::connect(w.controller, &tallowin::RunController::progressText,
                         [&tips](const QString& text) { tips << text; });
        QProgressBar* bar = w.f.window->runProgressBar();
        QVERIFY(bar->isHidden());

        w.f.window->startRunButton()->click();
        QVERIFY(bar->isVisibleTo(w.f.window.get()));
        QCOMPARE(bar->maximum(), 15);
        std::set<int> seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                seen.insert(bar->value());
                return bar->value() > 0;
            }(),
            30000);
        QVERIFY(bar->value() < 15);

        w.f.window->pauseButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.f.window->runProgressLabel()->text().contains(QStringLiteral("已暂停")), 5000);
        QVERIFY(tips.last().contains(QStringLiteral("已暂停")));
        w.f.window->pauseButton()->click();

        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        QVERIFY(bar->isHidden());
        QVERIFY(tips.last().isEmpty());
        QVERIFY(tips.size() >= 2);
    }

    void failedCountListsTheFailedItemsWithTheirReasons() {
        RunWindow w;
        QVERIFY(w.started);
        w.AddRows(6);
        w.server->State().SetFault("650000000001", market::Fault::Reset);
        w.server->State().SetFault("650000000004", market::Fault::Garbage);
        w.ChooseFile("failures.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        tallowin::CompletionWindow* report = w.controller->completionWindow();
        QCOMPARE(report->failureLabel()->text(), QStringLiteral("下载失败： 2"));

        QTest::mouseClick(report->failureLabel(), Qt::LeftButton);
        auto* failed = report->findChild<tallowin::FailedItemsWindow*>();
        QVERIFY(failed != nullptr);
        QTableWidget* table = failed->table();
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("650000000001"));
        QCOMPARE(table->item(0, 3)->text(), Q(tallowin::ReasonText(tallowin::ItemReason::NoPage)));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("650000000004"));
        QCOMPARE(table->item(1, 3)->text(), Q(tallowin::ReasonText(tallowin::ItemReason::NoTitle)));
        // The failed rows stay in the list for the next run.
        QCOMPARE(w.f.window->itemList()->RowCount(), 2);
    }

    void aRunWithoutFailuresOffersNoList() {
        RunWindow w;
        QVERIFY(w.started);
        w.AddRows(2);
        w.ChooseFile("clean.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        QVERIFY(w.controller->completionWindow()->OpenFailedItems() == nullptr);
    }
};

QTEST_MAIN(RunProgressGuiTest)
#include "run_progress_gui_test.moc"
