/*
 * A table model keeps the rows together with a parallel vector of last-copy times. Every append,
 * removal, reset and SetCopiedAt keeps the two vectors the same length. The view shows that model
 * as a flat, non-editable list selected by whole rows. It asks the library for the copy times of
 * rows as they arrive or on refresh, hands the times to the model, and emits rowCountChanged after
 * each change to the row count. Selection helpers return sorted, distinct positions.
 */
#include "app/item_list_view.h"

#include <QHeaderView>
#include <algorithm>

#include "library/copied_library.h"
#include "run/library_run.h"

namespace tallowin {
namespace {

// The heading and starting pixel width of each column, in display order.
struct Column {
    const char* heading;
    int width;
};
constexpr Column kColumns[] = {{"名称", 500}, {"价格", 100}, {"宝贝地址", 50}, {"ID", 100}, {"已采集", 80}};
// kColumnCount must match the length of kColumns. kCopiedColumn is the last column, which data
// answers from copiedAt_ instead of Cell.
constexpr int kColumnCount = 5;
constexpr int kCopiedColumn = 4;
// Above this many selected ranges, SelectRow joins neighbouring rows into one range.
constexpr int kRangesBeforeJoining = 32;

// Columns 0 to 2 map to their fields, and every other column reads the id. Column 4 never reaches
// here because data handles it first.
const std::string& Cell(const ItemRow& row, int column) {
    switch (column) {
        case 0:
            return row.title;
        case 1:
            return row.price;
        case 2:
            return row.address;
        default:
            return row.id;
    }
}

}  // namespace

int ItemListModel::rowCount(const QModelIndex& parent) const {
    // The model is flat: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    // Every role except display and tooltip gets an empty QVariant, so the view's defaults apply.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (index.column() == kCopiedColumn) {
        const long long copiedAt = copiedAt_[static_cast<std::size_t>(index.row())];
        // A time of 0 means never copied, which leaves the cell and its tooltip empty.
        if (copiedAt == 0)
            return {};
        const QString date = QString::fromStdString(CopyDateText(copiedAt));
        return role == Qt::ToolTipRole ? QStringLiteral("上次采集：") + date : date;
    }
    return QString::fromStdString(Cell(rows_[static_cast<std::size_t>(index.row())], index.column()));
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return {};
    return QString::fromUtf8(kColumns[section].heading);
}

void ItemListModel::Append(const std::vector<ItemRow>& rows, const std::vector<long long>& copiedAt) {
    if (rows.empty())
        return;
    const int first = static_cast<int>(rows_.size());
    // With 3 rows already present, appending 2 announces rows 3 to 4.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), rows.begin(), rows.end());
    // The times are used only when there is exactly one per new row. Otherwise the new rows are
    // padded with 0, which keeps copiedAt_ as long as rows_.
    if (copiedAt.size() == rows.size())
        copiedAt_.insert(copiedAt_.end(), copiedAt.begin(), copiedAt.end());
    else
        copiedAt_.resize(rows_.size(), 0);
    endInsertRows();
}

void ItemListModel::SetCopiedAt(std::vector<long long> copiedAt) {
    // A short vector is padded with 0 and a long one is cut to the row count. The empty vector
    // that CopiedAtOf returns without a library clears every mark.
    copiedAt.resize(rows_.size(), 0);
    copiedAt_ = std::move(copiedAt);
    // One dataChanged signal covers the whole column. It is skipped on an empty list, where the
    // last index would be -1.
    if (!rows_.empty())
        emit dataChanged(index(0, kCopiedColumn), index(static_cast<int>(rows_.size()) - 1, kCopiedColumn));
}

void ItemListModel::Remove(const std::vector<int>& positions) {
    // From the highest position down, a run of neighbouring rows at a time, so the positions still to go do not
    // shift under the deletion.
    const int count = static_cast<int>(rows_.size());
    // Example: positions {1,2,3,7} first remove row 7 alone, then rows 1 to 3. Runs are found only
    // between adjacent entries of the vector.
    auto it = positions.rbegin();
    while (it != positions.rend()) {
        const int last = *it;
        int first = last;
        ++it;
        while (it != positions.rend() && *it == first - 1)
            first = *it++;
        // A run reaching outside the list is skipped whole.
        if (first < 0 || last >= count)
            continue;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        copiedAt_.erase(copiedAt_.begin() + first, copiedAt_.begin() + last + 1);
        endRemoveRows();
    }
}

void ItemListModel::Clear() {
    // A reset announces the clearing in one notification instead of a removal per row.
    beginResetModel();
    rows_.clear();
    copiedAt_.clear();
    endResetModel();
}

// Sets the tree view up as a flat table. The rows have no expanders and uniform heights. The owner
// supplies the menu through customContextMenuRequested. The last column does not stretch, so the
// fixed widths hold.
ItemListView::ItemListView(QWidget* parent) : QTreeView(parent), model_(new ItemListModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setStretchLastSection(false);
    for (int column = 0; column < kColumnCount; ++column)
        setColumnWidth(column, kColumns[column].width);
}

void ItemListView::AppendRow(const ItemRow& row) {
    // A single row takes the same path, which costs one library look-up per call.
    AppendRows({row});
}

void ItemListView::AppendRows(const std::vector<ItemRow>& rows) {
    if (rows.empty())
        return;
    model_->Append(rows, CopiedAtOf(rows));
    emit rowCountChanged(RowCount());
}

std::vector<long long> ItemListView::CopiedAtOf(const std::vector<ItemRow>& rows) const {
    // Without a library the result is empty, which Append and SetCopiedAt both read as all zeros.
    if (!library_)
        return {};
    std::vector<std::string> numbers;
    numbers.reserve(rows.size());
    for (const ItemRow& row : rows)
        numbers.push_back(row.id);
    // One look-up for the rows together: a list of a thousand rows is marked in a few milliseconds.
    const auto copied = library_->LastCopied(numbers);
    std::vector<long long> copiedAt(rows.size(), 0);
    // Rows whose id the library did not return stay 0. Rows with the same id get the same time.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const auto found = copied.find(rows[i].id); found != copied.end())
            copiedAt[i] = found->second;
    }
    return copiedAt;
}

void ItemListView::SetLibrary(std::shared_ptr<CopiedLibrary> library) {
    library_ = std::move(library);
    // Every row is marked anew; a null library clears all marks.
    RefreshCopiedMarks();
}

void ItemListView::RefreshCopiedMarks() {
    model_->SetCopiedAt(CopiedAtOf(Rows()));
}

std::vector<int> ItemListView::CopiedRows() const {
    std::vector<int> positions;
    const std::vector<long long>& copiedAt = CopiedAt();
    // The scan runs in order, so the positions come out ascending, as DeleteRows needs.
    for (std::size_t i = 0; i < copiedAt.size(); ++i) {
        if (copiedAt[i] != 0)
            positions.push_back(static_cast<int>(i));
    }
    return positions;
}

void ItemListView::SelectRow(int index) {
    if (index < 0 || index >= RowCount())
        return;
    QItemSelectionModel* selection = selectionModel();
    // Select adds to the existing selection, and the Rows flag widens the index to its whole row.
    selection->select(model_->index(index, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Every selection change costs time in proportion to the ranges held, and a run selects its rows one at a
    // time: neighbouring rows are joined into one range now and then, so a long list stays quick to the end.
    if (selection->selection().size() <= kRangesBeforeJoining)
        return;
    // Example: rows 3, 4, 5 and 9 held as four ranges become two ranges, 3 to 5 and 9, each
    // spanning every column.
    const std::vector<int> rows = SelectedRows();
    QItemSelection joined;
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        joined.select(model_->index(rows[first], 0), model_->index(rows[last], model_->columnCount() - 1));
        first = last + 1;
    }
    // ClearAndSelect swaps in the joined ranges, which cover the same rows.
    selection->select(joined, QItemSelectionModel::ClearAndSelect);
}

std::vector<int> ItemListView::SelectedRows() const {
    std::vector<int> positions;
    // selectedRows reports only rows with every column selected. The sort and the dedupe give the
    // ascending, distinct order that Remove needs.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        positions.push_back(index.row());
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

int ItemListView::CurrentRow() const {
    const QModelIndex current = currentIndex();
    // The current index counts only when its row is selected. Otherwise a focused but unselected
    // row would be acted on.
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), {}))
        return current.row();
    const std::vector<int> selected = SelectedRows();
    return selected.empty() ? -1 : selected.front();
}

void ItemListView::DeleteSelectedRows() {
    const std::vector<int> positions = SelectedRows();
    if (positions.empty())
        return;
    model_->Remove(positions);
    emit rowCountChanged(RowCount());
}

void ItemListView::DeleteRows(const std::vector<int>& positions) {
    std::vector<int> inside;
    for (const int position : positions) {
        // Out-of-range positions are dropped, and so is any position not above the last one kept.
        // For example, {5,2,5,7} keeps {5,7}.
        if (position >= 0 && position < RowCount() && (inside.empty() || inside.back() < position))
            inside.push_back(position);
    }
    if (inside.empty())
        return;
    model_->Remove(inside);
    emit rowCountChanged(RowCount());
}

int ItemListView::DeleteRowsWithoutId() {
    std::vector<int> positions;
    // The scan runs in ascending order, which meets Remove's precondition.
    for (int position = 0; position < RowCount(); ++position) {
        if (Rows()[static_cast<std::size_t>(position)].id.empty())
            positions.push_back(position);
    }
    if (positions.empty())
        return 0;
    model_->Remove(positions);
    emit rowCountChanged(RowCount());
    return static_cast<int>(positions.size());
}

void ItemListView::Clear() {
    model_->Clear();
    emit rowCountChanged(0);
}

void ItemListView::ReplaceRows(const std::vector<ItemRow>& rows) {
    // A reset followed by an insert. An empty vector leaves the list empty, and rowCountChanged is
    // still emitted.
    model_->Clear();
    model_->Append(rows, CopiedAtOf(rows));
    emit rowCountChanged(RowCount());
}

}  // namespace tallowin
