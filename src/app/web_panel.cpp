/*
 * Shows one web page in a panel. SetAddress records the address and, when panels are enabled,
 * creates the browser view on the first non-empty address and puts it in place of the placeholder
 * label. Every failure goes through Fail, which stores the reason and emits pageFailed. While no
 * view exists, Fail also writes the reason and the address into the label.
 */
#include "app/web_panel.h"

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "app/web_browser.h"

namespace tallowin {

bool WebPanelsEnabled() {
    // Any value other than exactly "0" leaves panels enabled, an unset variable included.
    return qEnvironmentVariable("TALLOWIN_WEB_PANELS") != QLatin1String("0");
}

WebPanel::WebPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new QLabel(this);
    placeholder_->setObjectName(QStringLiteral("webPanelText"));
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
    // Creation is tried only once. After a failed attempt, problem_ holds the reason and view_
    // stays null, so later addresses skip this block and reach the check below, which repeats the
    // stored reason.
    if (view_ == nullptr && problem_.isEmpty()) {
        QString problem;
        view_ = CreateBrowserView(this, &problem);
        if (view_ == nullptr) {
            Fail(problem);
            return;
        }
        connect(view_, &BrowserView::pageFailed, this, &WebPanel::Fail);
        layout()->replaceWidget(placeholder_, view_);
        placeholder_->hide();
    }
    if (view_ == nullptr) {
        Fail(problem_);
        return;
    }
    // Clears the reason left by an earlier page failure before the new page is shown.
    problem_.clear();
    view_->Show(QUrl::fromUserInput(address));
}

void WebPanel::Fail(const QString& reason) {
    problem_ = reason;
    // The control stays where it is (a later address may show); a panel without one shows the reason and address.
    if (view_ == nullptr)
        placeholder_->setText(QStringLiteral("无法显示网页：%1\n%2").arg(reason, address_));
    emit pageFailed(reason);
}

}  // namespace tallowin
