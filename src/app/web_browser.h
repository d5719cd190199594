#pragma once
// The seam to the system's browser behind the web panels and the login window: Qt WebEngine on Linux
// (web_browser_webengine.cpp); on Windows, where WebEngine cannot be built with MinGW, the system's web-browser
// control through COM (web_browser_win.cpp), whose cookies the system's store keeps for the login window to hand
// over when it closes.

#include <QString>
#include <QWidget>

class QUrl;

namespace tallowin {

class BrowserView : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserView)

public:
    using QWidget::QWidget;

    virtual void Show(const QUrl& address) = 0;

signals:
    // The page could not be shown; `reason` says why, in words for the seller.
    void pageFailed(const QString& reason);
};

// The platform's browser inside `parent`; nullptr, with the reason for the seller in *problem, when it has none.
BrowserView* CreateBrowserView(QWidget* parent, QString* problem);

}  // namespace tallowin
