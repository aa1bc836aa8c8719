// Thread names, as debuggers and process tools show them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Names the calling thread. The operating system keeps at most 15 bytes of it (cut at a
// character boundary); the full name stays readable through CurrentThreadName.
void SetCurrentThreadName(std::string_view name);
// The full name last given to the calling thread; empty when it was never named.
std::string CurrentThreadName();

}  // namespace platform
