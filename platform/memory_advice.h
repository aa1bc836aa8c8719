// Hints to the kernel about how a large block of memory will be used. Stateless; any thread.
#pragma once

#include <cstddef>

namespace platform {

// The block (any alignment) will be filled from start to end soon: back it with large pages
// where the system allows, so filling it takes far fewer page faults. Only a hint; nothing
// happens for small blocks or when the system refuses.
void AdviseSequentialFill(void* block, std::size_t size);

// Has another thread provide the block's pages now, so the thread that fills it does not stop
// for page faults. Returns at once.
void PrefaultInBackground(void* block, std::size_t size);

}  // namespace platform
