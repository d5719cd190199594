#pragma once
// The report a run leaves behind: its totals and three follow-up actions.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "collector/item_outcome.h"

class QLabel;
class QPushButton;

namespace tallowin {

class FailedItemsWindow;

struct Endpoints;
struct RunReport;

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
    QPushButton* whyFailedButton() const { return whyFailedButton_; }
    QPushButton* openFolderButton() const { return openFolderButton_; }
    QPushButton* uploadHelpButton() const { return uploadHelpButton_; }
    QLabel* headingLabel() const { return heading_; }
    // The fields missing on most items (the page layout may have changed); hidden when there are none.
    QLabel* layoutLabel() const { return layoutLabel_; }

    // The failed count's list: the items that are not in the package, with their reasons. Null when none failed.
    FailedItemsWindow* OpenFailedItems();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `what` names the target for the message when it cannot be opened.
    void Open(const std::string& target, const QString& what);

    std::vector<ItemOutcome> outcomes_;

    Opener opener_;
    Say say_;
    QLabel* heading_;
    QLabel* totalLabel_;
    QLabel* successLabel_;
    QLabel* failureLabel_;
    QPushButton* whyFailedButton_;
    QPushButton* openFolderButton_;
    QPushButton* uploadHelpButton_;
    QLabel* layoutLabel_;
};

}  // namespace tallowin
