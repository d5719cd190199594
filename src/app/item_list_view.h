#pragma once
// The item list: the run's work queue. Four text columns per row, and a fifth that marks the rows whose item the
// library of copied items holds, with the date of the last copy; rows are only ever appended at the end.

#include <QAbstractTableModel>
#include <QTreeView>
#include <memory>
#include <vector>

#include "listing/item_row.h"

namespace tallowin {

class CopiedLibrary;

class ItemListModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemListModel)

public:
    explicit ItemListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // `copiedAt` holds the last copy's time of each row (0: never copied); empty: none was.
    void Append(const std::vector<ItemRow>& rows, const std::vector<long long>& copiedAt = {});
    // `positions` ascending and distinct.
    void Remove(const std::vector<int>& positions);
    void Clear();
    const std::vector<ItemRow>& Rows() const { return rows_; }
    const std::vector<long long>& CopiedAt() const { return copiedAt_; }
    void SetCopiedAt(std::vector<long long> copiedAt);

private:
    std::vector<ItemRow> rows_;
    std::vector<long long> copiedAt_;  // one per row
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

    // The library whose copies the list marks (null: none); the rows are marked anew.
    void SetLibrary(std::shared_ptr<CopiedLibrary> library);
    // Reads the marks of every row again, after a run recorded its items.
    void RefreshCopiedMarks();
    // The last copy's time of each row; 0 for rows never copied.
    const std::vector<long long>& CopiedAt() const { return model_->CopiedAt(); }
    // Positions of the rows whose item was copied before, ascending.
    std::vector<int> CopiedRows() const;

signals:
    void rowCountChanged(int count);

private:
    std::vector<long long> CopiedAtOf(const std::vector<ItemRow>& rows) const;

    ItemListModel* model_;
    std::shared_ptr<CopiedLibrary> library_;
};

}  // namespace tallowin
