#pragma once
// The worker: claims one row after another, fetches the item through its next channel, runs the collecting
// stages and appends the item's record. The worker whose exit makes five writes the package.

#include "run/collection_run.h"

namespace tallowin {

void CollectorWorker(int threadNumber, RunContext& run);

}  // namespace tallowin
