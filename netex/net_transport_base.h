// CNetTransportBase: the transport thread with its window, the state the transports share and
// the calls every client uses (statistics, detach).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/window_thread.h"
#include "netex/net_client.h"
#include "netex/net_event.h"
#include "netex/net_types.h"

namespace NetEx {

// Owns the transport thread (through CWindowThread: thread, window, handler table), the result
// flag of the synchronous calls and the thread's own event for them. It is the virtual base of
// every transport, so the composite has one thread and one window. The posting calls run on the
// owner's thread; the handlers, the hooks below and every notification run on the transport
// thread.
class CNetTransportBase : public CWindowThread {
public:
    static constexpr const char* kThreadName = "CNetTransport thread";
    static constexpr const char* kWindowClass = "NetTransportWndClass";

    CNetTransportBase();
    ~CNetTransportBase() override;

    // Posts a request for the traffic totals; the client gets them through OnStatistics.
    bool PostStatistics(CNetClient* client);
    // Removes every context of the client without notifying it and waits up to timeoutMs
    // (platform::kInfinite: no limit) for that. False when the thread does not run, on time-out,
    // or without client.
    bool DetachClient(CNetClient* client, std::uint32_t timeoutMs);

    // The window of the process's transport (0 when none runs).
    static platform::HWND ProcessWindow();

protected:
    // Registers the handlers of this class (1024, 1025).
    void RegisterBaseHandlers();
    // Remembers the window as the process's transport window; ExitInstance forgets it.
    void PublishWindow();
    void ForgetWindow();

    // Transport hooks, run on the transport thread.
    virtual void DetachContextsOf(CNetClient* client) = 0;
    virtual void FillStatistics(CNetStatistics& statistics) const = 0;

    // Opens the window to posts (once the thread runs) or closes it: a closed window takes no
    // posts, and PostOwned then deletes the object it was given.
    void AcceptPosts(bool accept);
    // On the transport thread once its loop has ended: closes the window to posts and hands the
    // messages still queued (posted while the quit request was on its way) to their handlers, so
    // every object they carry reaches its owner instead of being dropped with the window, and a
    // caller waiting for a detach is signalled.
    void HandleLeftoverMessages();

    // Posts a message with an owned object: true when posted; otherwise the object is deleted.
    template <class T>
    bool PostOwned(platform::UINT msg, CNetClient* client, std::unique_ptr<T> object);
    bool PostToWindow(platform::UINT msg, platform::WPARAM w, platform::LPARAM l);

    // Runs a synchronous call: resets the thread's event, posts, waits without limit and
    // returns the result flag. False at once when there is no window.
    bool CallSynchronously(platform::UINT msg, platform::LPARAM l);

    std::atomic<std::uint8_t> result_{0};        // outcome of the last synchronous call
    const std::shared_ptr<CManualEvent> event_;  // the thread's event for synchronous calls

private:
    // Guards acceptPosts_ and every post: a post either lands before HandleLeftoverMessages
    // closes the window (and is handled by it) or fails.
    std::mutex postMutex_;
    bool acceptPosts_ = false;

    platform::LRESULT OnStatisticsMessage(platform::WPARAM w, platform::LPARAM l);
    platform::LRESULT OnDetachClient(platform::WPARAM w, platform::LPARAM l);
};

template <class T>
bool CNetTransportBase::PostOwned(platform::UINT msg, CNetClient* client,
                                  std::unique_ptr<T> object) {
    if (!PostToWindow(msg, reinterpret_cast<platform::WPARAM>(client),
                      reinterpret_cast<platform::LPARAM>(object.get()))) {
        return false;
    }
    static_cast<void>(object.release());
    return true;
}

}  // namespace NetEx
