// A run that meets the sample market's login page: it pauses, says why, opens the login window; after logging
// in there and "继续", every item is collected. And the completion window's layout lines.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <optional>

#include "app/completion_window.h"
#include "app/item_list_view.h"
#include "app/run_controller.h"
#include "app/taobao_login_window.h"
#include "app/web_panel.h"
#include "channels.h"
#include "gui_support.h"
#include "market.h"
#include "web/cookie_jar.h"

using gui_testing::Q;
using gui_testing::WindowFixture;

namespace {

// Builds a window fixture wired to a freshly started sample market: its channels, its endpoints,
// and its CA file named through TALLOWIN_CA_FILE. The run controller is made last, over all of
// them.
struct MarketWindow {
    explicit MarketWindow(const market::MarketOptions& options) {
        server = std::make_unique<market::SampleMarket>(options);
        started = server->Start();
        // trust is optional because the CA file exists only once the server is built. emplace sets
        // the variable then, and it is held for the fixture's life.
        trust.emplace("TALLOWIN_CA_FILE", server->CaFile());
        for (const auto& [key, secret] : market::MarketChannels())
            f.context.channels.push_back({key, secret});
        f.context.endpoints = server->Endpoints();
        // The window is the controller's Qt parent, so this raw pointer does not own it.
        controller = new tallowin::RunController(*f.window, f.context, f.window.get());
        controller->SetOpener([](const std::string&, std::string*) { return true; });
    }

    // Ids run on from first: AddRows(3, 100) adds ids 100 to 102, titled 宝贝0 to 宝贝2, with empty
    // prices. The save answer is queued before the click, so the dialog that opens gets home/pack.
    void AddRows(int count, long long first) {
        std::vector<tallowin::ItemRow> rows;
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(first + i);
            rows.push_back({"宝贝" + std::to_string(i), "", "http://x/item.htm?id=" + id, id});
        }
        f.window->itemList()->AppendRows(rows);
        f.dialogs.saveAnswers.push_back(QString::fromStdString((f.home.path() / "pack").string()));
        f.window->changePathButton()->click();
    }

    // home and homeEnv are declared before f, so HOME already points at the temporary folder while
    // the WindowFixture is built.
    testing_support::TempDir home;
    testing_support::ScopedEnv homeEnv{"HOME", home.str()};
    WindowFixture f;
    std::unique_ptr<market::SampleMarket> server;
    bool started = false;
    std::optional<testing_support::ScopedEnv> trust;
    tallowin::RunController* controller = nullptr;
};

}  // namespace

class BlockGuiTest final : public QObject {
    Q_OBJECT

private slots:
    void loginPagePausesOpensTheLoginWindowAndContinueCollectsEveryItem() {
        // The jar is cleared first, so that no login cookie left from before can spare the run its
        // login page.
        tallowin::ClearCookieJar();
        market::MarketOptions options;
        // With eight rows and blockAfter at 3, the run meets the login page before it ends, and
        // the checks below wait for that.
        options.blockAfter = 3;
        MarketWindow w(options);
        QVERIFY(w.started);
        w.AddRows(8, 660000000000LL);
        w.f.window->startRunButton()->click();

        // The run pauses rather than stops: the button offers 继续, and the controller still reports
        // running while the login window is open.
        QTRY_VERIFY_WITH_TIMEOUT(w.f.window->loginWindow() != nullptr, 60000);
        QCOMPARE(w.f.window->pauseButton()->text(), QStringLiteral("继续"));
        QVERIFY(w.controller->Running());
        QVERIFY(w.f.dialogs.LastText().startsWith(QStringLiteral("淘宝返回了登录页")));
        QVERIFY(gui_testing::LogBoxText(*w.f.window).contains(QStringLiteral("遇到登录页")));
        QVERIFY(w.server->State().blockAnswers.load() >= 1);

        // The user logs in on the market's login page and closes the window.
        tallowin::TaobaoLoginWindow* login = w.f.window->loginWindow();
        auto* view = login->browser()->findChild<QWebEngineView*>();
        QVERIFY(view != nullptr);
        // The form is submitted only once the login page's title shows, since script run earlier
        // would find no form.
        QTRY_VERIFY_WITH_TIMEOUT(view->title() == QStringLiteral("淘宝网 - 登录"), 60000);
        view->page()->runJavaScript(QStringLiteral("document.forms[0].submit();"));
        const std::string site = w.server->BaseUrl() + "/";
        // Logging in is judged by the market's login cookie reaching the shared jar for the site.
        QTRY_VERIFY_WITH_TIMEOUT(tallowin::CookiesFor(site).find(market::kLoginCookie) != std::string::npos, 60000);
        login->close();

        w.f.window->pauseButton()->click();  // "继续"
        QCOMPARE(w.f.window->pauseButton()->text(), QStringLiteral("暂停"));
        // After resuming, all eight items arrive, the layout line stays hidden and the item list
        // is emptied.
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        tallowin::CompletionWindow* report = w.controller->completionWindow();
        QCOMPARE(report->successLabel()->text(), QStringLiteral("成功下载： 8"));
        QCOMPARE(report->failureLabel()->text(), QStringLiteral("下载失败： 0"));
        QVERIFY(!report->layoutLabel()->isVisibleTo(report));
        QCOMPARE(w.f.window->itemList()->RowCount(), 0);
        tallowin::ClearCookieJar();
    }

    void changedLayoutShowsItsLinesInTheCompletionWindow() {
        market::MarketOptions options;
        options.changedLayout = true;
        MarketWindow w(options);
        QVERIFY(w.started);
        w.AddRows(12, 661000000000LL);  // each worker's first item comes as XML, which is no page
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        tallowin::CompletionWindow* report = w.controller->completionWindow();
        // Here the layout line is shown and names the price, both in the report and in the log.
        QVERIFY(report->layoutLabel()->isVisibleTo(report));
        QVERIFY(report->layoutLabel()->text().startsWith(QStringLiteral("页面布局可能已变：价格 在 ")));
        QVERIFY(gui_testing::LogBoxText(*w.f.window).contains(QStringLiteral("页面布局可能已变：价格")));
    }
};

int main(int argc, char** argv) {
    return gui_testing::RunBrowserTest<BlockGuiTest>(argc, argv);
}

#include "block_gui_test.moc"
