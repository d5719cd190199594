// The login window in the real embedded browser: a login on the sample market's login page leaves its cookies
// in the program's cookie jar, so later page requests carry them.

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/taobao_login_window.h"
#include "app/web_panel.h"
#include "gui_support.h"
#include "market.h"
#include "support.h"
#include "web/cookie_jar.h"
#include "web/local_only.h"

namespace {
QStringList refusedHosts;
void RecordRefusal(const std::string& host) {
    // The browser asks on its own threads; the test reads the list on the window's thread.
    QMetaObject::invokeMethod(qApp, [host] { refusedHosts << QString::fromStdString(host); });
}
}  // namespace

class LoginWindowTest final : public QObject {
    Q_OBJECT

private slots:
    void loginCookiesReachTheCookieJar() {
        testing_support::TempRunDir home;
        market::MarketOptions options;
        options.https = false;
        market::SampleMarket market(options);
        QVERIFY(market.Start());
        tallowin::ClearCookieJar();
        const std::string site = market.BaseUrl() + "/";
        QCOMPARE(tallowin::CookiesFor(site), std::string());

        tallowin::TaobaoLoginWindow login(QString::fromStdString(market.BaseUrl() + "/login.htm"));
        auto* view = login.browser()->findChild<QWebEngineView*>();
        QVERIFY(view != nullptr);
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        login.show();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 60000);
        QVERIFY(loaded.first().first().toBool());

        view->page()->runJavaScript(QStringLiteral("document.forms[0].submit();"));
        QTRY_VERIFY_WITH_TIMEOUT(tallowin::CookiesFor(site).find("_nk_=sample-user") != std::string::npos, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(tallowin::CookiesFor(site).find("cookie2=") != std::string::npos, 60000);
        market.Stop();
    }

    // Under the tests' loopback guard the browser asks no host but this machine: a page's picture from elsewhere
    // is refused before the browser looks its host up.
    void browserRefusesHostsOutsideThisMachine() {
        QVERIFY(tallowin::LoopbackOnly());
        refusedHosts.clear();
        tallowin::SetRefusalHandler(RecordRefusal);
        tallowin::WebPanel panel;
        panel.SetAddress(
            QStringLiteral("data:text/html,<p>guard</p><img src=\"http://guard-test.example.com/a.png\">"));
        panel.show();
        QTRY_VERIFY_WITH_TIMEOUT(!refusedHosts.isEmpty(), 60000);
        QCOMPARE(refusedHosts, QStringList{QStringLiteral("guard-test.example.com")});
        tallowin::SetRefusalHandler(nullptr);
    }
};

int main(int argc, char** argv) {
    return gui_testing::RunBrowserTest<LoginWindowTest>(argc, argv);
}

#include "login_window_test.moc"
