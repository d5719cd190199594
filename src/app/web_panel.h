#pragma once
// The embedded browser of the start page, the help page and the login window (the platform's own, see
// web_browser.h). A login in it reaches the program's cookie jar, so later page requests are made as the
// logged-in user.

#include <QString>
#include <QWidget>

class QLabel;

namespace tallowin {

class BrowserView;

// False when TALLOWIN_WEB_PANELS is "0": the panels then show their address as text (tests without a GPU stack).
bool WebPanelsEnabled();

// A panel that shows one web page. The browser is created with the first address, so a window that never shows
// a page never starts one. Where the browser cannot be created or cannot show the page, the panel says why.
class WebPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebPanel)

public:
    explicit WebPanel(QWidget* parent = nullptr);

    void SetAddress(const QString& address);
    QString Address() const { return address_; }
    // The browser; nullptr before the first address and when there is none.
    BrowserView* View() const { return view_; }
    // Why the page is not shown; empty while nothing failed.
    QString Problem() const { return problem_; }

signals:
    void pageFailed(const QString& reason);

private:
    void Fail(const QString& reason);

    QString address_;
    QString problem_;
    BrowserView* view_ = nullptr;
    QLabel* placeholder_ = nullptr;
};

}  // namespace tallowin
