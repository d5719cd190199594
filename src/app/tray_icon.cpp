/*
 * Wraps a QSystemTrayIcon built from the window's icon and title, with the given menu as its
 * context menu. A double click emits restoreRequested, and SetRunTip switches the tip between a
 * progress text and the title kept in idleTip_.
 */
#include "app/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace tallowin {
namespace {
// The notification area's tip field holds 127 characters.
constexpr int kTipLength = 127;
}  // namespace

TrayIcon::TrayIcon(QWidget& window, QMenu& systemMenu, QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(window.windowIcon(), this)) {
    idleTip_ = window.windowTitle().left(kTipLength);
    icon_->setToolTip(idleTip_);
    icon_->setContextMenu(&systemMenu);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit restoreRequested();
    });
}

TrayIcon::~TrayIcon() {
    icon_->hide();
}

bool TrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::Show() {
    icon_->show();
}

QString TrayIcon::ToolTip() const {
    return icon_->toolTip();
}

void TrayIcon::SetRunTip(const QString& text) {
    // A 200-character text keeps its first 127 characters, and an empty text brings back the
    // title, which was cut to 127 when the icon was built.
    icon_->setToolTip(text.isEmpty() ? idleTip_ : text.left(kTipLength));
}

}  // namespace tallowin
