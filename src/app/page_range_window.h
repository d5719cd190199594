#pragma once
// "待列出宝贝数量太多！": the page range of a shop with more listing pages than one crawl should read. It leaves
// only through a valid "确定"; its close button and Esc do nothing.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tallowin {

class PageRangeWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageRangeWindow)

public:
    explicit PageRangeWindow(int lastPage, QWidget* parent = nullptr);

    QLineEdit* firstPageBox() const { return first_; }
    QLineEdit* lastPageBox() const { return last_; }
    QPushButton* okButton() const { return ok_; }
    QLabel* messageLabel() const { return message_; }
    int LastPage() const { return lastPage_; }
    // Closes the window without a range (the command was stopped).
    void Dismiss();

signals:
    void rangeChosen(int first, int last);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Confirm();

    int lastPage_;
    bool mayClose_ = false;
    QLineEdit* first_;
    QLineEdit* last_;
    QPushButton* ok_;
    QLabel* message_;
};

}  // namespace tallowin
