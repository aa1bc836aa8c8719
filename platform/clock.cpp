/*
 * Thin wrappers over POSIX clocks and scheduling.
 */
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

namespace platform {

std::uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 5 s and 250000000 ns give 5250; the cast keeps the low 32 bits, so the count wraps after
    // about 49.7 days.
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000;
    return static_cast<std::uint32_t>(ms);
}

void YieldThread() { sched_yield(); }

std::tm LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct, so threads do not share a static result.
    localtime_r(&now, &local);
    return local;
}

void SleepMs(std::uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // After an interruption nanosleep writes the time still left into ts, so each retry sleeps
    // only the remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace platform
