// "检查已采集宝贝": a package copied through the window, checked again against the market in its changed mode; the
// table, its counts and filter, its export, the update package and an item's history.

#include "app/recheck_window.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <set>

#include "app/run_controller.h"
#include "gui_support.h"
#include "library/copied_library.h"
#include "package/package_file.h"
#include "package/record_layout.h"
#include "run_window.h"

using gui_testing::Q;
using gui_testing::RunWindow;
using tallowin::ChangeKind;

namespace {

// The market some time later: items changed in price, stock and SKUs, or gone.
bool ChangeTheMarket(RunWindow& w) {
    // The old server is stopped before its object is replaced; a seed of 11 makes the new market
    // differ from the one the package was copied from.
    w.server->Stop();
    market::MarketOptions changed;
    changed.changedSeed = 11;
    // Replacing the unique_ptr destroys the stopped server here, after Stop().
    w.server = std::make_unique<market::SampleMarket>(changed);
    // On a failed start the function returns before the trust file and endpoints are touched, so
    // callers must check the result.
    if (!w.server->Start())
        return false;
    // emplace replaces whatever w.trust held with TALLOWIN_CA_FILE set to the new server's
    // certificate file, so later connections accept the new server.
    w.trust.emplace("TALLOWIN_CA_FILE", w.server->CaFile());
    // Later requests from the window go to the new server's endpoints.
    w.f.context.endpoints = w.server->Endpoints();
    return true;
}

}  // namespace

class RecheckWindowTest final : public QObject {
    Q_OBJECT

private slots:
    // Set once, before any window in these tests is built.
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    // The whole flow: copy 30 items to a package, change the market, re-check the package from the
    // menu, then check the counts, the filter, the export, the update package and an item's
    // history.
    void checksAPackageFiltersExportsAndWritesTheUpdatePackage() {
        RunWindow w;
        QVERIFY(w.started);
        // The library lives in the run's home folder and its callback ignores every message; it is
        // needed so the item history can be checked at the end.
        w.f.context.library =
            tallowin::CopiedLibrary::Open((w.f.home.path() / "library.db").string(), [](const std::string&) {});
        constexpr int kItems = 30;
        w.AddRows(kItems);
        // ChooseFile returns the chosen path without ".csv", so the package written by the run is
        // this path plus ".csv".
        const std::string csv = w.ChooseFile("pack") + ".csv";
        w.f.window->startRunButton()->click();
        // The completion window marks the end of the copy run, which may take up to 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        w.controller->completionWindow()->close();

        // Some time later the market has changed.
        QVERIFY(ChangeTheMarket(w));

        QAction* open = w.f.window->menuBar()->findChild<QAction*>(QStringLiteral("recheckAction"));
        QVERIFY(open != nullptr);
        QCOMPARE(open->text(), QStringLiteral("检查已采集宝贝"));
        open->trigger();
        tallowin::RecheckWindow* window = w.f.window->findChild<tallowin::RecheckWindow*>();
        QVERIFY(window != nullptr);
        QCOMPARE(window->windowTitle(), QStringLiteral("检查已采集宝贝"));
        // The fake open dialog returns the queued answers in order, so the package path must be
        // queued before the button is clicked.
        w.f.dialogs.openAnswers.push_back(QString::fromStdString(csv));
        window->packageButton()->click();
        // The check runs in the background: the window reports Running and enables Stop as soon as
        // the click returns.
        QVERIFY(window->Running());
        QVERIFY(window->stopButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);

        // One table row and one result per item, 30 of each.
        QCOMPARE(window->table()->rowCount(), kItems);
        QCOMPARE(window->Results().size(), static_cast<std::size_t>(kItems));
        QVERIFY(window->countsLabel()->text().startsWith(QStringLiteral("共 30 个宝贝：")));
        int priceChanged = 0;
        for (int row = 0; row < kItems; ++row) {
            const tallowin::RecheckedItem& check = window->Results()[static_cast<std::size_t>(row)];
            QCOMPARE(window->table()->item(row, tallowin::RecheckWindow::kNumber)->text(), Q(check.itemNumber));
            const market::ItemChange change = w.server->State().ChangeOf(check.itemNumber);
            // An item is Unchanged exactly when the server reports no change for it, and Gone
            // exactly when its page or its title is missing.
            QCOMPARE(check.Has(ChangeKind::Unchanged), change == market::ItemChange::None);
            QCOMPARE(check.Has(ChangeKind::Gone),
                     change == market::ItemChange::NoPage || change == market::ItemChange::NoTitle);
            priceChanged += check.Has(ChangeKind::PriceChanged) ? 1 : 0;
        }
        // Seed 11 must change at least one price; otherwise the filter and export checks below
        // would pass on nothing.
        QVERIFY(priceChanged > 0);
        // With, say, 4 price changes the label must contain "价格变化 4".
        QVERIFY(window->countsLabel()->text().contains(QStringLiteral("价格变化 %1").arg(priceChanged)));

        // The filter shows the items of one kind.
        window->kindFilter()->setCurrentIndex(window->kindFilter()->findText(QStringLiteral("价格变化")));
        // Counts the rows the filter leaves visible; this must equal the number of price changes.
        int shown = 0;
        for (int row = 0; row < kItems; ++row)
            shown += window->table()->isRowHidden(row) ? 0 : 1;
        QCOMPARE(shown, priceChanged);

        // The export writes what the filter shows.
        const std::string exported = (w.f.home.path() / "changes.csv").string();
        w.f.dialogs.saveAnswers.push_back(QString::fromStdString(exported));
        window->exportButton()->click();
        const std::string text = testing_support::ReadFileBytes(exported);
        // One line break for the header plus one per shown item: 4 price changes give 5 line
        // breaks.
        QCOMPARE(static_cast<int>(std::count(text.begin(), text.end(), '\n')), priceChanged + 1);
        QVERIFY(text.starts_with("item_number,title,kinds,"));
        QVERIFY(text.find(",price") != std::string::npos);

        // The update package: the changed items, read back strictly.
        const std::string updated = (w.f.home.path() / "updated.csv").string();
        // The save dialog's answer is queued before the click that asks for it.
        w.f.dialogs.saveAnswers.push_back(QString::fromStdString(updated));
        window->updateButton()->click();
        // Written on a thread; the buttons wait for it.
        QVERIFY(window->Running());
        QVERIFY(!window->updateButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 30000);
        QVERIFY(w.f.dialogs.LastText().startsWith(QStringLiteral("更新数据包已生成")));
        tallowin::PackageFile package;
        std::string error;
        // ReadPackageFile reads strictly and fills error on failure, which QVERIFY2 prints.
        QVERIFY2(tallowin::ReadPackageFile(updated, package, &error), error.c_str());
        int changedItems = 0;
        for (const tallowin::RecheckedItem& check : window->Results())
            changedItems += check.Changed() ? 1 : 0;
        // The package holds exactly one record for each item whose check reports Changed().
        QCOMPARE(static_cast<int>(package.records.size()), changedItems);
        for (const std::string& line : package.records) {
            std::vector<std::string> fields;
            QVERIFY(tallowin::SplitRecord(line, fields));
            // Every record must split into as many fields as the package's layout has columns.
            QCOMPARE(static_cast<int>(fields.size()), tallowin::ColumnCount(package.layout));
        }

        // A selected item's history holds the check just made.
        window->kindFilter()->setCurrentIndex(0);
        window->table()->selectRow(0);
        QTRY_VERIFY(window->historyTable()->rowCount() >= 1);
        bool checked = false;
        for (int row = 0; row < window->historyTable()->rowCount(); ++row)
            checked = checked || window->historyTable()->item(row, 1)->text() == QStringLiteral("检查");
        QVERIFY(checked);
    }

    // A Stop during a package check keeps a row for all 20 items, but the items not yet reached
    // stay NotChecked.
    void stopLeavesTheRestNotChecked() {
        RunWindow w(100);
        QVERIFY(w.started);
        w.AddRows(20);
        const std::string csv = w.ChooseFile("pack") + ".csv";
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        w.controller->completionWindow()->close();

        // Opening the window and checking the package directly skips the menu and the file dialog.
        tallowin::RecheckWindow* window = w.f.window->OpenRecheckWindow();
        window->CheckPackage(csv);
        QVERIFY(window->Running());
        window->stopButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 30000);
        QCOMPARE(window->table()->rowCount(), 20);
        const tallowin::ChangeCounts counts = tallowin::CountChanges(window->Results());
        // At least one item must still be NotChecked, so the stop must land before all 20 items
        // are checked.
        QVERIFY(counts.Of(ChangeKind::NotChecked) > 0);
        QVERIFY(window->countsLabel()->text().contains(QStringLiteral("没有检查")));
    }

    // A re-check of the library's items: read on a thread while the buttons wait, its rows shown at its end. A
    // window closed while it reads goes at once.
    void aLibraryRecheckStartsOnAThreadAndShowsItsRows() {
        RunWindow w;
        QVERIFY(w.started);
        // This time the library gets no callback at all.
        auto library = tallowin::CopiedLibrary::Open((w.f.home.path() / "library.db").string(), nullptr);
        w.f.context.library = library;
        constexpr int kItems = 20;
        w.AddRows(kItems);
        w.ChooseFile("pack");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        // Waits for the controller to stop running as well as for the report, so the library is
        // not in use by the run when the re-check starts.
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->Running(), 30000);

        tallowin::RecheckWindow* window = w.f.window->OpenRecheckWindow();
        // The spy is attached before the click so that an early checkEnded emission is not missed.
        QSignalSpy ended(window, &tallowin::RecheckWindow::checkEnded);
        window->libraryButton()->click();
        QVERIFY(window->Running());
        // While the library is read, all four buttons that could start other work stay disabled.
        for (QPushButton* button :
             {window->libraryButton(), window->packageButton(), window->updateButton(), window->exportButton()})
            QVERIFY(!button->isEnabled());
        QVERIFY(window->progressBar()->isVisibleTo(window));
        // wait() processes events until checkEnded arrives or 60 seconds pass.
        QVERIFY(ended.wait(60000));
        QVERIFY(!window->Running());
        QVERIFY(window->libraryButton()->isEnabled());
        QCOMPARE(window->table()->rowCount(), kItems);
        std::set<std::string> numbers;
        for (const tallowin::RecheckedItem& check : window->Results())
            numbers.insert(check.itemNumber);
        // 20 distinct item numbers: each copied item appears once, with no duplicates from the
        // library.
        QCOMPARE(static_cast<int>(numbers.size()), kItems);
        // This item number is also the one whose history is read in closingMidWorkIsSafe().
        QVERIFY(numbers.count("650000000000") == 1);

        // The QPointer turns null when the window is deleted; closing during a read must delete
        // the window at once rather than wait for the read to end.
        QPointer<tallowin::RecheckWindow> closing = window;
        window->libraryButton()->click();
        QVERIFY(window->Running());
        window->close();
        QTRY_VERIFY(closing.isNull());
        // The context's share of the library is dropped before the RunWindow goes out of scope.
        w.f.context.library.reset();
    }

    // Closed while its checks wait for a library another program holds, the window goes at once and the checks
    // still reach the library; closed while the update package is written, the package is written whole.
    void closingMidWorkIsSafe() {
        RunWindow w;
        QVERIFY(w.started);
        const std::string path = (w.f.home.path() / "library.db").string();
        auto library = tallowin::CopiedLibrary::Open(path, nullptr, 100);
        w.f.context.library = library;
        w.AddRows(20);
        const std::string csv = w.ChooseFile("pack") + ".csv";
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->Running(), 30000);
        QVERIFY(ChangeTheMarket(w));

        {
            // HeldLibrary keeps the database file busy until the end of this block, so the
            // re-check's writes to the library must wait.
            gui_testing::HeldLibrary other(path);
            QVERIFY(other.Held());
            QPointer<tallowin::RecheckWindow> window = w.f.window->OpenRecheckWindow();
            window->CheckPackage(csv);
            QVERIFY(window->Running());
            // The run is over and its checks wait for the library: the progress bar says it is busy.
            QTRY_VERIFY_WITH_TIMEOUT(window->progressBar()->maximum() == 0, 60000);
            QVERIFY(window->Running());
            QVERIFY(!window->packageButton()->isEnabled());
            // Closed while still Running and still blocked on the library, the window must
            // nonetheless be deleted promptly.
            window->close();
            QTRY_VERIFY(window.isNull());
        }
        // By now the other holder has been released; after Flush, the checks made by the closed
        // window must be in the item's history.
        library->Flush();
        QVERIFY(!library->History("650000000000").empty());

        // With the library free, a second check of the same package runs to the end.
        tallowin::RecheckWindow* window = w.f.window->OpenRecheckWindow();
        window->CheckPackage(csv);
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);
        QVERIFY(window->Results().size() == 20);
        int changedItems = 0;
        for (const tallowin::RecheckedItem& check : window->Results())
            changedItems += check.Changed() ? 1 : 0;
        QVERIFY(changedItems > 0);
        const std::string updated = (w.f.home.path() / "updated.csv").string();
        w.f.dialogs.saveAnswers.push_back(QString::fromStdString(updated));
        QPointer<tallowin::RecheckWindow> closing = window;
        // The window is closed right after the update click, while the writer thread is still
        // running.
        window->updateButton()->click();
        QVERIFY(window->Running());
        window->close();
        QTRY_VERIFY(closing.isNull());
        tallowin::PackageFile package;
        std::string error;
        // The package must still read back strictly, with exactly one record per changed item, so
        // the close did not cut the write short.
        QVERIFY2(tallowin::ReadPackageFile(updated, package, &error), error.c_str());
        QCOMPARE(static_cast<int>(package.records.size()), changedItems);
        w.f.context.library.reset();
    }
};

// Runs every private slot in order inside one application object; the .moc include supplies the
// Q_OBJECT meta code.
QTEST_MAIN(RecheckWindowTest)
#include "recheck_window_test.moc"
