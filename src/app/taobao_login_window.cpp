#include "app/taobao_login_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/web_panel.h"

namespace tallowin {

TaobaoLoginWindow::TaobaoLoginWindow(const QString& loginPageUrl, QWidget* parent)
    : QDialog(parent), browser_(new WebPanel(this)) {
    setObjectName(QStringLiteral("taobaoLoginWindow"));
    setWindowTitle(QStringLiteral("浏览器（在不能列出宝贝或属性不完整的情况下，登陆一下淘宝即可解决）"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    browser_->setMinimumSize(596, 384);
    layout->addWidget(browser_, 1);
    auto* notes = new QLabel(QStringLiteral("1.请勿担心安全问题，本页面是淘宝官网网页！\n"
                                            "2.如果担心安全问题，建议使用小号或子账号登陆。\n"
                                            "3.登陆成功后，关闭该窗口即可！"),
                             this);
    notes->setObjectName(QStringLiteral("loginNotes"));
    layout->addWidget(notes);
    browser_->SetAddress(loginPageUrl);
}

}  // namespace tallowin
