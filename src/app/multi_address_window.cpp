/*
 * A modal dialog for typing or pasting many item addresses, one per line, above an instruction and
 * an example built from `taobaoItemHost`. The constructor fills the box with the earlier
 * addresses, and a counter label is redrawn from Text() on every edit. "确定保存" emits the cleaned
 * text and then accepts. Text() turns the box's "\n" line breaks back into "\r\n", so the rest of
 * the program gets the separators it passed in.
 */
#include "app/multi_address_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "listing/entry_mode.h"
#include "web/text.h"

namespace tallowin {
MultiAddressWindow::MultiAddressWindow(const std::string& pastedAddresses, const std::string& taobaoItemHost,
                                       QWidget* parent)
    : QDialog(parent),
      edit_(new QPlainTextEdit(this)),
      counter_(new QLabel(this)),
      save_(new QPushButton(QStringLiteral("确定保存"), this)),
      cancel_(new QPushButton(QStringLiteral("取消退出"), this)) {
    setObjectName(QStringLiteral("multiAddressWindow"));
    setWindowTitle(Q(kMultiAddressCaption));
    setModal(true);
    resize(522, 403);
    auto* layout = new QVBoxLayout(this);
    auto* instruction =
        new QLabel(Q(kMultiAddressInstruction) + QLatin1Char('\n') + Q(MultiAddressExample(taobaoItemHost)), this);
    instruction->setObjectName(QStringLiteral("instructionLabel"));
    instruction->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(instruction);
    edit_->setMinimumSize(512, 271);
    // Without wrapping, each line the user sees is one line of text, so the counter matches what
    // is on screen.
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(edit_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(counter_);
    bottom->addStretch(1);
    bottom->addWidget(save_);
    bottom->addWidget(cancel_);
    layout->addLayout(bottom);

    // The count is taken from Text(), the "\r\n" form, the same form that is saved.
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] { counter_->setText(Q(LineCounterText(Text()))); });
    connect(save_, &QPushButton::clicked, this, [this] {
        // The signal goes out before accept(), so a receiver has the addresses before the dialog's
        // exec() returns.
        emit addressesSaved(CleanPastedAddresses(Text()));
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // The box keeps lines split by "\n", so the "\r\n" of `pastedAddresses` is turned into "\n"
    // here and back in Text(). An unedited round trip keeps its separators.
    const QString earlier = Q(Trim(pastedAddresses)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit_->setPlainText(earlier);
    // The label shows the starting text's count before any edit.
    counter_->setText(Q(LineCounterText(Text())));
}

std::string MultiAddressWindow::Text() const {
    // For example, the box text "a\nb" becomes "a\r\nb".
    return edit_->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

}  // namespace tallowin
