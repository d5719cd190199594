#pragma once
// The worker: claims one row after another, fetches the item through its next channel, runs the collecting
// stages and appends the item's record. It reaches its run only through WorkerSite.

#include "collector/worker_site.h"

namespace tallowin {

void CollectorWorker(int threadNumber, WorkerSite& site);

}  // namespace tallowin
