// "检查已采集宝贝": a package copied through the window, checked again against the market in its changed mode; the
// table, its counts and filter, its export, the update package and an item's history.

#include "app/recheck_window.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "app/run_controller.h"
#include "gui_support.h"
#include "library/copied_library.h"
#include "package/package_file.h"
#include "package/record_layout.h"
#include "run_window.h"

using gui_testing::Q;
using gui_testing::RunWindow;
using tallowin::ChangeKind;

class RecheckWindowTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    void checksAPackageFiltersExportsAndWritesTheUpdatePackage() {
        RunWindow w;
        QVERIFY(w.started);
        w.f.context.library =
            tallowin::CopiedLibrary::Open((w.f.home.path() / "library.db").string(), [](const std::string&) {});
        constexpr int kItems = 30;
        w.AddRows(kItems);
        const std::string csv = w.ChooseFile("pack") + ".csv";
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        w.controller->completionWindow()->close();

        // Some time later the market has changed.
        w.server->Stop();
        market::MarketOptions changed;
        changed.changedSeed = 11;
        w.server = std::make_unique<market::SampleMarket>(changed);
        QVERIFY(w.server->Start());
        w.trust.emplace("TALLOWIN_CA_FILE", w.server->CaFile());
        w.f.context.endpoints = w.server->Endpoints();

        QAction* open = w.f.window->menuBar()->findChild<QAction*>(QStringLiteral("recheckAction"));
        QVERIFY(open != nullptr);
        QCOMPARE(open->text(), QStringLiteral("检查已采集宝贝"));
        open->trigger();
        tallowin::RecheckWindow* window = w.f.window->findChild<tallowin::RecheckWindow*>();
        QVERIFY(window != nullptr);
        QCOMPARE(window->windowTitle(), QStringLiteral("检查已采集宝贝"));
        w.f.dialogs.openAnswers.push_back(QString::fromStdString(csv));
        window->packageButton()->click();
        QVERIFY(window->Running());
        QVERIFY(window->stopButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);

        QCOMPARE(window->table()->rowCount(), kItems);
        QCOMPARE(window->Results().size(), static_cast<std::size_t>(kItems));
        QVERIFY(window->countsLabel()->text().startsWith(QStringLiteral("共 30 个宝贝：")));
        int priceChanged = 0;
        for (int row = 0; row < kItems; ++row) {
            const tallowin::RecheckedItem& check = window->Results()[static_cast<std::size_t>(row)];
            QCOMPARE(window->table()->item(row, tallowin::RecheckWindow::kNumber)->text(), Q(check.itemNumber));
            const market::ItemChange change = w.server->State().ChangeOf(check.itemNumber);
            QCOMPARE(check.Has(ChangeKind::Unchanged), change == market::ItemChange::None);
            QCOMPARE(check.Has(ChangeKind::Gone),
                     change == market::ItemChange::NoPage || change == market::ItemChange::NoTitle);
            priceChanged += check.Has(ChangeKind::PriceChanged) ? 1 : 0;
        }
        QVERIFY(priceChanged > 0);
        QVERIFY(window->countsLabel()->text().contains(QStringLiteral("价格变化 %1").arg(priceChanged)));

        // The filter shows the items of one kind.
        window->kindFilter()->setCurrentIndex(window->kindFilter()->findText(QStringLiteral("价格变化")));
        int shown = 0;
        for (int row = 0; row < kItems; ++row)
            shown += window->table()->isRowHidden(row) ? 0 : 1;
        QCOMPARE(shown, priceChanged);

        // The export writes what the filter shows.
        const std::string exported = (w.f.home.path() / "changes.csv").string();
        w.f.dialogs.saveAnswers.push_back(QString::fromStdString(exported));
        window->exportButton()->click();
        const std::string text = testing_support::ReadFileBytes(exported);
        QCOMPARE(static_cast<int>(std::count(text.begin(), text.end(), '\n')), priceChanged + 1);
        QVERIFY(text.starts_with("item_number,title,kinds,"));
        QVERIFY(text.find(",price") != std::string::npos);

        // The update package: the changed items, read back strictly.
        const std::string updated = (w.f.home.path() / "updated.csv").string();
        w.f.dialogs.saveAnswers.push_back(QString::fromStdString(updated));
        window->updateButton()->click();
        tallowin::PackageFile package;
        std::string error;
        QVERIFY2(tallowin::ReadPackageFile(updated, package, &error), error.c_str());
        int changedItems = 0;
        for (const tallowin::RecheckedItem& check : window->Results())
            changedItems += check.Changed() ? 1 : 0;
        QCOMPARE(static_cast<int>(package.records.size()), changedItems);
        for (const std::string& line : package.records) {
            std::vector<std::string> fields;
            QVERIFY(tallowin::SplitRecord(line, fields));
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

    void stopLeavesTheRestNotChecked() {
        RunWindow w(100);
        QVERIFY(w.started);
        w.AddRows(20);
        const std::string csv = w.ChooseFile("pack") + ".csv";
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        w.controller->completionWindow()->close();

        tallowin::RecheckWindow* window = w.f.window->OpenRecheckWindow();
        window->CheckPackage(csv);
        QVERIFY(window->Running());
        window->stopButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 30000);
        QCOMPARE(window->table()->rowCount(), 20);
        const tallowin::ChangeCounts counts = tallowin::CountChanges(window->Results());
        QVERIFY(counts.Of(ChangeKind::NotChecked) > 0);
        QVERIFY(window->countsLabel()->text().contains(QStringLiteral("没有检查")));
    }
};

QTEST_MAIN(RecheckWindowTest)
#include "recheck_window_test.moc"
