/*
 * Implements the manual-reset event as a mutex-guarded flag with a condition variable. The waits
 * use a predicate, so spurious wake-ups are absorbed and a Set that comes before a Wait is not
 * lost.
 */
#include "netex/net_event.h"

#include <chrono>

#include "platform/types.h"

void CManualEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_all();
}

void CManualEvent::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool CManualEvent::Wait(std::uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto isSet = [this] { return signalled_; };
    if (timeoutMs == platform::kInfinite) {
        cv_.wait(lock, isSet);
        return true;
    }
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet);
}
