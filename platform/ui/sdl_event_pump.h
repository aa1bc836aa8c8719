// How a thread that owns SDL windows waits for its message queue: in SDL's own event wait, so
// that the window system's events and the thread's posted messages both wake it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/message_queue.h"

union SDL_Event;

namespace platform {

// Receives the events of one SDL window on the thread that owns it.
class SdlEventSink {
public:
    // The window data key under which an SDL window names its sink.
    static constexpr const char* kWindowDataKey = "launcher.sink";

    virtual void OnSdlEvent(const SDL_Event& event) = 0;

protected:
    ~SdlEventSink() = default;
};

// The queue waiter of a thread while it has SDL windows. Wait sleeps in SDL's event wait and
// hands each window event to the sink its window names; Wake (any thread) pushes a private SDL
// event. Every SDL window of the process lives on one thread: SDL has one event queue, and the
// pump that drains it serves the windows of its own thread.
class SdlEventPump final : public QueueWaiter {
public:
    // The calling thread's pump, installed on its queue unless it is there already; one more
    // window counts on it. SDL's video subsystem must be up.
    static std::shared_ptr<SdlEventPump> Attach();
    // One window fewer. After the last one the queue gets back the waiter it had before and Wake
    // no longer touches SDL, so SDL may be shut down. Owner thread only.
    void Detach();

    void Wait(std::optional<std::chrono::steady_clock::time_point> deadline) override;
    void Wake() override;

    SdlEventPump(std::weak_ptr<MessageQueue> queue, std::shared_ptr<QueueWaiter> previous,
                 std::uint32_t wakeType);

private:
    void Dispatch(const SDL_Event& event);

    const std::weak_ptr<MessageQueue> queue_;
    const std::shared_ptr<QueueWaiter> previous_;
    const std::uint32_t wakeType_;          // the SDL event type of a wake
    int windows_ = 0;                       // owner thread only
    std::atomic<bool> wakePending_{false};  // a wake event is in SDL's queue
    std::mutex mutex_;  // guards live_; held while Wake pushes, so no push follows the last Detach
    bool live_ = true;
};

}  // namespace platform
