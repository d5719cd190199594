/*
 * A modal dialog that asks for the first and last listing page, checked against `lastPage_`.
 * Confirm reads both boxes, lets CheckPageRange judge the pair, and either shows the refusal in
 * red or sets `mayClose_`, emits rangeChosen and accepts. Until `mayClose_` is set, reject() and
 * closeEvent() refuse to close, so Esc and the title-bar button do nothing. Dismiss sets the flag
 * itself and ends the dialog as Rejected.
 */
#include "app/page_range_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "listing/page_range.h"

namespace tallowin {

PageRangeWindow::PageRangeWindow(int lastPage, QWidget* parent)
    : QDialog(parent),
      lastPage_(lastPage),
      first_(new QLineEdit(this)),
      last_(new QLineEdit(this)),
      ok_(new QPushButton(QStringLiteral("确定"), this)),
      message_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("待列出宝贝数量太多！"));
    setModal(true);
    first_->setObjectName(QStringLiteral("firstPageBox"));
    last_->setObjectName(QStringLiteral("lastPageBox"));
    message_->setObjectName(QStringLiteral("messageLabel"));
    message_->setStyleSheet(QStringLiteral("color: #c00000;"));
    message_->hide();
    // An auto-default button would also be pressed by Enter in a box that already calls Confirm
    // through returnPressed, so Confirm would run twice.
    ok_->setAutoDefault(false);

    auto* text = new QLabel(
        QStringLiteral(
            "一次性列出宝贝太多有可能引起淘宝锁定IP！请输入本次列出的宝贝的起始和结尾页码！建议间隔不超过35页！\n"),
        this);
    text->setWordWrap(true);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(new QLabel(QStringLiteral("从"), this));
    boxes->addWidget(first_);
    boxes->addWidget(new QLabel(QStringLiteral("至"), this));
    boxes->addWidget(last_);
    boxes->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(boxes);
    layout->addWidget(message_);

    connect(ok_, &QPushButton::clicked, this, &PageRangeWindow::Confirm);
    // Enter in either box confirms just like the button.
    connect(first_, &QLineEdit::returnPressed, this, &PageRangeWindow::Confirm);
    connect(last_, &QLineEdit::returnPressed, this, &PageRangeWindow::Confirm);
}

void PageRangeWindow::Confirm() {
    // Both pages are read before any check, so CheckPageRange judges them as a pair, together with
    // `lastPage_`.
    const int first = ReadPageNumber(first_->text().toStdString());
    const int last = ReadPageNumber(last_->text().toStdString());
    const PageRangeCheck check = CheckPageRange(first, last, lastPage_);
    // On a refusal the window stays open and the message explains why, so the user can correct the
    // boxes and confirm again.
    if (check != PageRangeCheck::Valid) {
        message_->setText(QString::fromStdString(PageRangeMessage(check)));
        message_->show();
        return;
    }
    // A message left from an earlier failed attempt is cleared.
    message_->hide();
    // From here on reject() and closeEvent() pass through to QDialog.
    mayClose_ = true;
    emit rangeChosen(first, last);
    accept();
}

void PageRangeWindow::Dismiss() {
    mayClose_ = true;
    // done() is called directly, so the reject() override is not involved.
    done(QDialog::Rejected);
}

void PageRangeWindow::reject() {
    // Esc reaches reject(); ignoring it here keeps the dialog open.
    if (mayClose_)
        QDialog::reject();
}

void PageRangeWindow::closeEvent(QCloseEvent* event) {
    if (mayClose_) {
        QDialog::closeEvent(event);
        return;
    }
    // An ignored close event leaves the window shown.
    event->ignore();
}

}  // namespace tallowin
