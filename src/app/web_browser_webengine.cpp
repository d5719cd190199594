#ifndef _WIN32

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "app/web_browser.h"
#include "web/cookie_jar.h"
#include "web/local_only.h"

namespace tallowin {
namespace {

BrowserCookie ToBrowserCookie(const QNetworkCookie& cookie) {
    BrowserCookie converted;
    converted.domain = cookie.domain().toStdString();
    converted.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    converted.name = QString::fromLatin1(cookie.name()).toStdString();
    converted.value = QString::fromLatin1(cookie.value()).toStdString();
    converted.secure = cookie.isSecure();
    converted.httpOnly = cookie.isHttpOnly();
    converted.expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    return converted;
}

// Under the tests' loopback guard the browser, like the request layer, asks no host but this machine.
class LoopbackInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.host().isEmpty())
            return;
        if (!RequestMayLeave(url.toString(QUrl::FullyEncoded).toStdString()))
            info.block(true);
    }
};

// The start page, the help page and the login window share one profile whose cookies flow into the program's
// cookie jar as they arrive, so a login in the browser reaches every later page request.
QWebEngineProfile* SharedWebProfile() {
    static QWebEngineProfile* profile = nullptr;
    if (profile == nullptr) {
        profile = new QWebEngineProfile(QStringLiteral("tallowin"), QCoreApplication::instance());
        if (LoopbackOnly())
            profile->setUrlRequestInterceptor(new LoopbackInterceptor(profile));
        QWebEngineCookieStore* store = profile->cookieStore();
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store, [](const QNetworkCookie& cookie) {
            // The browser names the host of a host-only cookie; a cookie without any is of no use to a request.
            if (!cookie.domain().isEmpty())
                AddBrowserCookie(ToBrowserCookie(cookie));
        });
        // Cookies kept from an earlier login reach the jar too.
        store->loadAllCookies();
    }
    return profile;
}

class WebEngineBrowserView final : public BrowserView {
public:
    explicit WebEngineBrowserView(QWidget* parent) : BrowserView(parent), view_(new QWebEngineView(this)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_->setPage(new QWebEnginePage(SharedWebProfile(), view_));
        layout->addWidget(view_);
        connect(view_, &QWebEngineView::loadFinished, this, [this](bool shown) {
            if (!shown)
                emit pageFailed(QStringLiteral("网页没有打开（地址无法访问或网络不通）。"));
        });
    }

    void Show(const QUrl& address) override { view_->setUrl(address); }

private:
    QWebEngineView* view_;
};

}  // namespace

BrowserView* CreateBrowserView(QWidget* parent, QString*) {
    return new WebEngineBrowserView(parent);
}

}  // namespace tallowin

#endif
