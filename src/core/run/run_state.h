#pragma once
// The shared state of one collection run. runLock guards claiming a row, appending a record with its count and
// counting finished workers (and, later, the category-schema cache); nothing else is shared between workers.

#include <mutex>
#include <string>
#include <vector>

#include "collector/item_outcome.h"
#include "collector/picture_failures.h"

namespace tallowin {

struct RunState {
    int itemTotal = 0;
    int nextItem = 0;
    int finishedWorkers = 0;
    std::string packageBody;
    int recordCount = 0;
    int failedCount = 0;
    std::mutex runLock;
    std::string outputFolder;
    std::string packageName;

    // Under runLock as well: the rows whose records are in packageBody, and whether the run has been handed to
    // one writer (the last worker, or the stop command); once it has, no record is appended.
    std::vector<int> writtenRows;
    bool ending = false;
    // Under runLock: the pictures the appended records name that did not come.
    std::vector<FailedPicture> failedPictures;

    // Under runLock too: how each row ended (sized itemTotal at the start; rows not yet ended say Stopped), whether
    // its record was appended, and the counts the progress display reads.
    std::vector<ItemOutcome> outcomes;
    std::vector<char> appended;
    int endedCount = 0;
    int endedWritten = 0;
};

}  // namespace tallowin
