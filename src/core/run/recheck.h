#pragma once
// The re-check of copied items: each item is fetched again with only the stages that price, stock and SKUs need
// and compared with what its package holds. It is a CollectionRun whose setup carries a Recheck, so pacing, block
// pages, progress, stop and the journal are the copy run's: the workers hand each item's current values to the
// Recheck, and the records of the items that changed, with their current values, are the run's package (the
// update package). Unchanged and gone items give no record.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/item_outcome.h"
#include "library/change_kind.h"
#include "listing/item_row.h"
#include "package/item_record.h"
#include "package/sku_value.h"
#include "settings/seller_rules.h"

namespace tallowin {

class CopiedLibrary;
struct LibraryItem;
struct RecoveredRun;

struct ComparedValues {
    std::string price;
    std::string stock;
    std::vector<SkuValue> skus;
};

struct RecheckedItem {
    int row = -1;        // 0-based row of the re-check; -1 for a package row that was not read as an item
    int packageRow = 0;  // the package's row it came from, numbered as a spreadsheet shows it; 0 for library items
    std::string itemNumber;
    std::string title;                     // the package's title
    std::vector<ChangeKind> kinds;         // one or more; Unchanged alone when nothing changed
    ComparedValues before;                 // as the package holds them
    std::optional<ComparedValues> after;   // as the marketplace has them now; none when no page came
    std::vector<std::string> skusAdded;    // keys
    std::vector<std::string> skusRemoved;  // keys
    std::string detail;                    // old → new texts, or why the item could not be checked
    std::string skuNames;                  // the package's alias entries ("pid:vid:name;"), which name SKUs
    double seconds = 0;
    int requests = 0;

    bool Has(ChangeKind kind) const;
    // A row of the package that was not taken as an item (its columns, or its item number, are not to be trusted):
    // Failed, never fetched, its detail naming the row.
    bool Unread() const { return row < 0 && packageRow > 0; }
    // Price, stock or SKUs changed: the item goes into the update package.
    bool Changed() const;
};

// How the current values compare with the old ones: the kinds (Unchanged when none) and the detail text. Prices
// compare as amounts ("39" equals "39.00"); SKUs by their keys, a SKU's price and stock with the item's.
void CompareValues(const ComparedValues& before, const ComparedValues& after, RecheckedItem& check);

class Recheck {
public:
    // The records of a package file, as the program wrote it or as a spreadsheet program saved it again. A row
    // whose columns or item number are not to be trusted is not checked: it ends Failed, its row named (UnreadRows).
    // Null with a one-line reason when the file cannot be read as a package or holds no row that can be checked.
    static std::shared_ptr<Recheck> FromPackage(const std::string& csvPath, std::string* error);
    // Items of the library. An item whose package still holds it is checked against that record, as in a package's
    // re-check; one whose package is gone against the library's price and stock alone (its SKUs are kept by name,
    // which a page does not give), and it gives no update record. The layout is the first package's (5 without).
    static std::shared_ptr<Recheck> FromLibrary(const std::vector<LibraryItem>& items);
    // A killed re-check continued from its journal: the package its header names read again, each journalled
    // update record taken as its row's check. Null with a one-line reason when the journal is no re-check of a
    // package, or the package is gone or no longer holds the journal's items in the journal's order.
    static std::shared_ptr<Recheck> FromJournal(const RecoveredRun& run, std::string* error);

    std::vector<ItemRow> Rows() const;
    // The package's rows that are not checked, each a Failed check whose detail names its row, in file order.
    const std::vector<RecheckedItem>& UnreadRows() const { return unread_; }
    int PackageLayout() const { return layout_; }
    // The package the items came from ("" for library items).
    const std::string& SourcePath() const { return sourcePath_; }

    // On a worker: the item's current values compared with its old ones, the result kept. The seller's rules go
    // on the current prices first, as a copy run puts them on the values it writes. When price, stock or SKUs
    // changed and the item came from a package: its record with the current values, its picture files copied
    // into `pictureFolder` when that is not the source's own. A value not read — what the item's answers left it
    // without (`unread`), or a price, stock or SKU the package holds that came back empty — is not known: the
    // check fails (Failed, `failure` saying what) and gives no record.
    std::optional<std::string> Check(int row, ItemData current, const std::vector<std::string>& unread,
                                     const SellerRules& rules, std::string_view tmallItemHost,
                                     const std::string& pictureFolder, std::string* failure = nullptr);

    // Writes the update package at `csvPath`: the records Check gave, in row order, in the source's layout, their
    // picture files copied beside it; checked as a run's package is. False with a one-line reason.
    bool WriteUpdatePackage(const std::string& csvPath, std::string* error) const;
    int UpdateRecordCount() const;

    // After the run: one check per row, in row order, the unread rows among them in their package order; the rows
    // the workers handed no values for end as their outcome says (gone, blocked, failed or not checked).
    std::vector<RecheckedItem> Results(const std::vector<ItemOutcome>& outcomes) const;

private:
    Recheck() = default;
    // The check of the row's item against `current` (the seller's rules already on its prices).
    RecheckedItem CheckOf(std::size_t index, const ItemData& current, const std::vector<std::string>& unread) const;

    // One item of the re-check: what it is checked against, set when the re-check is made, and what the workers
    // found, under lock_.
    struct Row {
        ItemRow item = {};
        ItemData old = {};
        bool wholeRecord = false;                  // the old values are a whole record (from a package)
        std::string pictureFolder = {};            // of the package the record came from
        int packageRow = 0;                        // 0 for library items
        std::optional<RecheckedItem> result = {};  // under lock_
        std::string updateRecord = {};             // under lock_: of a changed item
    };

    std::vector<Row> rows_;  // in the package's or the library's order
    std::vector<RecheckedItem> unread_;
    int layout_ = 5;
    std::string sourcePath_;
    mutable std::mutex lock_;
};

// Counts per kind of a re-check's results (an item with two kinds counts under both).
struct ChangeCounts {
    int counts[std::size(kChangeKinds)] = {};
    int Of(ChangeKind kind) const { return counts[static_cast<int>(kind)]; }
};
ChangeCounts CountChanges(const std::vector<RecheckedItem>& checks);

// The report file: a header line, then one CSV line per item (UTF-8, as the copy run's report): item number,
// title, kinds joined by "+", old and new price, old and new stock, SKUs added, SKUs removed, detail.
std::string ChangeReportText(const std::vector<RecheckedItem>& checks);

// Keeps each check in the library, with the time of the check; the items a stopped re-check did not reach are left
// out.
void RecordRechecks(CopiedLibrary& library, const std::vector<RecheckedItem>& checks, long long checkedAt);

// Why a killed re-check's journal is not continued (`reason`), and what is left: its changes found so far. A copy
// run's continuation would copy the items not checked whole.
std::string RecheckNotContinuedMessage(const RecoveredRun& run, const std::string& reason);

// One log line body (no time stamp) with the counts: "检查完成：共 N 个宝贝，价格变化 a，...", and the package's rows
// that were not checked.
std::string ChangeSummary(const std::vector<RecheckedItem>& checks);
// "第 4、9 行" for the unread rows among `checks` (the first ten, then "等 N 行"); "" when there are none.
std::string UnreadRowsText(const std::vector<RecheckedItem>& checks);

}  // namespace tallowin
