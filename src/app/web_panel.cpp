#include "app/web_panel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QNetworkCookie>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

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

}  // namespace

bool WebPanelsEnabled() {
    return qEnvironmentVariable("TALLOWIN_WEB_PANELS") != QLatin1String("0");
}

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

WebPanel::WebPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new QLabel(this);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    placeholder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(placeholder_);
}

void WebPanel::SetAddress(const QString& address) {
    address_ = address;
    if (address.isEmpty())
        return;
    if (!WebPanelsEnabled()) {
        placeholder_->setText(address);
        return;
    }
    if (view_ == nullptr) {
        view_ = new QWebEngineView(this);
        view_->setPage(new QWebEnginePage(SharedWebProfile(), view_));
        layout()->replaceWidget(placeholder_, view_);
        placeholder_->hide();
    }
    view_->setUrl(QUrl::fromUserInput(address));
}

}  // namespace tallowin
