/*
 * Two dialogs that bring a marketplace login into the program's cookie jar. TaobaoLoginWindow
 * shows the login page in a WebPanel and puts any page failure in a hidden label. Whenever the
 * window finishes, it copies the system store's cookies for the page's site into the jar. Its
 * button opens one CookiePasteDialog, which checks a pasted cookie line for the login cookies
 * before it stores the line. Accepting that dialog accepts the login window too.
 */
#include "app/taobao_login_window.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/web_panel.h"
#include "web/cookie_jar.h"

namespace tallowin {

CookiePasteDialog::CookiePasteDialog(const QString& loginPageUrl, QWidget* parent)
    : QDialog(parent), loginPageUrl_(loginPageUrl), lineBox_(new QPlainTextEdit(this)), problem_(new QLabel(this)) {
    setObjectName(QStringLiteral("cookiePasteDialog"));
    setWindowTitle(QStringLiteral("从浏览器复制Cookie"));
    auto* layout = new QVBoxLayout(this);
    auto* steps = new QLabel(QStringLiteral("1.点“在浏览器中打开登录页”，在电脑的浏览器里登录淘宝。\n"
                                            "2.登录后按F12打开开发者工具，在“网络”里点任意一个淘宝网页的请求，\n"
                                            "   复制请求标头中“Cookie:”后面的整行。\n"
                                            "3.粘贴到下面，点“确定”。"),
                             this);
    layout->addWidget(steps);
    auto* open = new QPushButton(QStringLiteral("在浏览器中打开登录页"), this);
    open->setObjectName(QStringLiteral("openLoginPageButton"));
    // The lambda reads loginPageUrl_ when clicked, so the system browser opens the same page that
    // the embedded one shows.
    connect(open, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl(loginPageUrl_)); });
    layout->addWidget(open, 0, Qt::AlignLeft);
    lineBox_->setObjectName(QStringLiteral("cookieLineBox"));
    lineBox_->setPlaceholderText(QStringLiteral("cookie2=…; _nk_=…; …"));
    layout->addWidget(lineBox_, 1);
    problem_->setObjectName(QStringLiteral("cookieLineProblem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #c00000;"));
    problem_->hide();
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CookiePasteDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CookiePasteDialog::reject);
    layout->addWidget(buttons);
    resize(560, 320);
}

// This replaces the OK path: while MissingLoginCookies names any cookie, the dialog stays open and
// shows the names, and nothing is stored.
void CookiePasteDialog::accept() {
    const std::string line = lineBox_->toPlainText().toStdString();
    const std::vector<std::string> missing = MissingLoginCookies(ParseCookieLine(line));
    if (!missing.empty()) {
        QStringList names;
        for (const std::string& name : missing)
            names << QString::fromStdString(name);
        // The missing names are joined with "、", so two missing names a and b read "（a、b）" in the
        // message.
        problem_->setText(QStringLiteral("这一行里没有淘宝登录后才有的Cookie（%1），请在浏览器里登录后再复制。")
                              .arg(names.join(QStringLiteral("、"))));
        problem_->show();
        return;
    }
    // The line is stored under the login page's URL only after the check passes, so Cancel, or a
    // line that fails the check, leaves the jar as it was.
    StoreCookieLine(loginPageUrl_.toStdString(), line);
    QDialog::accept();
}

TaobaoLoginWindow::TaobaoLoginWindow(const QString& loginPageUrl, QWidget* parent)
    : QDialog(parent), loginPageUrl_(loginPageUrl), browser_(new WebPanel(this)), browserProblem_(new QLabel(this)) {
    setObjectName(QStringLiteral("taobaoLoginWindow"));
    setWindowTitle(QStringLiteral("浏览器（在不能列出宝贝或属性不完整的情况下，登陆一下淘宝即可解决）"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    browser_->setMinimumSize(596, 384);
    layout->addWidget(browser_, 1);
    browserProblem_->setObjectName(QStringLiteral("loginBrowserProblem"));
    browserProblem_->setWordWrap(true);
    browserProblem_->hide();
    layout->addWidget(browserProblem_);
    auto* notes = new QLabel(QStringLiteral("1.请勿担心安全问题，本页面是淘宝官网网页！\n"
                                            "2.如果担心安全问题，建议使用小号或子账号登陆。\n"
                                            "3.登陆成功后，关闭该窗口即可！"),
                             this);
    notes->setObjectName(QStringLiteral("loginNotes"));
    auto* row = new QHBoxLayout;
    row->addWidget(notes, 1);
    // Also where the page shows but the login does not go through in the embedded browser.
    auto* paste = new QPushButton(QStringLiteral("从浏览器复制Cookie"), this);
    paste->setObjectName(QStringLiteral("copyCookieButton"));
    connect(paste, &QPushButton::clicked, this, &TaobaoLoginWindow::OpenCookiePaste);
    row->addWidget(paste, 0, Qt::AlignBottom);
    layout->addLayout(row);
    // The label stays hidden until the browser reports a failure, and then it points the seller to
    // the paste button.
    connect(browser_, &WebPanel::pageFailed, this, [this](const QString& reason) {
        browserProblem_->setText(
            QStringLiteral("登录页无法在这里显示：%1\n请点右下角“从浏览器复制Cookie”，用电脑的浏览器登录。")
                .arg(reason));
        browserProblem_->show();
    });
    // A login in the system's browser control leaves its cookies in the system's store: into the jar before
    // whoever waits for this window goes on.
    connect(this, &QDialog::finished, this, [this] {
        const std::string site = loginPageUrl_.toStdString();
        StoreCookieLine(site, SystemCookieLine(site));
    });
    // The page is loaded last, after pageFailed is connected, so that even an early failure
    // reaches the label.
    browser_->SetAddress(loginPageUrl);
}

CookiePasteDialog* TaobaoLoginWindow::OpenCookiePaste() {
    // The QPointer becomes null once the dialog deletes itself on closing, so the next click
    // builds a fresh dialog with an empty box. While the dialog lives, the same one is raised with
    // its text kept.
    if (paste_ == nullptr) {
        paste_ = new CookiePasteDialog(loginPageUrl_, this);
        paste_->setAttribute(Qt::WA_DeleteOnClose);
        // A line taken is the login: the window closes, and a run waiting for it goes on.
        connect(paste_, &QDialog::accepted, this, &QDialog::accept);
    }
    // open() shows the dialog window-modal and returns at once, so the caller gets the pointer
    // while the dialog is still up.
    paste_->open();
    paste_->raise();
    return paste_;
}

}  // namespace tallowin
