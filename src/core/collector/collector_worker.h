#pragma once
// The worker: claims one row after another, fetches the item through its next channel, runs the collecting
// stages and appends the item's record. It reaches its run only through WorkerSite.

#include <string>
#include <vector>

#include "collector/worker_site.h"

namespace tallowin {

void CollectorWorker(int threadNumber, WorkerSite& site);

// Processor time the workers of this process have spent in each part of an item's work so far (the item-data
// request, each stage in order, the record), summed over items and workers.
struct PartCpuTime {
    std::string part;
    double seconds = 0;
};
std::vector<PartCpuTime> ItemPartCpuTimes();

}  // namespace tallowin
