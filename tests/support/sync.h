// Test helpers for threaded code: polling with a limit, elapsed time, and a gate that holds
// threads until it is opened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace testing_support {

using Clock = std::chrono::steady_clock;

// Polls `cond` every millisecond for at most five seconds; true once it holds.
bool WaitUntil(const std::function<bool()>& cond);

long long MsSince(Clock::time_point start);

class Gate {
public:
    void Open();
    void Close();
    void Pass();  // blocks while the gate is closed

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace testing_support
