// A manual-reset event for the synchronous transport calls, and CEventRiser, the guard that
// signals one however the work it belongs to ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// Owns the signalled flag. Set, Reset and Wait may be called from any thread.
class CManualEvent {
public:
    void Set();
    void Reset();
    // Waits until the event is set, at most timeoutMs (platform::kInfinite: no limit); true when
    // it is set.
    bool Wait(std::uint32_t timeoutMs);

private:
    std::mutex mutex_;  // guards signalled_
    std::condition_variable cv_;
    bool signalled_ = false;
};

// Holds an event and sets it when the guard goes (nothing when the event is null). A task that
// must release a waiting caller owns one, so the caller is released whether the task ran or was
// dropped unrun.
class CEventRiser {
public:
    explicit CEventRiser(std::shared_ptr<CManualEvent> event) : event_(std::move(event)) {}
    ~CEventRiser() {
        if (event_) event_->Set();
    }
    CEventRiser(const CEventRiser&) = delete;
    CEventRiser& operator=(const CEventRiser&) = delete;

private:
    std::shared_ptr<CManualEvent> event_;
};
