/*
 * Replaces the global operator new and delete with versions that put a header holding the
 * requested size in front of each block, so each release subtracts exactly what its allocation
 * added. liveBytes holds the running sum, and peakBytes holds its highest value.
 */
#include "counted_memory.h"

#include <cstdlib>
#include <new>

namespace bench {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

}  // namespace bench

namespace {

using bench::liveBytes;
using bench::peakBytes;

// A header of max_align_t's alignment keeps the returned pointer as aligned as malloc's block.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = liveBytes.fetch_add(size) + size;
    std::size_t peak = peakBytes.load();
    // Retries until peakBytes holds at least now; on failure, compare_exchange_weak reloads peak
    // with the current value.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void Release(void* pointer) {
    if (pointer == nullptr)
        return;
    void* block = static_cast<char*>(pointer) - kHeader;
    // Reads the size stored by Allocate, so sized and unsized delete release the same amount.
    liveBytes.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* pointer) noexcept {
    Release(pointer);
}
void operator delete[](void* pointer) noexcept {
    Release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    Release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    Release(pointer);
}
