#pragma once
// "退出程序？": the only way to end the program once the main window is up.

#include <QDialog>

class QPushButton;

namespace tallowin {

class ExitConfirmWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExitConfirmWindow)

public:
    explicit ExitConfirmWindow(QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QPushButton* confirm_;
    QPushButton* cancel_;
};

}  // namespace tallowin
