// What the calling thread has cost so far, from /proc: how often it went to sleep and how much
// CPU it used. Tells a thread that waits from one that polls.
#pragma once

#include <optional>

namespace testing_support {

struct ThreadUsage {
    long long wakeups = 0;   // voluntary context switches: each wait that slept, woken since
    long long cpuTicks = 0;  // user + system time in clock ticks (USER_HZ, 100 per second here)
};

// The calling thread's figures; nullopt when /proc cannot be read.
std::optional<ThreadUsage> CurrentThreadUsage();

}  // namespace testing_support
