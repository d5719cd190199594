#pragma once
// The embedded browser: the start page, the help page and the login window share one profile whose cookies
// flow into the program's cookie jar, so a login in the browser reaches every later page request.

#include <QString>
#include <QWidget>

class QLabel;
class QWebEngineProfile;
class QWebEngineView;

namespace tallowin {

// False when TALLOWIN_WEB_PANELS is "0": the panels then show their address as text (tests without a GPU stack).
bool WebPanelsEnabled();
// The process-wide browser profile; created on first use, its cookies copied into the core cookie jar.
QWebEngineProfile* SharedWebProfile();

// A panel that shows one web page. The browser is created with the first address, so a window that never shows
// a page never starts one.
class WebPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebPanel)

public:
    explicit WebPanel(QWidget* parent = nullptr);

    void SetAddress(const QString& address);
    QString Address() const { return address_; }
    QWebEngineView* View() const { return view_; }

private:
    QString address_;
    QWebEngineView* view_ = nullptr;
    QLabel* placeholder_ = nullptr;
};

}  // namespace tallowin
