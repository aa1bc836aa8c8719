/*
 * Implements the queue waiter that a thread with SDL windows puts on its message queue. Attach
 * shares the thread's existing pump, or makes one with a newly registered SDL event type, and
 * counts windows on it. Detach gives the queue back its earlier waiter after the last window. Wait
 * blocks in SDL's event wait, then drains all pending events through Dispatch, which swallows wake
 * events and hands window events to the sink in the window's data. Wake may be called from any
 * thread and pushes at most one wake event at a time.
 */
#include "platform/ui/sdl_event_pump.h"

#include <SDL.h>

#include <algorithm>
#include <climits>

namespace platform {
namespace {

// The window an input or window event belongs to; 0 for other events.
Uint32 WindowIdOf(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            return event.window.windowID;
        case SDL_MOUSEMOTION:
            return event.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return event.button.windowID;
        case SDL_MOUSEWHEEL:
            return event.wheel.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return event.key.windowID;
        case SDL_TEXTINPUT:
            return event.text.windowID;
        default:
            return 0;
    }
}

}  // namespace

SdlEventPump::SdlEventPump(std::weak_ptr<MessageQueue> queue, std::shared_ptr<QueueWaiter> previous,
                           std::uint32_t wakeType)
    : queue_(std::move(queue)), previous_(std::move(previous)), wakeType_(wakeType) {}

std::shared_ptr<SdlEventPump> SdlEventPump::Attach() {
    const std::shared_ptr<MessageQueue> queue = MessageQueue::Current();
    const std::shared_ptr<QueueWaiter> current = queue->Waiter();
    // A pump already on this queue is shared, so a second window only raises the count.
    auto pump = std::dynamic_pointer_cast<SdlEventPump>(current);
    if (!pump) {
        const Uint32 wakeType = SDL_RegisterEvents(1);
        // SDL_RegisterEvents gives (Uint32)-1 when no user event types are left; the caller then
        // gets null.
        if (wakeType == static_cast<Uint32>(-1)) return nullptr;
        // The replaced waiter is kept so that Detach can put it back.
        pump = std::make_shared<SdlEventPump>(queue, current, wakeType);
        queue->SetWaiter(pump);
    }
    ++pump->windows_;
    return pump;
}

void SdlEventPump::Detach() {
    // Only the Detach that matches the last Attach goes on.
    if (--windows_ > 0) return;
    {
        std::lock_guard lock(mutex_);
        live_ = false;
    }
    const std::shared_ptr<MessageQueue> queue = queue_.lock();
    // The earlier waiter is restored only while this pump is still the waiter, so a waiter
    // installed since then is left in place.
    if (queue && queue->Waiter().get() == this) queue->SetWaiter(previous_);
}

void SdlEventPump::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    SDL_Event event;
    int got = 0;
    if (deadline) {
        // Rounding up keeps the wait from ending early, e.g. 1.2 ms left waits 2 ms; a deadline
        // already past gives a negative count, clamped to 0, so SDL only checks for events.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        const auto timeout = std::clamp<long long>(left.count(), 0, INT_MAX);
        got = SDL_WaitEventTimeout(&event, static_cast<int>(timeout));
    } else {
        got = SDL_WaitEvent(&event);
    }
    // Everything that is there now, so a burst of input becomes one burst of messages.
    while (got) {
        Dispatch(event);
        got = SDL_PollEvent(&event);
    }
}

void SdlEventPump::Wake() {
    // One wake event in SDL's queue is enough until Wait takes it.
    if (wakePending_.exchange(true)) return;
    std::lock_guard lock(mutex_);
    if (!live_) return;
    SDL_Event event{};
    event.type = wakeType_;
    if (SDL_PushEvent(&event) != 1) wakePending_ = false;  // SDL's queue is full: try next time
}

void SdlEventPump::Dispatch(const SDL_Event& event) {
    if (event.type == wakeType_) {
        // Clearing the flag lets the next Wake push again.
        wakePending_ = false;
        return;
    }
    const Uint32 id = WindowIdOf(event);
    // Events of no window (id 0) and windows already destroyed yield null and are dropped.
    SDL_Window* window = id ? SDL_GetWindowFromID(id) : nullptr;
    if (!window) return;
    if (auto* sink =
            static_cast<SdlEventSink*>(SDL_GetWindowData(window, SdlEventSink::kWindowDataKey))) {
        sink->OnSdlEvent(event);
    }
}

}  // namespace platform
