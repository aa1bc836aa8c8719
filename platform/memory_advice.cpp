#include "platform/memory_advice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace platform {

namespace {
// Below this a block does not hold a whole large page worth advising.
constexpr std::size_t kLargePage = 2 * 1024 * 1024;
}  // namespace

void AdviseSequentialFill(void* block, std::size_t size) {
    if (block == nullptr || size < 2 * kLargePage) return;
    // madvise wants page-aligned ranges: advise the large pages wholly inside the block.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + size) & ~(kLargePage - 1);
    if (end <= first) return;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void PrefaultInBackground(void* block, std::size_t size) {
    if (block == nullptr || size < 2 * kLargePage) return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + size) & ~(kLargePage - 1);
    if (end <= first) return;
    // Only page tables are filled; should the block be freed meanwhile, the call fails harmlessly.
    std::thread([first, end] {
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    }).detach();
}

}  // namespace platform
