#pragma once
// "请按照提示输入": many item addresses at once, one per line.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tallowin {

class MultiAddressWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MultiAddressWindow)

public:
    // `pastedAddresses` ("\r\n" between lines) fills the box so earlier entries can be corrected.
    MultiAddressWindow(const std::string& pastedAddresses, const std::string& taobaoItemHost,
                       QWidget* parent = nullptr);

    QPlainTextEdit* editBox() const { return edit_; }
    QLabel* counterLabel() const { return counter_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The box's text with "\r\n" between lines.
    std::string Text() const;

signals:
    // "确定保存": the cleaned addresses, to become pastedAddresses.
    void addressesSaved(const std::string& addresses);

private:
    QPlainTextEdit* edit_;
    QLabel* counter_;
    QPushButton* save_;
    QPushButton* cancel_;
};

}  // namespace tallowin
