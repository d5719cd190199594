#pragma once
// The login window: the marketplace's login page in the embedded browser. Whatever cookies the login leaves
// reach the program's cookie jar (see SharedWebProfile), so later page requests are made as the logged-in user.

#include <QDialog>

namespace tallowin {

class WebPanel;

class TaobaoLoginWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaobaoLoginWindow)

public:
    TaobaoLoginWindow(const QString& loginPageUrl, QWidget* parent = nullptr);

    WebPanel* browser() const { return browser_; }

private:
    WebPanel* browser_;
};

}  // namespace tallowin
