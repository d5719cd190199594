#pragma once
// Bytes held through operator new, for the memory benchmarks: linking counted_memory.cpp replaces the program's
// operator new and delete with ones that count what is live and its peak.

#include <atomic>
#include <cstddef>

namespace bench {

extern std::atomic<std::size_t> liveBytes;
extern std::atomic<std::size_t> peakBytes;

}  // namespace bench
