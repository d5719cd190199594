#pragma once
// The report a run leaves behind: its totals and three follow-up actions.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "collector/item_outcome.h"
#include "collector/picture_failures.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace tallowin {

class BackgroundWork;
class FailedItemsWindow;

struct Endpoints;
struct RunReport;
struct PictureRetryResult;

class CompletionWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompletionWindow)

public:
    // Opens a folder or web address; false with a one-line reason when it could not be opened.
    using Opener = std::function<bool(const std::string& target, std::string* error)>;

    // `say` shows a message box (the window's dialogs, so tests answer it).
    using Say = std::function<void(const QString& text)>;

    CompletionWindow(const RunReport& report, const Endpoints& endpoints, Opener opener, Say say,
                     QWidget* parent = nullptr);

    QLabel* totalLabel() const { return totalLabel_; }
    QLabel* successLabel() const { return successLabel_; }
    QLabel* failureLabel() const { return failureLabel_; }
    // The items written without some of their fields, apart from the whole ones; hidden when there are none.
    QLabel* incompleteLabel() const { return incompleteLabel_; }
    QPushButton* whyFailedButton() const { return whyFailedButton_; }
    QPushButton* openFolderButton() const { return openFolderButton_; }
    QPushButton* uploadHelpButton() const { return uploadHelpButton_; }
    QLabel* headingLabel() const { return heading_; }
    // The fields missing on most items (the page layout may have changed); hidden when there are none.
    QLabel* layoutLabel() const { return layoutLabel_; }
    // How many titles and other values hold characters GBK cannot hold, written as "?"; hidden when none.
    QLabel* gbkLabel() const { return gbkLabel_; }

    // The failed count's list: the items that are not in the package, and those written incomplete, with their
    // reasons. Null when there are none.
    FailedItemsWindow* OpenFailedItems();

    // The pictures that did not come (item, kind, address, reason) and "重新下载失败的图片"; hidden when none failed.
    QLabel* picturesLabel() const { return picturesLabel_; }
    QTableWidget* picturesTable() const { return picturesTable_; }
    QPushButton* retryPicturesButton() const { return retryPicturesButton_; }
    // After a retry: what still failed takes the list's place; the button goes when nothing is left to fetch.
    void ShowPictureRetry(const PictureRetryResult& result);

signals:
    // "重新下载失败的图片" was clicked; the button stays disabled until ShowPictureRetry.
    void retryPicturesClicked(const QString& csvPath);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `what` names the target for the message when it cannot be opened.
    void Open(const std::string& target, const QString& what);
    void ShowFailedPictures(const std::vector<FailedPicture>& pictures);

    std::vector<ItemOutcome> outcomes_;

    Opener opener_;
    Say say_;
    BackgroundWork* opening_;
    QLabel* heading_;
    QLabel* totalLabel_;
    QLabel* successLabel_;
    QLabel* failureLabel_;
    QLabel* incompleteLabel_;
    QLabel* picturesLabel_;
    QTableWidget* picturesTable_;
    QPushButton* retryPicturesButton_;
    QPushButton* whyFailedButton_;
    QPushButton* openFolderButton_;
    QPushButton* uploadHelpButton_;
    QLabel* layoutLabel_;
    QLabel* gbkLabel_;
};

}  // namespace tallowin
