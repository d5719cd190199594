/*
 * Turns run records into library items, records a recovered run's journal into the library,
 * filters out list rows the library already holds, and builds the log texts and copy dates.
 * RowsNotCopied relies only on which ids CopiedLibrary::LastCopied returns.
 */
#include "run/library_run.h"

#include <chrono>
#include <ctime>

namespace tallowin {

long long UnixSecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LibraryItem CopiedItem(std::string_view record, int packageLayout, const ItemRow& row, const CopiedFrom& from,
                       const std::string& packagePath, long long copiedAt) {
    // Record values come first; the row fills only an empty item number or title, while the
    // address always comes from the row and the shop and main picture from `from`.
    LibraryItem item = LibraryItemFromRecord(record, packageLayout);
    if (item.itemNumber.empty())
        item.itemNumber = row.id;
    if (item.title.empty())
        item.title = row.title;
    item.address = row.address;
    item.shop = from.shop;
    item.mainPicture = from.mainPicture;
    item.packagePath = packagePath;
    item.copiedAt = copiedAt;
    return item;
}

void RecordRecoveredRun(CopiedLibrary& library, const RecoveredRun& run, long long copiedAt) {
    for (const JournalEntry& entry : run.entries) {
        // entry.row is a zero-based index into run.rows; entries outside it are skipped, and the
        // empty CopiedFrom gives no shop or main picture.
        if (entry.row < 0 || entry.row >= static_cast<int>(run.rows.size()))
            continue;
        library.RecordCopy(CopiedItem(entry.record, run.packageLayout, run.rows[static_cast<std::size_t>(entry.row)],
                                      {}, run.path.csvPath, copiedAt));
    }
}

std::vector<ItemRow> RowsNotCopied(const std::vector<ItemRow>& rows, CopiedLibrary& library, int* leftOut) {
    std::vector<std::string> numbers;
    numbers.reserve(rows.size());
    for (const ItemRow& row : rows)
        numbers.push_back(row.id);
    const auto copied = library.LastCopied(numbers);
    std::vector<ItemRow> kept;
    for (const ItemRow& row : rows) {
        if (copied.count(row.id) == 0)
            kept.push_back(row);
    }
    // Five rows of which two have ids the library returns give three kept rows and leftOut 2; a
    // repeated id counts once per row.
    if (leftOut)
        *leftOut = static_cast<int>(rows.size() - kept.size());
    return kept;
}

std::string LeftOutCopiedMessage(int leftOut, int rows) {
    return " 跳过已采集的宝贝：" + std::to_string(rows) + " 个宝贝中有 " + std::to_string(leftOut) +
           " 个已在已采集宝贝库中，本次不采集\r\n";
}

std::string NewRowsMessage(int newRows, int rows) {
    return " 本次添加到列表的 " + std::to_string(rows) + " 个宝贝中，" + std::to_string(newRows) +
           " 个是新宝贝（已采集宝贝库中没有），" + std::to_string(rows - newRows) + " 个以前采集过\r\n";
}

std::string CopyDateText(long long unixSeconds) {
    const std::time_t time = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    // "yyyy-mm-dd" needs ten characters plus the terminator.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace tallowin
