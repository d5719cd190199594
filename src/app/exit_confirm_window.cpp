/*
 * Builds a modal, fixed-size question dialog with a question icon, one message and two buttons.
 * Confirm accepts the dialog and cancel rejects it, so the caller reads the answer from the
 * dialog's result; the getters hand out the two buttons.
 */
#include "app/exit_confirm_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tallowin {

ExitConfirmWindow::ExitConfirmWindow(QWidget* parent)
    : QDialog(parent),
      confirm_(new QPushButton(QStringLiteral("确 定"), this)),
      cancel_(new QPushButton(QStringLiteral("取 消"), this)) {
    setObjectName(QStringLiteral("exitConfirmWindow"));
    setWindowTitle(QStringLiteral("退出程序？"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* message = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    message->addWidget(icon);
    message->addWidget(new QLabel(QStringLiteral("你是否确定退出程序！"), this), 1);
    layout->addLayout(message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(confirm_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    // Cancel is the default button, so pressing Enter answers cancel and rejects the dialog.
    cancel_->setDefault(true);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog takes its laid-out size, grown to at least 300 by 120, and then cannot be
    // resized.
    setFixedSize(sizeHint().expandedTo(QSize(300, 120)));
}

}  // namespace tallowin
