#pragma once
// The item list: the run's work queue. Four text columns per row; rows are only ever appended at the end.

#include <QAbstractTableModel>
#include <QTreeView>
#include <vector>

#include "listing/item_row.h"

namespace tallowin {

class ItemListModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemListModel)

public:
    explicit ItemListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Append(const std::vector<ItemRow>& rows);
    // `positions` ascending and distinct.
    void Remove(const std::vector<int>& positions);
    void Clear();
    const std::vector<ItemRow>& Rows() const { return rows_; }

private:
    std::vector<ItemRow> rows_;
};

class ItemListView final : public QTreeView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemListView)

public:
    explicit ItemListView(QWidget* parent = nullptr);

    void AppendRow(const ItemRow& row);
    void AppendRows(const std::vector<ItemRow>& rows);
    const std::vector<ItemRow>& Rows() const { return model_->Rows(); }
    int RowCount() const { return static_cast<int>(model_->Rows().size()); }
    // Adds the row at `index` (0-based) to the selection; out-of-range indexes are ignored.
    void SelectRow(int index);
    // Positions of the selected rows, ascending.
    std::vector<int> SelectedRows() const;
    // The row the list's commands act on: the current row if it is selected, else the first selected row; -1 when
    // nothing is selected.
    int CurrentRow() const;
    void DeleteSelectedRows();
    // Deletes the rows at `positions` (0-based, ascending); positions outside the list are ignored.
    void DeleteRows(const std::vector<int>& positions);
    // Removes every row whose item number (column 3) is empty; returns how many.
    int DeleteRowsWithoutId();
    void Clear();
    void ReplaceRows(const std::vector<ItemRow>& rows);

signals:
    void rowCountChanged(int count);

private:
    ItemListModel* model_;
};

}  // namespace tallowin
