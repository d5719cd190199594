#pragma once
// The items of a run that did not reach the package or reached it incomplete, each with why: opened from the completion
// window's failed count. The rows themselves stay in the item list, so the user can run them again.

#include <QDialog>
#include <vector>

#include "collector/item_outcome.h"

class QTableWidget;

namespace tallowin {

class FailedItemsWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FailedItemsWindow)

public:
    // Lists the outcomes that are not in the package, and those written incomplete, in row order; the title says
    // which of them it holds, with their counts.
    explicit FailedItemsWindow(const std::vector<ItemOutcome>& outcomes, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_;
};

}  // namespace tallowin
