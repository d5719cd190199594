// A tour of the main views through the real start-up against the sample market: a shop's list built in the
// collecting tab, a run in progress, the completion window, the settings tab. Each view is saved as a PNG, to
// TALLOWIN_SCREENSHOT_DIR when set (scripts/screenshots, for the README), else to a folder thrown away, so the
// test suite sees the whole window start, build a list, run and draw.

#include <QGuiApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QWebEngineView>
#include <optional>

#include "app/address_box.h"
#include "app/application.h"
#include "app/completion_window.h"
#include "app/failed_items_window.h"
#include "app/item_list_view.h"
#include "app/list_builder.h"
#include "app/main_window.h"
#include "app/run_controller.h"
#include "app/settings_tab.h"
#include "app/web_panel.h"
#include "gui_support.h"
#include "listing_routes.h"
#include "market.h"

using gui_testing::ScriptedDialogs;

namespace {

// A picture that is one flat colour (or nearly) means the window did not draw.
int DistinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

}  // namespace

class ScreenshotsTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString asked = qEnvironmentVariable("TALLOWIN_SCREENSHOT_DIR");
        if (asked.isEmpty()) {
            scratch_.emplace();
            folder_ = QString::fromStdString(scratch_->str());
        } else {
            folder_ = asked;
        }
        // The embedded browser needs a display; offscreen the start page shows as its address.
        webPanels_ = !asked.isEmpty() && QGuiApplication::platformName() != QLatin1String("offscreen");
        if (!webPanels_)
            qputenv("TALLOWIN_WEB_PANELS", "0");
    }

    void tourOfTheMainViews() {
        testing_support::TempDir desktop;
        testing_support::ScopedEnv homeEnv("HOME", desktop.str());
        testing_support::TempRunDir home;
        market::SampleMarket market;
        market.State().latencyMs = 0;
        QVERIFY(market.Start());
        QVERIFY(market.WriteEndpointsFile(home.str()));
        testing_support::ScopedEnv ca("TALLOWIN_CA_FILE", market.CaFile());
        market::SetListingShop(market.State(), {3, 8, false, 0, 0});

        ScriptedDialogs dialogs;
        std::vector<int> exitCodes;
        tallowin::Application::Hooks hooks;
        hooks.dialogs = &dialogs;
        hooks.exitProcess = [&exitCodes](int code) { exitCodes.push_back(code); };
        hooks.showDelayMs = 0;
        tallowin::Application application(hooks);
        QSignalSpy started(&application, &tallowin::Application::startupFinished);
        application.Start();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 30000);
        QVERIFY(exitCodes.empty());

        tallowin::MainWindow& window = *application.Window();
        QVERIFY(window.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (webPanels_) {
            auto* startPage = window.startPagePanel()->findChild<QWebEngineView*>();
            QVERIFY(startPage != nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(startPage->title(), QStringLiteral("Tallowin"), 30000);
            QTest::qWait(500);  // the page is drawn after it has loaded
        }
        auto* builder = window.findChild<tallowin::ListBuilder*>();
        auto* controller = window.findChild<tallowin::RunController*>();
        QVERIFY(builder != nullptr);
        QVERIFY(controller != nullptr);

        // The collecting tab with a shop's list built.
        window.ChooseCommand(3);  // "店铺采集"
        window.addressBox()->SetText(market.HttpsBaseUrl() + "/index.htm");
        QSignalSpy built(builder, &tallowin::ListBuilder::finished);
        window.addToListButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(built.count(), 1, 30000);
        QCOMPARE(window.itemList()->RowCount(), 24);
        Save(window.grab(), "collecting");

        // A run in progress: the market slows down so that the picture catches it half-way.
        market.State().latencyMs = 60;
        // Two items fail, so that the completion window has failed items to list.
        market.State().SetFault(window.itemList()->Rows()[5].id, market::Fault::Reset);
        market.State().SetFault(window.itemList()->Rows()[17].id, market::Fault::Garbage);
        dialogs.saveAnswers.push_back(QString::fromStdString((home.path() / "package").string()));
        window.changePathButton()->click();
        window.startRunButton()->click();
        QVERIFY(controller->Running());
        QTRY_VERIFY_WITH_TIMEOUT(window.itemList()->SelectedRows().size() >= 6, 30000);
        QVERIFY(controller->Running());
        QVERIFY(window.runProgressBar()->isVisible());
        Save(window.grab(), "run");

        // The completion window over the main window.
        market.State().latencyMs = 0;
        QTRY_VERIFY_WITH_TIMEOUT(controller->completionWindow() != nullptr, 60000);
        tallowin::CompletionWindow* report = controller->completionWindow();
        QVERIFY(QTest::qWaitForWindowExposed(report));
        QCOMPARE(report->totalLabel()->text(), QStringLiteral("下载总数： 24"));
        // A virtual display has no window manager: the dialog's caption bar is drawn here.
        QPixmap composed = window.grab();
        {
            QPainter painter(&composed);
            const QPixmap dialog = report->grab();
            constexpr int kCaption = 24;
            const QRect frame((composed.width() - dialog.width()) / 2, (composed.height() - dialog.height()) / 2,
                              dialog.width(), dialog.height() + kCaption);
            painter.fillRect(frame.adjusted(0, 0, 0, kCaption - frame.height()), QColor(62, 118, 190));
            painter.setPen(Qt::white);
            painter.drawText(frame.adjusted(8, 0, 0, kCaption - frame.height()), Qt::AlignVCenter,
                             report->windowTitle());
            painter.drawPixmap(frame.topLeft() + QPoint(0, kCaption), dialog);
            painter.setPen(QColor(40, 40, 40));
            painter.drawRect(frame.adjusted(-1, -1, 0, 0));
        }
        Save(composed, "completion");
        tallowin::FailedItemsWindow* failed = report->OpenFailedItems();
        QVERIFY(failed != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(failed));
        QCOMPARE(failed->table()->rowCount(), 2);
        Save(failed->grab(), "failed");
        report->close();

        // The settings tab.
        window.ChooseCommand(4);
        QCOMPARE(window.mainTabs()->currentIndex(), 1);
        QVERIFY(window.settingsTab()->isVisible());
        Save(window.grab(), "settings");
    }

private:
    void Save(const QPixmap& picture, const char* name) {
        const QImage image = picture.toImage();
        QVERIFY2(!image.isNull() && image.width() > 400 && image.height() > 300, name);
        QVERIFY2(DistinctColours(image) > 50, name);
        const QString path = folder_ + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png");
        QVERIFY2(image.save(path, "PNG", 0), qPrintable(path));  // 0: the smallest file
    }

    std::optional<testing_support::TempDir> scratch_;
    QString folder_;
    bool webPanels_ = false;
};

QTEST_MAIN(ScreenshotsTest)
#include "screenshots_test.moc"
