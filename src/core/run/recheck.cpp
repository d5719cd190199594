/*
 * Re-checks copied items against the values their package or library holds and turns the changed
 * ones into an update package. A Recheck is built once (FromPackage, FromLibrary or FromJournal)
 * with one Row per distinct item, plus the package rows that could not be read as items. Workers
 * then call Check per row, which stores the result and, for a changed package item, the rebuilt
 * record under lock_. Afterwards WriteUpdatePackage writes those records in row order, and Results
 * merges the stored checks with the run's outcomes and the unread rows. The free functions then
 * turn that list into counts, a CSV report, library entries and log text.
 */
#include "run/recheck.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "library/copied_library.h"
#include "package/package_check.h"
#include "package/package_file.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "package/seller_rewrite.h"
#include "platform.h"
#include "run/run_journal.h"
#include "run/run_paths.h"
#include "web/csv_cell.h"

namespace tallowin {
namespace {

// Amounts compare by value: the page may write "39" where the package has "39.00".
bool SameAmount(const std::string& a, const std::string& b) {
    // Identical text needs no parsing; otherwise both sides go through ParseScaledDecimal, and
    // text either side cannot parse never equals anything but itself.
    if (a == b)
        return true;
    const std::optional<std::int64_t> left = ParseScaledDecimal(a, 2, 12, false);
    const std::optional<std::int64_t> right = ParseScaledDecimal(b, 2, 12, false);
    return left && right && *left == *right;
}

// A SKU key as the comparison matches it: without the pairs of custom values (a negative value id), which the
// channels write differently (a Tmall page's "-1:-9277", which its SKU field leaves out; the open platform's
// "1627207:-9277"), so that an item read through another channel than at its copy keeps its SKUs.
std::string ComparableKey(std::string_view key) {
    // Splits on ';' and drops each pair whose value starts with '-': "1627207:-9277;20509:28314"
    // keeps "20509:28314", and "-1:-9277" alone gives "". Empty pairs from ";;" or a trailing ';'
    // are dropped, and an empty key gives "".
    std::string kept;
    std::size_t at = 0;
    // The loop runs while at <= size, so the last pair (which has no ';' after it) is still read;
    // at then passes the end and the loop stops.
    while (at <= key.size()) {
        const std::size_t end = std::min(key.find(';', at), key.size());
        const std::string_view pair = key.substr(at, end - at);
        const std::size_t colon = pair.find(':');
        const bool custom = colon != std::string_view::npos && colon + 1 < pair.size() && pair[colon + 1] == '-';
        if (!pair.empty() && !custom)
            kept += (kept.empty() ? "" : ";") + std::string(pair);
        at = end + 1;
    }
    return kept;
}

std::string Shown(const std::string& value) {
    // An empty value gets a placeholder so the detail text never shows an arrow with nothing on
    // one side.
    return value.empty() ? "（无）" : value;
}

// A kind is listed once: an item price change and SKU price changes both give a single
// PriceChanged, each with its own detail.
void AddKind(RecheckedItem& check, ChangeKind kind) {
    if (!check.Has(kind))
        check.kinds.push_back(kind);
}

void AddDetail(RecheckedItem& check, const std::string& text) {
    // Detail parts are joined with a full-width semicolon and no leading separator.
    check.detail += (check.detail.empty() ? "" : "；") + text;
}

// The .tbi files a record's picture field names; a name is a file of the folder, never a path out of it.
std::vector<std::string> PictureNames(std::string_view field) {
    std::vector<std::string> names;
    // Names holding '/', '\\' or ':', and "." or "..", are left out, so the copy below cannot
    // reach outside the folder.
    for (const std::string_view name : PictureEntryNames(field)) {
        if (name.find_first_of("/\\:") == std::string_view::npos && name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

// The update package names the original's pictures: their files are copied beside it, so it stands alone without a
// picture being fetched again. A file already there is kept.
void CopyPictures(const std::string& picture, const std::string& from, const std::string& to) {
    // No source folder (a library item whose package is gone) or no target means there is nothing
    // to copy.
    if (from.empty() || to.empty())
        return;
    std::error_code ignored;
    // When source and target are the same folder nothing is copied. If either path is missing,
    // equivalent reports false with an error that is ignored, and copying goes ahead.
    if (std::filesystem::equivalent(FilePath(from), FilePath(to), ignored))
        return;
    // Every filesystem error is ignored: a picture file that is missing at the source is simply
    // not copied, and the record is still written.
    std::filesystem::create_directories(FilePath(to), ignored);
    for (const std::string& name : PictureNames(picture)) {
        // skip_existing leaves a file that is already in the target untouched, so a second copy of
        // the same picture costs nothing.
        std::filesystem::copy_file(FilePath(from + "/" + name + ".tbi"), FilePath(to + "/" + name + ".tbi"),
                                   std::filesystem::copy_options::skip_existing, ignored);
    }
}

// Only the marketplace's word makes an item gone: no page, an error or a page without its title is a check that
// failed, and the item is checked again next time.
ChangeKind KindOfOutcome(ItemReason reason) {
    switch (reason) {
        case ItemReason::Gone:
            return ChangeKind::Gone;
        case ItemReason::Blocked:
            return ChangeKind::Blocked;
        case ItemReason::NoPage:
        case ItemReason::NoTitle:
        case ItemReason::TimedOut:
        case ItemReason::ChannelError:
        case ItemReason::NotWritten:
        case ItemReason::Unread:
            return ChangeKind::Failed;
        default:
            // Any other reason, ItemReason::Stopped among them, means the item was never reached.
            return ChangeKind::NotChecked;
    }
}

std::string Joined(const std::vector<std::string>& parts) {
    // Joins the names of the values that were not read, using the ideographic comma.
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "、") + part;
    return text;
}

// The values the package holds that came back empty: not read, which is not the same as gone. `withSkus` when the
// old values have their SKUs.
std::vector<std::string> EmptiedValues(const ComparedValues& before, const ComparedValues& after, bool withSkus) {
    // Only a value that had content before and is empty now counts; a value empty on both sides is
    // not reported.
    std::vector<std::string> emptied;
    if (after.price.empty() && !before.price.empty())
        emptied.emplace_back("价格");
    if (after.stock.empty() && !before.stock.empty())
        emptied.emplace_back("库存");
    // Library items have no whole record, so their SKU values are not looked at.
    if (!withSkus)
        return emptied;
    // If the whole SKU list came back empty, that single entry says it all and the per-SKU checks
    // are skipped.
    if (after.skus.empty() && !before.skus.empty()) {
        emptied.emplace_back("SKU");
        return emptied;
    }
    std::unordered_map<std::string, const SkuValue*> old;
    // try_emplace keeps the first old SKU for each comparable key, matching how CompareValues
    // indexes the current side.
    for (const SkuValue& sku : before.skus)
        old.try_emplace(ComparableKey(sku.properties), &sku);
    bool price = false;
    bool stock = false;
    for (const SkuValue& now : after.skus) {
        const auto found = old.find(ComparableKey(now.properties));
        // SKUs that are new or were removed are left to CompareValues; only SKUs present on both
        // sides are checked here for emptied values.
        if (found == old.end())
            continue;
        price = price || (now.price.empty() && !found->second->price.empty());
        stock = stock || (now.stock.empty() && !found->second->stock.empty());
    }
    if (price)
        emptied.emplace_back("SKU价格");
    if (stock)
        emptied.emplace_back("SKU库存");
    return emptied;
}

std::string SkuList(const std::vector<std::string>& keys) {
    // SKU keys are joined with spaces for the detail text and the report.
    std::string text;
    for (const std::string& key : keys)
        text += (text.empty() ? "" : " ") + key;
    return text;
}

}  // namespace

bool RecheckedItem::Has(ChangeKind kind) const {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool RecheckedItem::Changed() const {
    // Unchanged, Failed, Gone and the other kinds never put an item into the update package.
    return Has(ChangeKind::PriceChanged) || Has(ChangeKind::StockChanged) || Has(ChangeKind::SkusChanged);
}

void CompareValues(const ComparedValues& before, const ComparedValues& after, RecheckedItem& check) {
    // The check is cleared first, so calling this again on the same RecheckedItem does not build
    // up kinds, details or SKU lists.
    check.kinds.clear();
    check.detail.clear();
    check.skusAdded.clear();
    check.skusRemoved.clear();
    if (!SameAmount(before.price, after.price)) {
        AddKind(check, ChangeKind::PriceChanged);
        AddDetail(check, "价格 " + Shown(before.price) + " → " + Shown(after.price));
    }
    // Stock is compared as exact text, unlike price, so "5" and "05" count as a change.
    if (before.stock != after.stock) {
        AddKind(check, ChangeKind::StockChanged);
        AddDetail(check, "库存 " + Shown(before.stock) + " → " + Shown(after.stock));
    }
    // By key through a table: an item of many thousand SKUs compares in one pass over each side.
    std::unordered_map<std::string, const SkuValue*> current;
    for (const SkuValue& now : after.skus)
        current.try_emplace(ComparableKey(now.properties), &now);
    std::unordered_set<std::string> kept;
    int skuPrices = 0;
    int skuStocks = 0;
    for (const SkuValue& old : before.skus) {
        std::string key = ComparableKey(old.properties);
        const auto now = current.find(key);
        // Every old key goes into kept, matched or not, so the pass over the current SKUs below
        // marks as added only the keys the old side lacks.
        kept.insert(std::move(key));
        // Example: old keys A,B and current keys B,C: A is removed, C is added, and only B's price
        // and stock are compared.
        if (now == current.end()) {
            check.skusRemoved.push_back(old.properties);
            continue;
        }
        skuPrices += SameAmount(old.price, now->second->price) ? 0 : 1;
        skuStocks += old.stock == now->second->stock ? 0 : 1;
    }
    for (const SkuValue& now : after.skus) {
        if (kept.count(ComparableKey(now.properties)) == 0)
            check.skusAdded.push_back(now.properties);
    }
    // SKU differences are counted across the item and reported as one count per kind, not SKU by
    // SKU.
    if (skuPrices > 0) {
        AddKind(check, ChangeKind::PriceChanged);
        AddDetail(check, std::to_string(skuPrices) + " 个SKU价格变化");
    }
    if (skuStocks > 0) {
        AddKind(check, ChangeKind::StockChanged);
        AddDetail(check, std::to_string(skuStocks) + " 个SKU库存变化");
    }
    if (!check.skusAdded.empty() || !check.skusRemoved.empty()) {
        AddKind(check, ChangeKind::SkusChanged);
        if (!check.skusAdded.empty())
            AddDetail(check, "新增SKU " + SkuList(check.skusAdded));
        if (!check.skusRemoved.empty())
            AddDetail(check, "删除SKU " + SkuList(check.skusRemoved));
    }
    // Unchanged is set only when no other kind was added, so it never appears next to a change.
    if (check.kinds.empty())
        check.kinds.push_back(ChangeKind::Unchanged);
}

std::shared_ptr<Recheck> Recheck::FromPackage(const std::string& csvPath, std::string* error) {
    PackageFile package;
    if (!ReadPackageFile(csvPath, package, error))
        return nullptr;
    // The constructor is private, so the shared_ptr is built with new rather than make_shared.
    std::shared_ptr<Recheck> recheck(new Recheck);
    recheck->layout_ = NormalLayout(package.layout);
    recheck->sourcePath_ = csvPath;
    const PackagePath path = ChosenPackagePath(csvPath);
    // Pictures of this package live in a folder named after the package inside its output folder;
    // Check and WriteUpdatePackage copy from there.
    const std::string pictureFolder = path.outputFolder + path.packageName;
    std::set<std::string> seen;
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < package.records.size(); ++i) {
        // A row whose item number is not to be trusted is never matched to an item: it is among the unread rows.
        if (package.ProblemOf(i) || !SplitRecord(package.records[i], fields))
            continue;
        ItemData data = RecordData(fields, recheck->layout_);
        // An item twice in a package is checked once.
        if (!seen.insert(data.num_id).second)
            continue;
        ItemRow row;
        row.id = data.num_id;
        row.title = data.title;
        // wholeRecord is true, and packageRow comes from recordRows, so Results can place the
        // unread rows between these rows in file order.
        recheck->rows_.push_back({std::move(row), std::move(data), true, pictureFolder, package.recordRows[i]});
    }
    // Each row problem becomes a Failed check with row -1 and a positive packageRow, which is what
    // RecheckedItem::Unread tests.
    for (const PackageRowProblem& problem : package.problems) {
        RecheckedItem check;
        check.packageRow = problem.row;
        check.itemNumber = problem.itemNumber;
        check.title = problem.title;
        check.kinds = {ChangeKind::Failed};
        check.detail = RowProblemText(problem) + "（没有检查）";
        recheck->unread_.push_back(std::move(check));
    }
    if (recheck->rows_.empty()) {
        if (error) {
            *error = "数据包中没有能检查的宝贝：" + csvPath;
            // At most three of the unread rows' reasons are added to the error, so it stays a
            // single line.
            for (std::size_t i = 0; i < recheck->unread_.size() && i < 3; ++i)
                *error += "；" + recheck->unread_[i].detail;
        }
        return nullptr;
    }
    return recheck;
}

std::shared_ptr<Recheck> Recheck::FromLibrary(const std::vector<LibraryItem>& items) {
    std::shared_ptr<Recheck> recheck(new Recheck);
    // Each package is read and split once, its records found by item number: a library's items share few packages.
    struct Source {
        // 5 is kept when the package cannot be read; the same default as layout_.
        int layout = 5;
        std::unordered_map<std::string, ItemData> records;  // the first record of each wanted item
    };
    std::map<std::string, std::optional<Source>> packages;
    std::unordered_map<std::string, std::unordered_set<std::string>> wanted;  // item numbers by package
    // Every item number wanted from each package is gathered first, so a single pass over a
    // package collects the records for all items that point to it.
    for (const LibraryItem& item : items)
        wanted[item.packagePath].insert(item.itemNumber);
    bool layoutKnown = false;
    std::set<std::string> seen;
    std::vector<std::string> fields;
    for (const LibraryItem& item : items) {
        // Items with no item number, and repeats of an item number already taken, are skipped;
        // only the first library entry of an item is checked.
        if (item.itemNumber.empty() || !seen.insert(item.itemNumber).second)
            continue;
        // The map entry is made on the first visit even when the read fails: it stays an empty
        // optional, so a package that cannot be read is not tried again.
        auto [package, added] = packages.try_emplace(item.packagePath);
        if (added && !item.packagePath.empty()) {
            PackageFile file;
            if (ReadPackageFile(item.packagePath, file)) {
                Source& source = package->second.emplace();
                source.layout = file.layout;
                const std::unordered_set<std::string>& numbers = wanted[item.packagePath];
                for (std::size_t i = 0; i < file.records.size(); ++i) {
                    if (file.ProblemOf(i) || !SplitRecord(file.records[i], fields))
                        continue;
                    ItemData data = RecordData(fields, file.layout);
                    if (numbers.count(data.num_id) != 0 && source.records.count(data.num_id) == 0)
                        source.records.emplace(data.num_id, std::move(data));
                }
            }
        }
        std::optional<ItemData> record;
        if (package->second) {
            const auto found = package->second->records.find(item.itemNumber);
            if (found != package->second->records.end())
                record = std::move(found->second);
        }
        ItemRow row;
        row.id = item.itemNumber;
        row.title = item.title;
        if (record) {
            // The layout is taken from the first item that has a record, and later packages with
            // another layout do not change it.
            if (!layoutKnown)
                recheck->layout_ = NormalLayout(package->second->layout);
            layoutKnown = true;
            const PackagePath path = ChosenPackagePath(item.packagePath);
            recheck->rows_.push_back({std::move(row), std::move(*record), true, path.outputFolder + path.packageName});
        } else {
            ItemData data;
            data.num_id = item.itemNumber;
            data.title = item.title;
            data.price = item.price;
            data.num = item.stock;
            // With no record the row keeps the library's title, price and stock only; wholeRecord
            // stays false and it has no picture folder or packageRow.
            recheck->rows_.push_back({std::move(row), std::move(data)});
        }
    }
    return recheck;
}

std::optional<std::string> Recheck::Check(int row, ItemData current, const std::vector<std::string>& unread,
                                          const SellerRules& rules, std::string_view tmallItemHost,
                                          const std::string& pictureFolder, std::string* failure) {
    // A row out of range gives nothing and records no result.
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return std::nullopt;
    const auto index = static_cast<std::size_t>(row);
    // The reference stays valid outside the lock, since rows_ is never resized after construction
    // and workers write only result and updateRecord.
    const Row& entry = rows_[index];
    // The seller's rules are applied before comparing, so a markup the copy run put on the written
    // prices is not seen as a price change.
    current.price = ApplyPriceRules(rules, current.price);
    current.skuProps = ApplySkuPriceRules(rules, current.skuProps);
    RecheckedItem check = CheckOf(index, current, unread);
    const bool changed = check.Changed();
    if (failure && check.Has(ChangeKind::Failed))
        *failure = check.detail;
    {
        std::lock_guard lock(lock_);
        rows_[index].result = std::move(check);
    }
    // Unchanged and failed items, and any library item, give no record; the result is stored
    // either way.
    if (!changed || !entry.wholeRecord)
        return std::nullopt;
    // The old record is the base and only price, stock and SKU properties take the current values;
    // title, pictures and every other field stay as they were.
    ItemData updated = entry.old;
    updated.price = current.price;
    updated.num = current.num;
    updated.skuProps = current.skuProps;
    // Pictures are copied when the record is made, so the update package's folder is complete even
    // if the run is stopped before it is written.
    CopyPictures(updated.picture, entry.pictureFolder, pictureFolder);
    std::string record = AssembleRecord(updated, layout_, tmallItemHost);
    std::lock_guard lock(lock_);
    rows_[index].updateRecord = record;
    return record;
}

RecheckedItem Recheck::CheckOf(std::size_t index, const ItemData& current,
                               const std::vector<std::string>& unread) const {
    const Row& entry = rows_[index];
    const ItemData& old = entry.old;
    RecheckedItem check;
    check.row = static_cast<int>(index);
    check.packageRow = entry.packageRow;
    check.itemNumber = entry.item.id;
    check.title = entry.item.title;
    check.before = {old.price, old.num, SkusOf(old.skuProps)};
    check.after = ComparedValues{current.price, current.num, SkusOf(current.skuProps)};
    // The alias and custom-value fields are joined so that RecordRechecks can name the SKUs later.
    check.skuNames = old.propAlias + ";" + old.input_custom_cpv;
    // A value that was not read is not known: no change is claimed from it, and the item is checked again next time.
    std::vector<std::string> missing = unread;
    for (std::string& value : EmptiedValues(check.before, *check.after, entry.wholeRecord))
        missing.push_back(std::move(value));
    if (!missing.empty()) {
        check.kinds = {ChangeKind::Failed};
        check.after.reset();
        check.detail = "没有读到：" + Joined(missing);
        return check;
    }
    if (entry.wholeRecord) {
        CompareValues(check.before, *check.after, check);
    } else {
        ComparedValues now = *check.after;
        // For a library item the current SKUs are cleared before comparing, so only price and
        // stock can show a change.
        now.skus.clear();
        CompareValues(check.before, now, check);
        AddDetail(check, "数据包已不在，SKU没有比较");
    }
    return check;
}

std::shared_ptr<Recheck> Recheck::FromJournal(const RecoveredRun& run, std::string* error) {
    const auto fail = [error](const std::string& reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (run.origin.kind != JournalKind::Recheck || run.origin.recheckSource.empty())
        return fail("恢复文件不是检查一个数据包时留下的");
    std::string problem;
    std::shared_ptr<Recheck> recheck = FromPackage(run.origin.recheckSource, &problem);
    if (!recheck)
        return fail("原来的数据包不能再读：" + problem);
    const auto sameItem = [](const Row& a, const ItemRow& b) { return a.item.id == b.id; };
    // The four-iterator std::equal also compares lengths, so a package that gained or lost items,
    // or reordered them, is refused.
    if (!std::equal(recheck->rows_.begin(), recheck->rows_.end(), run.rows.begin(), run.rows.end(), sameItem))
        return fail("原来的数据包 " + run.origin.recheckSource + " 已经改变，其中的宝贝与恢复文件中的不一致");
    for (const JournalEntry& entry : run.entries) {
        const auto index = static_cast<std::size_t>(entry.row);
        const std::vector<std::string> fields = RecordFields(entry.record);
        // The row is checked before the negative-to-unsigned cast is used, and a record whose
        // field count does not fit the layout is refused. The message numbers the row from 1.
        if (entry.row < 0 || index >= recheck->rows_.size() ||
            static_cast<int>(fields.size()) != ColumnCount(recheck->layout_))
            return fail("恢复文件中第 " + std::to_string(entry.row + 1) + " 个宝贝的记录不能读");
        // The journalled record already has the current values, so comparing it again with the old
        // record gives the same check; unread is empty because only changed items were journalled.
        recheck->rows_[index].result = recheck->CheckOf(index, RecordData(fields, recheck->layout_), {});
        recheck->rows_[index].updateRecord = entry.record;
    }
    return recheck;
}

std::vector<ItemRow> Recheck::Rows() const {
    std::vector<ItemRow> rows;
    rows.reserve(rows_.size());
    // Only the item part is copied; it is set at construction and never written by the workers, so
    // no lock is needed.
    for (const Row& row : rows_)
        rows.push_back(row.item);
    return rows;
}

int Recheck::UpdateRecordCount() const {
    std::lock_guard lock(lock_);
    // Rows with a non-empty updateRecord are the changed package items that Check has handled so
    // far.
    return static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return !row.updateRecord.empty(); }));
}

bool Recheck::WriteUpdatePackage(const std::string& csvPath, std::string* error) const {
    const PackagePath path = ChosenPackagePath(csvPath);
    // Without a package name there is no picture folder and no package to name, so nothing is
    // written.
    if (path.packageName.empty()) {
        if (error)
            *error = "请检查文件名是否正确！" + csvPath;
        return false;
    }
    const std::string pictureFolder = path.outputFolder + path.packageName;
    std::string body;
    {
        std::lock_guard lock(lock_);
        // The lock is held while the body is built, so records added by workers that are still
        // running are either fully in or left out.
        for (const Row& row : rows_) {
            if (row.updateRecord.empty())
                continue;
            CopyPictures(row.old.picture, row.pictureFolder, pictureFolder);
            AppendRecordToBody(body, row.updateRecord);
        }
    }
    const PackageCheck check = CheckPackageBody(body, layout_, pictureFolder);
    // Only wrong column counts and unbalanced quotes stop the write; other findings of the check
    // do not.
    if (check.wrongColumnCount > 0 || check.unbalancedQuotes > 0) {
        if (error)
            *error = PackageCheckSummary(check);
        return false;
    }
    // An empty body still gets written: a run where nothing changed produces an update package
    // that holds no records.
    FileSink sink(path.csvPath);
    return sink.Write(PackageBytes(body, layout_), error);
}

std::vector<RecheckedItem> Recheck::Results(const std::vector<ItemOutcome>& outcomes) const {
    std::vector<RecheckedItem> results;
    results.reserve(rows_.size() + unread_.size());
    std::lock_guard lock(lock_);
    auto unread = unread_.begin();
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const Row& entry = rows_[row];
        // Unread rows are sorted by package row, so each one is emitted just before the first
        // checked row that follows it in the file. Library rows have packageRow 0, so any unread
        // rows end up after them.
        for (; unread != unread_.end() && unread->packageRow < entry.packageRow; ++unread)
            results.push_back(*unread);
        // An outcome is used only when it sits at the row's own index and says that row; otherwise
        // the row counts as stopped (NotChecked).
        const ItemOutcome* outcome =
            row < outcomes.size() && outcomes[row].row == static_cast<int>(row) ? &outcomes[row] : nullptr;
        RecheckedItem check;
        if (entry.result) {
            check = *entry.result;
        } else {
            check.row = static_cast<int>(row);
            check.packageRow = entry.packageRow;
            check.itemNumber = entry.item.id;
            check.title = entry.item.title;
            check.before = {entry.old.price, entry.old.num, SkusOf(entry.old.skuProps)};
            const ItemReason reason = outcome ? outcome->reason : ItemReason::Stopped;
            check.kinds = {KindOfOutcome(reason)};
            check.detail = std::string(ReasonText(reason));
            if (outcome && !outcome->detail.empty())
                check.detail += "：" + outcome->detail;
        }
        // Time and request counts come from the outcome even when a worker stored a result.
        if (outcome) {
            check.seconds = outcome->seconds;
            check.requests = outcome->requests;
        }
        results.push_back(std::move(check));
    }
    // Unread rows that come after the last checked row go at the end.
    results.insert(results.end(), unread, unread_.end());
    return results;
}

ChangeCounts CountChanges(const std::vector<RecheckedItem>& checks) {
    ChangeCounts counts;
    for (const RecheckedItem& check : checks) {
        for (const ChangeKind kind : check.kinds)
            ++counts.counts[static_cast<int>(kind)];
    }
    return counts;
}

std::string ChangeReportText(const std::vector<RecheckedItem>& checks) {
    std::string text =
        "item_number,title,kinds,old_price,new_price,old_stock,new_stock,skus_added,skus_removed,detail\r\n";
    for (const RecheckedItem& check : checks) {
        std::string kinds;
        for (const ChangeKind kind : check.kinds)
            kinds += (kinds.empty() ? "" : "+") + std::string(ChangeKindName(kind));
        // With no after values (failed or not fetched), the new price and stock columns are empty.
        const std::string newPrice = check.after ? check.after->price : "";
        const std::string newStock = check.after ? check.after->stock : "";
        text += CsvCell(check.itemNumber) + "," + CsvCell(check.title) + "," + kinds + "," +
                CsvCell(check.before.price) + "," + CsvCell(newPrice) + "," + CsvCell(check.before.stock) + "," +
                CsvCell(newStock) + "," + CsvCell(SkuList(check.skusAdded)) + "," +
                CsvCell(SkuList(check.skusRemoved)) + "," + CsvCell(check.detail) + "\r\n";
    }
    return text;
}

void RecordRechecks(CopiedLibrary& library, const std::vector<RecheckedItem>& checks, long long checkedAt) {
    for (const RecheckedItem& check : checks) {
        // An unread row's item number is not to be trusted: it may name another item.
        if (check.Unread())
            continue;
        LibraryRecheck kept;
        kept.itemNumber = check.itemNumber;
        kept.checkedAt = checkedAt;
        for (const ChangeKind kind : check.kinds) {
            // Dropping NotChecked means an item a stopped run never reached leaves the library's
            // last check as it was.
            if (kind != ChangeKind::NotChecked)
                kept.kinds.push_back(kind);
        }
        if (kept.kinds.empty())
            continue;
        // Current price, stock and named SKUs are stored only when values were read; a Gone or
        // Failed check stores its kinds and detail alone.
        if (check.after) {
            kept.price = check.after->price;
            kept.stock = check.after->stock;
            kept.skus = NamedSkus(check.after->skus, check.skuNames);
        }
        kept.detail = check.detail;
        library.RecordRecheck(std::move(kept));
    }
}

std::string RecheckNotContinuedMessage(const RecoveredRun& run, const std::string& reason) {
    // The count given is the number of journalled entries, which are the changed items found
    // before the run was killed.
    return "这次检查已采集宝贝没有完成，不能继续（" + reason +
           "）：没有检查的宝贝不会被当作新宝贝整个采集，只能用已找到的 " + std::to_string(run.entries.size()) +
           " 个有变化的宝贝生成更新数据包";
}

std::string ChangeSummary(const std::vector<RecheckedItem>& checks) {
    const ChangeCounts counts = CountChanges(checks);
    std::string line = "检查完成：共 " + std::to_string(checks.size()) + " 个宝贝";
    // The kinds are listed in kChangeKinds order, each with its count, including kinds that
    // counted zero.
    for (const ChangeKind kind : kChangeKinds)
        line += "，" + std::string(ChangeText(kind)) + " " + std::to_string(counts.Of(kind));
    if (const std::string rows = UnreadRowsText(checks); !rows.empty())
        line += "；数据包" + rows + "读不出，没有检查（报告中是 failed）";
    return line;
}

std::string UnreadRowsText(const std::vector<RecheckedItem>& checks) {
    // Example: unread rows 4 and 9 give "第 4、9 行"; with twelve unread rows, the first ten are
    // listed and then "等 12 行".
    constexpr int kNamed = 10;
    int count = 0;
    std::string rows;
    for (const RecheckedItem& check : checks) {
        if (!check.Unread())
            continue;
        // All unread rows are counted, but only the first kNamed of them are named.
        if (++count <= kNamed)
            rows += (rows.empty() ? "" : "、") + std::to_string(check.packageRow);
    }
    if (count == 0)
        return {};
    return "第 " + rows + (count > kNamed ? " 等 " + std::to_string(count) + " 行" : " 行");
}

}  // namespace tallowin
