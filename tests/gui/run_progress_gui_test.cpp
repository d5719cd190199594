// What a run shows while it goes and what it leaves behind: the progress display and the failed items with
// their reasons.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/completion_window.h"
#include "app/failed_items_window.h"
#include "collector/item_outcome.h"
#include "package/item_record.h"
#include "package/record_layout.h"
#include "run/run_journal.h"
#include "run_window.h"
#include "web/codepage.h"

using gui_testing::Q;
using gui_testing::RunWindow;

namespace {

// A journal left by a run of three rows that died after collecting the first and the third.
std::string LeaveJournal(RunWindow& w) {
    const std::vector<tallowin::ItemRow> rows = {{"留下的一", "", "http://x/item.htm?id=1001", "1001"},
                                                 {"没采到的", "", "http://x/item.htm?id=1002", "1002"},
                                                 {"留下的三", "", "http://x/item.htm?id=1003", "1003"}};
    const tallowin::PackagePath path = tallowin::ChosenPackagePath((w.home.path() / "crashed.csv").string());
    tallowin::RunJournal journal;
    std::string error;
    if (!journal.Create(tallowin::JournalPathFor(path.csvPath), path, 5, rows, w.f.context.runDirectory, &error))
        return {};
    for (int row : {0, 2}) {
        tallowin::ItemData item;
        item.title = rows[static_cast<std::size_t>(row)].title;
        item.num_id = rows[static_cast<std::size_t>(row)].id;
        journal.Append(row, item.num_id, tallowin::AssembleRecord(item, 5, "mall.example"));
    }
    journal.Close();
    w.f.window->itemList()->AppendRows(rows);
    return path.csvPath;
}

std::string ReadGbk(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return tallowin::GbkToUtf8(bytes.str());
}

}  // namespace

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

    void anUnfinishedRunsJournalIsOfferedAndWrittenOnYes() {
        RunWindow w;
        const std::string csv = LeaveJournal(w);
        QVERIFY(!csv.empty());
        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::Yes);
        w.controller->OfferRecovery();

        QVERIFY(w.f.dialogs.LastText().contains(QStringLiteral("已采集 2 个宝贝（共 3 个）")));
        const std::string package = ReadGbk(csv);
        QVERIFY(package.find("留下的一") != std::string::npos);
        QVERIFY(package.find("留下的三") != std::string::npos);
        QVERIFY(package.find("没采到的") == std::string::npos);
        // The recovered items leave the list; the one never collected stays for the next run.
        QCOMPARE(w.f.window->itemList()->RowCount(), 1);
        QCOMPARE(QString::fromStdString(w.f.window->itemList()->Rows()[0].id), QStringLiteral("1002"));
        QVERIFY(w.controller->completionWindow() != nullptr);
        QCOMPARE(w.controller->completionWindow()->successLabel()->text(), QStringLiteral("成功下载： 2"));
        QVERIFY(tallowin::UnfinishedJournals(w.f.context.runDirectory).empty());
    }

    void anUnfinishedRunsJournalStaysOnCancelAndGoesOnNo() {
        RunWindow w;
        const std::string csv = LeaveJournal(w);
        QVERIFY(!csv.empty());
        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::Cancel);
        w.controller->OfferRecovery();
        QCOMPARE(tallowin::UnfinishedJournals(w.f.context.runDirectory).size(), std::size_t{1});
        QCOMPARE(w.f.window->itemList()->RowCount(), 3);

        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::No);
        w.controller->OfferRecovery();
        QVERIFY(tallowin::UnfinishedJournals(w.f.context.runDirectory).empty());
        QVERIFY(!std::filesystem::exists(csv));
        QCOMPARE(w.f.window->itemList()->RowCount(), 3);
    }

    void theReportFitsItsRowsAndSaysWhyAFolderDidNotOpen() {
        RunWindow w;
        QVERIFY(w.started);
        w.AddRows(3);
        w.server->State().SetFault("650000000001", market::Fault::Reset);
        w.controller->SetOpener([](const std::string&, std::string* error) {
            *error = "没有可以打开它的默认程序（xdg-open 退出码 3）";
            return false;
        });
        w.ChooseFile("fits.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        tallowin::CompletionWindow* report = w.controller->completionWindow();
        report->show();
        QCOMPARE(report->windowTitle(), QStringLiteral("复制完成！"));
        QVERIFY(report->whyFailedButton()->isVisibleTo(report));
        // Every label and button gets the room its text asks for, inside the window.
        for (QWidget* part : report->findChildren<QWidget*>()) {
            if (!part->isVisibleTo(report) || part->parentWidget() != report)
                continue;
            QVERIFY2(part->height() >= part->sizeHint().height(), qPrintable(part->objectName()));
            QVERIFY2(report->rect().contains(part->geometry()), qPrintable(part->objectName()));
        }
        QVERIFY(report->headingLabel()->height() >= report->headingLabel()->sizeHint().height());

        report->openFolderButton()->click();
        QCOMPARE(w.f.dialogs.LastTitle(), QStringLiteral("提示"));
        QVERIFY2(w.f.dialogs.LastText().contains(QStringLiteral("无法打开数据包所在的文件夹")),
                 qPrintable(w.f.dialogs.LastText()));
        QVERIFY(w.f.dialogs.LastText().contains(QStringLiteral("没有可以打开它的默认程序")));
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
