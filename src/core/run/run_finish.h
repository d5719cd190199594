#pragma once
// The two writers of a run's package: the last worker's at the normal end and the stop command's.

#include "run/collection_run.h"

namespace tallowin {

// The last worker's end of the run: counts, end-of-run clean-up, the file, then RunEnded.
void FinishRun(RunContext& run, int workerNumber, int lastPosition);

// The stop command's writer: counts, stop clean-up, the file. The workers have left and appends are closed.
RunReport WriteStopPackage(RunContext& run);

}  // namespace tallowin
