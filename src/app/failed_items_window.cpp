/*
 * Builds a read-only table with one row for each outcome that was not written or was written
 * incomplete, titled with a count for each kind. A button copies every listed item number to the
 * clipboard. Close rejects the dialog.
 */
#include "app/failed_items_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/qt_text.h"

namespace tallowin {
namespace {

// Cells can be selected but not edited, because ItemIsEditable is left out of the flags.
QTableWidgetItem* Cell(const QString& text) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return cell;
}

// Says what the list holds: failed items, items the run never finished, items written incomplete, with counts.
QString ListTitle(const std::vector<ItemOutcome>& outcomes) {
    // Each outcome counts once, and Incomplete is checked before Stopped. Only other outcomes that
    // were not written count as failed, so an outcome written with any other reason counts
    // nowhere.
    int failed = 0;
    int unfinished = 0;
    int incomplete = 0;
    for (const ItemOutcome& outcome : outcomes) {
        if (outcome.reason == ItemReason::Incomplete)
            ++incomplete;
        else if (outcome.reason == ItemReason::Stopped)
            ++unfinished;
        else if (!outcome.Written())
            ++failed;
    }
    // Only kinds with a non-zero count appear. Two failed and one incomplete give two parts joined
    // by "、". When nothing was counted, the title is empty.
    QStringList parts;
    if (failed != 0)
        parts << QStringLiteral("失败的宝贝（%1 个）").arg(failed);
    if (unfinished != 0)
        parts << QStringLiteral("没有采集完的宝贝（%1 个）").arg(unfinished);
    if (incomplete != 0)
        parts << QStringLiteral("信息不完整的宝贝（%1 个）").arg(incomplete);
    return parts.join(QStringLiteral("、"));
}

}  // namespace

FailedItemsWindow::FailedItemsWindow(const std::vector<ItemOutcome>& outcomes, QWidget* parent)
    : QDialog(parent), table_(new QTableWidget(this)) {
    setObjectName(QStringLiteral("failedItemsWindow"));
    setWindowTitle(ListTitle(outcomes));
    resize(640, 360);

    const QStringList headers = {QStringLiteral("行"),   QStringLiteral("宝贝ID"),   QStringLiteral("名称"),
                                 QStringLiteral("原因"), QStringLiteral("用时(秒)"), QStringLiteral("请求数")};
    table_->setObjectName(QStringLiteral("failedItemsTable"));
    // The column count comes from the header list, so the headers and the six setItem columns
    // below must stay in step.
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (const ItemOutcome& outcome : outcomes) {
        // Outcomes keep their order. Written outcomes are skipped unless their reason is
        // Incomplete.
        if (outcome.Written() && outcome.reason != ItemReason::Incomplete)
            continue;
        const int row = table_->rowCount();
        table_->insertRow(row);
        // outcome.row is 0-based, and the table shows it 1-based, so row 0 appears as 1.
        table_->setItem(row, 0, Cell(QString::number(outcome.row + 1)));
        table_->setItem(row, 1, Cell(Q(outcome.itemNumber)));
        table_->setItem(row, 2, Cell(Q(outcome.title)));
        // An incomplete item names what it lacks, a channel error its code and message.
        table_->setItem(row, 3,
                        Cell(outcome.detail.empty() ? Q(ReasonText(outcome.reason))
                                                    : Q(ReasonText(outcome.reason)) + QStringLiteral("（") +
                                                          Q(outcome.detail) + QStringLiteral("）")));
        // Seconds are shown with one decimal, so 3.14 shows as "3.1".
        table_->setItem(row, 4, Cell(QString::number(outcome.seconds, 'f', 1)));
        table_->setItem(row, 5, Cell(QString::number(outcome.requests)));
    }
    table_->resizeColumnsToContents();
    // The name column takes the spare width; the other columns keep their content-fitted widths.
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* copy = buttons->addButton(QStringLiteral("复制宝贝ID"), QDialogButtonBox::ActionRole);
    // The window's own words: Qt's standard captions would come in English.
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // One number per line: what a shop owner pastes into a new list or a message to the seller.
    connect(copy, &QPushButton::clicked, this, [this] {
        QStringList numbers;
        // Every table row is read, not only the selected ones, so the copy holds all listed item
        // numbers. An empty table puts an empty string on the clipboard.
        for (int row = 0; row < table_->rowCount(); ++row)
            numbers << table_->item(row, 1)->text();
        QApplication::clipboard()->setText(numbers.join(QLatin1Char('\n')));
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addWidget(buttons);
}

}  // namespace tallowin
