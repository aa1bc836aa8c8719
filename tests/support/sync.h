// Test helpers for threaded code: polling with a limit, elapsed time, and a gate that holds
// threads until it is opened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace testing_support {

using Clock = std::chrono::steady_clock;

// Polls `cond` every millisecond for at most five seconds; true once it holds.
bool WaitUntil(const std::function<bool()>& cond);

long long MsSince(Clock::time_point start);

// Runs work on a thread of its own and waits at most timeoutMs for it to end. When it takes
// longer, unblock is called (it must make work return), work is waited for, and the result is
// false. For code that must not block, where a hang would otherwise stop the whole test program.
bool FinishesWithin(int timeoutMs, const std::function<void()>& work,
                    const std::function<void()>& unblock);
// Makes a FIFO at path (mode 0600) in place of a file; false when it cannot.
bool MakeFifo(const std::string& path);
// Opens the FIFO at path for reading and writing, without waiting, and closes it again: a reader
// or writer that waits in open returns (a reader then reads the end of the stream). The unblock
// of FinishesWithin for code that opens a FIFO it should have refused.
void ReleaseFifo(const std::string& path);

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
