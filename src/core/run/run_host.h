#pragma once
// What a run asks of whoever shows it (the window, the command-line runner, a test). Every call may come from a
// worker thread; an implementation that owns widgets hands the work to its own thread and returns at once.

#include <string>
#include <vector>

#include "collector/item_outcome.h"
#include "collector/picture_failures.h"

namespace tallowin {

enum class RunEnd {
    Finished,              // the last worker wrote the package
    StoppedWithPackage,    // "停止" with "是"
    StoppedWithoutPackage  // "停止" with "否": nothing written
};

struct RunReport {
    RunEnd end = RunEnd::Finished;
    bool packageWritten = false;
    std::string csvPath;
    std::string error;  // why the package was not written
    int itemTotal = 0;
    int recordCount = 0;
    int failedCount = 0;
    std::string outputFolder;
    // 0-based rows whose records are in the written package, ascending; empty when no package was written.
    std::vector<int> writtenRows;
    // How each row of the run ended, in row order (one per row, whatever the end). When the package could not be
    // written, the collected rows say NotWritten.
    std::vector<ItemOutcome> outcomes;
    // The fields missing on most titled items, one line each (the page layout may have changed); usually none.
    std::vector<std::string> layoutLines;
    // The pictures the written package names that did not come, kept beside it for a retry; none when no package
    // was written.
    std::vector<FailedPicture> failedPictures;
    // Titles and other values of the written package holding characters GBK cannot hold, written as "?".
    int nonGbkTitles = 0;
    int nonGbkValues = 0;
    // A package written from a killed run's journal: its other rows were not finished, none is known to have failed.
    bool recovered = false;
    // Of those rows, how many went back into the item list for the next run.
    int rowsPutBack = 0;
};

// A block page met during a run, which has paused.
struct BlockNotice {
    std::string kind;    // "登录页", "验证页" or "拒绝访问页"
    std::string marker;  // its name in blockers.ini
    std::string address;
    int row = -1;  // 0-based row of the item, back in the queue
    std::string itemNumber;
};

class RunHost {
public:
    virtual ~RunHost() = default;
    // One whole log line: the time stamp, the message and "\r\n".
    virtual void Log(const std::string& line) = 0;
    // Adds a row (0-based) to the list's selection: its item's record is in the package body.
    virtual void SelectRow(int row) = 0;
    // Called exactly once per run, after which the run sends nothing more.
    virtual void RunEnded(const RunReport& report) = 0;
    // The run met a block page and has paused; the item goes first when it continues. Once per pause.
    virtual void RunBlocked(const BlockNotice& /*notice*/) {}
};

}  // namespace tallowin
