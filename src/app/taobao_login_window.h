#pragma once
// The login window: the marketplace's login page in the embedded browser. Whatever cookies the login leaves reach
// the program's cookie jar (as they arrive, or from the system's store when the window closes), so later page
// requests are made as the logged-in user. Where the browser cannot show the page, the window says so; either way
// it offers the way round: log in with the computer's own browser and paste the cookie line from there.

#include <QDialog>
#include <QPointer>

class QLabel;
class QPlainTextEdit;

namespace tallowin {

class WebPanel;

// The cookie line of a login made in another browser, checked for the marketplace's login cookies before it is
// stored for the login page's site.
class CookiePasteDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CookiePasteDialog)

public:
    CookiePasteDialog(const QString& loginPageUrl, QWidget* parent = nullptr);

    QPlainTextEdit* lineBox() const { return lineBox_; }
    QLabel* problemLabel() const { return problem_; }

    void accept() override;

private:
    QString loginPageUrl_;
    QPlainTextEdit* lineBox_;
    QLabel* problem_;
};

class TaobaoLoginWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaobaoLoginWindow)

public:
    TaobaoLoginWindow(const QString& loginPageUrl, QWidget* parent = nullptr);

    WebPanel* browser() const { return browser_; }
    // Says why the browser shows no page; hidden while it shows one.
    QLabel* browserProblemLabel() const { return browserProblem_; }
    CookiePasteDialog* OpenCookiePaste();

private:
    QString loginPageUrl_;
    WebPanel* browser_;
    QLabel* browserProblem_;
    QPointer<CookiePasteDialog> paste_;
};

}  // namespace tallowin
