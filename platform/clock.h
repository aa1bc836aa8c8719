// Monotonic time and short waits.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Milliseconds since an arbitrary start, from the monotonic clock (wraps like a 32-bit tick count).
std::uint32_t TickCount();
// Gives the rest of the time slice to another thread.
void YieldThread();
void SleepMs(std::uint32_t ms);
// The current local date and time.
std::tm LocalTime();

}  // namespace platform
