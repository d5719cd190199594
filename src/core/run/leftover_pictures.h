#pragma once
// What a killed run leaves in its picture folder besides its records' pictures: the picture files and item folders
// of the items it was collecting when it died, which no journalled record names.

#include <string>

#include "run/run_journal.h"

namespace tallowin {

// The picture folder's entries that no entry of `run` names (neither its records nor their failed pictures) and
// that have a shape the run writes: a picture file (32 hexadecimal digits + ".tbi", or a description picture's 16
// + "." + its type) or an item folder holding nothing but description pictures. They are removed only when the run
// made the folder itself; otherwise they are only named. The log message (without the time stamp, "\r\n" at the
// end); "" when there are none.
std::string ClearLeftoverPictures(const RecoveredRun& run);

}  // namespace tallowin
