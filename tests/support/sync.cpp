#include "support/sync.h"

#include "platform/clock.h"

namespace testing_support {

bool WaitUntil(const std::function<bool()>& cond) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!cond()) {
        if (Clock::now() > deadline) return false;
        platform::SleepMs(1);
    }
    return true;
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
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
    cv_.wait(lock, [this] { return open_; });
}

}  // namespace testing_support
