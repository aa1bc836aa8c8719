/*
 * Synchronization helpers for tests: polling with a fixed five-second limit, elapsed milliseconds,
 * work run on its own thread under a time limit, and FIFOs whose open blocks. Gate keeps an open_
 * flag under a mutex; Pass waits on it, and Open and Close change it.
 */
#include "support/sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "platform/clock.h"

namespace testing_support {

bool WaitUntil(const std::function<bool()>& cond) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!cond()) {
        // The deadline is checked only after cond fails, so cond always runs at least once and can
        // still succeed just before the limit.
        if (Clock::now() > deadline) return false;
        platform::SleepMs(1);
    }
    return true;
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool FinishesWithin(int timeoutMs, const std::function<void()>& work,
                    const std::function<void()>& unblock) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready) {
        // get rethrows any exception that work threw.
        done.get();
        return true;
    }
    unblock();
    // Waits with no limit, so it blocks if unblock does not make work return.
    done.get();
    return false;
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

void ReleaseFifo(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
}

void Gate::Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
}

void Gate::Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

void Gate::Pass() {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. A Close after Open does not hold back threads
    // that were already released.
    cv_.wait(lock, [this] { return open_; });
}

}  // namespace testing_support
