// The login window where its browser shows no page: it says so, and a cookie line pasted from another browser is
// checked for the marketplace's login cookies before it reaches the cookie jar. On Windows, closing the window hands
// the system store's cookies (where the system's browser control keeps them) over to the jar.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/taobao_login_window.h"
#include "app/web_panel.h"
#include "gui_support.h"
#include "web/cookie_jar.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on
#endif

namespace {
// Nothing listens on port 1: the page cannot be shown wherever a browser exists.
const QString kLoginPage = QStringLiteral("http://127.0.0.1:1/member/login.htm");
const std::string kSite = "http://127.0.0.1:1/item.htm?id=1";
}  // namespace

class LoginFallbackTest final : public QObject {
    Q_OBJECT

private slots:
    void saysWhyTheBrowserShowsNoPage() {
        tallowin::TaobaoLoginWindow login(kLoginPage);
        login.show();
        QTRY_VERIFY_WITH_TIMEOUT(login.browserProblemLabel()->isVisible(), 60000);
        QVERIFY(!login.browser()->Problem().isEmpty());
        QVERIFY(login.browserProblemLabel()->text().contains(login.browser()->Problem()));
        QVERIFY(login.browserProblemLabel()->text().contains(QStringLiteral("从浏览器复制Cookie")));
        auto* button = login.findChild<QPushButton*>(QStringLiteral("copyCookieButton"));
        QVERIFY(button != nullptr && button->isVisible());
    }

    void pastedLineIsCheckedBeforeItIsStored_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("missing");  // what the problem names
        QTest::newRow("a login") << QStringLiteral("Cookie: cookie2=c1; _nk_=seller; t=9") << true << QString();
        QTest::newRow("user by number") << QStringLiteral("unb=42;cookie2=c1") << true << QString();
        QTest::newRow("no session") << QStringLiteral("_nk_=seller; t=9") << false << QStringLiteral("cookie2");
        QTest::newRow("no user") << QStringLiteral("cookie2=c1; t=9") << false << QStringLiteral("_nk_");
        QTest::newRow("nothing") << QStringLiteral("   ") << false << QStringLiteral("cookie2、_nk_");
    }
    void pastedLineIsCheckedBeforeItIsStored() {
        QFETCH(QString, line);
        QFETCH(bool, accepted);
        QFETCH(QString, missing);
        tallowin::ClearCookieJar();
        qputenv("TALLOWIN_WEB_PANELS", "0");
        tallowin::TaobaoLoginWindow login(kLoginPage);
        login.show();
        login.findChild<QPushButton*>(QStringLiteral("copyCookieButton"))->click();
        tallowin::CookiePasteDialog* paste = login.findChild<tallowin::CookiePasteDialog*>();
        QVERIFY(paste != nullptr && paste->isVisible());
        paste->lineBox()->setPlainText(line);
        paste->accept();
        if (accepted) {
            QVERIFY(!login.isVisible());
            QCOMPARE(login.result(), int(QDialog::Accepted));
            QVERIFY(tallowin::CookiesFor(kSite).find("cookie2=c1") != std::string::npos);
        } else {
            QVERIFY(login.isVisible() && paste->isVisible());
            QVERIFY(paste->problemLabel()->isVisible());
            QVERIFY(paste->problemLabel()->text().contains(QStringLiteral("（%1）").arg(missing)));
            QCOMPARE(tallowin::CookiesFor(kSite), std::string());
        }
        qunsetenv("TALLOWIN_WEB_PANELS");
        tallowin::ClearCookieJar();
    }

#ifdef _WIN32
    // What a login in the system's browser control left in the system's store reaches the jar when the window
    // closes, before whoever waits for the window goes on.
    void closingHandsTheSystemStoreOver() {
        tallowin::ClearCookieJar();
        const std::wstring page = kLoginPage.toStdWString();
        QVERIFY(InternetSetCookieExW(page.c_str(), nullptr, L"cookie2=fromsystem; path=/; HttpOnly",
                                     INTERNET_COOKIE_HTTPONLY, 0) != 0);
        qputenv("TALLOWIN_WEB_PANELS", "0");
        tallowin::TaobaoLoginWindow login(kLoginPage);
        std::string seenWhenFinished;
        connect(&login, &QDialog::finished, this, [&] { seenWhenFinished = tallowin::CookiesFor(kSite); });
        login.show();
        QCOMPARE(tallowin::CookiesFor(kSite), std::string());
        login.close();
        QVERIFY2(seenWhenFinished.find("cookie2=fromsystem") != std::string::npos, seenWhenFinished.c_str());
        qunsetenv("TALLOWIN_WEB_PANELS");
        tallowin::ClearCookieJar();
    }
#endif
};

int main(int argc, char** argv) {
    return gui_testing::RunBrowserTest<LoginFallbackTest>(argc, argv);
}
#include "login_fallback_test.moc"
