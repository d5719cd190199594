#pragma once
// The library's part in runs and lists: the item a journalled record stands for, the recorded items of a recovered
// run, and the rows of a list the library holds already.

#include <string>
#include <string_view>
#include <vector>

#include "collector/worker_site.h"
#include "library/copied_library.h"
#include "listing/item_row.h"
#include "run/run_journal.h"

namespace tallowin {

// Seconds since 1970, UTC.
long long UnixSecondsNow();

// What the library keeps of one record appended to a run: the record's values, the row's address (and its item
// number when the record lacks one), where the item came from, the package and the time.
LibraryItem CopiedItem(std::string_view record, int packageLayout, const ItemRow& row, const CopiedFrom& from,
                       const std::string& packagePath, long long copiedAt);

// Records every entry of a recovered journal, so that the library holds what the recovered package holds even when
// the killed run's last writes never reached it. A copy the library has already is replaced; the shop and main
// picture it knew are kept, as the journal does not hold them.
void RecordRecoveredRun(CopiedLibrary& library, const RecoveredRun& run, long long copiedAt);

// The rows whose item the library does not hold, in their order; `leftOut` receives how many were left out.
std::vector<ItemRow> RowsNotCopied(const std::vector<ItemRow>& rows, CopiedLibrary& library, int* leftOut = nullptr);

// The log messages (without time stamp, "\r\n" at the end): rows left out of a run by "跳过已采集的宝贝", and the
// rows of a built list that are new to the library.
std::string LeftOutCopiedMessage(int leftOut, int rows);
// When copied rows were to be left out but the library cannot be used: every row is collected.
inline constexpr std::string_view kCopiedNotSkippedMessage =
    " 已采集宝贝库不能使用，本次没有跳过已采集的宝贝，列表中的宝贝都会采集\r\n";
std::string NewRowsMessage(int newRows, int rows);

// "yyyy-mm-dd" of a time, in local time, as the item list shows the last copy.
std::string CopyDateText(long long unixSeconds);

}  // namespace tallowin
