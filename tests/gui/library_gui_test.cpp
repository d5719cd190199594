// The library of copied items in the window: the marks of the item list, "只保留新宝贝", the option "跳过已采集的宝贝",
// and what runs record.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "app/completion_window.h"
#include "app/item_list_view.h"
#include "app/run_controller.h"
#include "app/settings_tab.h"
#include "gui_support.h"
#include "library/copied_library.h"
#include "listing/list_file.h"
#include "run/library_run.h"
#include "run_window.h"

using gui_testing::Q;
using gui_testing::RunWindow;
using gui_testing::WindowFixture;
using tallowin::CopiedLibrary;

namespace {

// Fixed so the date column can be compared with CopyDateText of this same value.
constexpr long long kCopiedAt = 1760000000;  // 2025-10-09 UTC

// A library record for one item number and package path, with a title made from the number and the
// fixed copy time.
tallowin::LibraryItem Copy(const std::string& number, const std::string& package) {
    tallowin::LibraryItem item;
    item.itemNumber = number;
    item.title = "宝贝 " + number;
    item.packagePath = package;
    item.copiedAt = kCopiedAt;
    return item;
}

// Ids run from first to first + count - 1, while titles follow the index: Rows(2, 700000000002)
// gives ids 700000000002 and 700000000003 with titles 宝贝0 and 宝贝1.
std::vector<tallowin::ItemRow> Rows(int count, long long first) {
    std::vector<tallowin::ItemRow> rows;
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(first + i);
        rows.push_back({"宝贝" + std::to_string(i), "", "http://x/item.htm?id=" + id, id});
    }
    return rows;
}

// Returns nullptr when no action has that text.
QAction* MenuAction(tallowin::MainWindow& window, const QString& text) {
    for (QAction* action : window.listMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

}  // namespace

class LibraryGuiTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    void copiedRowsAreMarkedWithTheirDateAndKeepNewLeavesTheOthers() {
        WindowFixture f;
        auto library = CopiedLibrary::Open(CopiedLibrary::DefaultPath(f.home.str()), nullptr);
        QVERIFY(library->Available());
        library->RecordCopy(Copy("700000000001", "/p/a.csv"));
        library->RecordCopy(Copy("700000000003", "/p/a.csv"));
        library->Flush();
        f.context.library = library;
        tallowin::ItemListView* list = f.window->itemList();
        // These two rows are in the list before SetLibrary, yet row 1 (id ...001) ends up marked,
        // so SetLibrary marks the rows already there as well.
        list->AppendRows(Rows(2, 700000000000LL));
        list->SetLibrary(library);
        list->AppendRows(Rows(2, 700000000002LL));  // marked as they come
        const QString date = Q(tallowin::CopyDateText(kCopiedAt));
        // Ids ...000 to ...003 with ...001 and ...003 recorded, so rows 1 and 3 show the date and
        // a tooltip, and the other rows show neither.
        const QStringList expected{"", date, "", date};
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(list->model()->index(row, 4).data().toString(), expected[row]);
            QCOMPARE(list->model()->index(row, 4).data(Qt::ToolTipRole).toString(),
                     expected[row].isEmpty() ? QString() : QStringLiteral("上次采集：") + date);
        }
        QCOMPARE(list->CopiedRows(), (std::vector<int>{1, 3}));

        // The exported list keeps its four columns.
        const std::string exported = (f.home.path() / "list.txt").string();
        f.dialogs.saveAnswers.push_back(Q(exported));
        f.window->exportButton()->click();
        std::vector<tallowin::ItemRow> readBack;
        QVERIFY(tallowin::ReadListFile(exported, readBack));
        QCOMPARE(readBack.size(), std::size_t{4});
        QVERIFY(tallowin::WriteListFile((f.home.path() / "again.txt").string(), list->Rows()));
        QCOMPARE(testing_support::ReadFileBytes(exported),
                 testing_support::ReadFileBytes((f.home.path() / "again.txt").string()));

        // A copy made meanwhile (by another process) counts too.
        library->RecordCopy(Copy("700000000000", "/p/b.csv"));
        library->Flush();
        QAction* keepNew = MenuAction(*f.window, QStringLiteral("只保留新宝贝"));
        QVERIFY(keepNew != nullptr);
        // Id ...000 was recorded after the marks were set, yet it is removed too, so the command
        // checks the library when it runs: three of four rows go, leaving ...002.
        keepNew->trigger();
        QCOMPARE(list->RowCount(), 1);
        QCOMPARE(Q(list->Rows()[0].id), QStringLiteral("700000000002"));
        QVERIFY(gui_testing::LogBoxText(*f.window).contains(QStringLiteral("只保留新宝贝：删除了 3 个采集过的宝贝")));
        // Drops the context's share of the library before the fixture goes.
        f.context.library.reset();
    }

    void keepNewWithoutALibraryChangesNothing() {
        WindowFixture f;
        f.window->itemList()->AppendRows(Rows(3, 700000000000LL));
        // No library was put in the context, so the command only shows a message and all three
        // rows stay.
        MenuAction(*f.window, QStringLiteral("只保留新宝贝"))->trigger();
        QCOMPARE(f.window->itemList()->RowCount(), 3);
        QVERIFY(f.dialogs.LastText().contains(QStringLiteral("已采集宝贝库无法使用")));
    }

    void skipOptionLeavesCopiedItemsOutAndTheRunRecordsTheRest() {
        RunWindow w;
        QVERIFY(w.started);
        auto library = CopiedLibrary::Open(CopiedLibrary::DefaultPath(w.f.home.str()), nullptr);
        for (const char* number : {"650000000001", "650000000004"})
            library->RecordCopy(Copy(number, "/p/old.csv"));
        library->Flush();
        w.f.context.library = library;
        w.f.window->itemList()->SetLibrary(library);
        w.AddRows(6);
        // CopiedRows {1, 4} shows that, of the six rows added, those at indexes 1 and 4 carry the
        // two recorded numbers.
        QCOMPARE(w.f.window->itemList()->CopiedRows(), (std::vector<int>{1, 4}));
        // Ticking the box reaches the option snapshot at once, as the next check shows before the
        // run starts.
        w.f.window->settingsTab()->checkBox("tgycj")->setChecked(true);
        QVERIFY(w.f.context.options.Snapshot().tgycj);
        const std::string csv = w.ChooseFile("pack.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->Running(), 30000);  // the records are in
        // Two of six rows are left out, so four are downloaded, the log carries
        // LeftOutCopiedMessage(2, 6), and the list is empty after the run.
        QCOMPARE(w.controller->completionWindow()->totalLabel()->text(), QStringLiteral("下载总数： 4"));
        QVERIFY(gui_testing::LogBoxText(*w.f.window).contains(Q(tallowin::LeftOutCopiedMessage(2, 6)).trimmed()));
        QCOMPARE(w.f.window->itemList()->RowCount(), 0);
        // Only the four copied items are recorded under this package, none of them a left-out
        // number, each with a title.
        const auto copied = library->Items({.packagePath = csv});
        QCOMPARE(copied.size(), std::size_t{4});
        for (const tallowin::LibraryItem& item : copied) {
            QVERIFY(item.itemNumber != "650000000001" && item.itemNumber != "650000000004");
            QVERIFY(!item.title.empty());
        }
        w.f.context.library.reset();
    }

    void runMarksWhatItCopiedAndAStopWithoutPackageRecordsNothing() {
        RunWindow w(40);
        QVERIFY(w.started);
        auto library = CopiedLibrary::Open(CopiedLibrary::DefaultPath(w.f.home.str()), nullptr);
        w.f.context.library = library;
        w.f.window->itemList()->SetLibrary(library);
        w.AddRows(30);
        const std::string csv = w.ChooseFile("none.csv");
        w.f.window->startRunButton()->click();
        // A selected row means at least one row has been written before the stop.
        QTRY_VERIFY_WITH_TIMEOUT(!w.f.window->itemList()->SelectedRows().empty(), 30000);
        // Answering No to the question the stop button asks ends the run with nothing recorded and
        // no marks.
        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::No);
        w.f.window->stopButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->Running(), 30000);
        library->Flush();
        QVERIFY(library->Items({.packagePath = csv}).empty());
        QVERIFY(w.f.window->itemList()->CopiedRows().empty());

        // Written this time: the failed row stays, unmarked.
        w.server->State().latencyMs = 0;
        w.server->State().SetFault("650000000003", market::Fault::ErrorPage);
        // 30 rows less 2 leave 28; the faulted item fails, so 27 are recorded and the failed row
        // is the only one left, unmarked.
        w.f.window->itemList()->DeleteRows({0, 1});  // kept: 28 rows
        const std::string written = w.ChooseFile("pack.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->Running(), 30000);
        QCOMPARE(w.f.window->itemList()->RowCount(), 1);
        QVERIFY(w.f.window->itemList()->CopiedRows().empty());
        QCOMPARE(library->Items({.packagePath = written}).size(), std::size_t{27});
        // The same rows again: all marked but the failed one.
        w.AddRows(30);
        QCOMPARE(w.f.window->itemList()->CopiedRows().size(), std::size_t{27});
        w.f.context.library.reset();
    }

    // Another program holds the library as the run ends: the report is shown at once and the run controls wait for
    // the records; the end comes as an event, and the records and marks are there after it. A controller that goes
    // while it waits ends at once.
    void theRunsEndWaitsForAHeldLibraryWithoutTheWindowWaiting() {
        // One pass lets the controller wait for the held library; the other deletes it while it
        // waits.
        for (const bool closed : {false, true}) {
            RunWindow w;
            QVERIFY(w.started);
            qInfo() << (closed ? "controller deleted while it waits" : "controller waits");
            const std::string path = CopiedLibrary::DefaultPath(w.f.home.str());
            auto library = CopiedLibrary::Open(path, nullptr, 100);
            w.f.context.library = library;
            w.f.window->itemList()->SetLibrary(library);
            w.AddRows(3);
            const std::string csv = w.ChooseFile("held.csv");
            // An exclusive transaction on the same file, taken before the run starts, so the
            // library's writes at the run's end must wait for it.
            gui_testing::HeldLibrary other(path);
            QVERIFY(other.Held());
            QSignalSpy ended(w.controller, &tallowin::RunController::runEnded);
            w.f.window->startRunButton()->click();
            // The completion window appears while the controller still runs, with start and stop
            // disabled and no runEnded yet.
            QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
            QVERIFY(w.controller->Running());
            QVERIFY(!w.f.window->startRunButton()->isEnabled());
            QVERIFY(!w.f.window->stopButton()->isEnabled());
            QCOMPARE(ended.count(), 0);
            if (closed) {
                // Waiting for the other program would outlast it: nothing would be written.
                delete w.controller;
                other.Release();
                library->Flush();
                QCOMPARE(library->Items({.packagePath = csv}).size(), std::size_t{3});
                w.f.context.library.reset();
                continue;
            }
            other.Release();
            // runEnded arrives as an event only after the hold is released; then the controls are
            // enabled again and the records and marks are there.
            QVERIFY(ended.wait(30000));
            QVERIFY(!w.controller->Running());
            QVERIFY(w.f.window->startRunButton()->isEnabled());
            QCOMPARE(library->Items({.packagePath = csv}).size(), std::size_t{3});
            w.AddRows(3);
            QCOMPARE(w.f.window->itemList()->CopiedRows().size(), std::size_t{3});
            w.f.context.library.reset();
        }
    }
};

QTEST_MAIN(LibraryGuiTest)
#include "library_gui_test.moc"
