// CNetTransportBase: the transport thread with its window, the way work is handed to it, and the
// calls every client uses (statistics, detach).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/window_thread.h"
#include "netex/net_client.h"
#include "netex/net_event.h"
#include "netex/net_types.h"
#include "platform/posted_task.h"

namespace NetEx {

// Owns the transport thread (through CWindowThread: thread, window, handler table) and the flag
// that opens the window to posts. It is the virtual base of every transport, so the composite
// has one thread and one window. The posting calls run on the owner's thread; the tasks they
// post, the handlers, the hooks below and every notification run on the transport thread.
//
// Work and the objects it carries reach the transport thread as tasks (platform::PostTask) that
// own them: a task the thread never runs destroys what it carries. Message numbers are left
// for the thread's own wake-ups (ENetMessage), whose parameters are plain numbers.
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
    // or without client. After a time-out the removal still happens on the transport thread.
    bool DetachClient(CNetClient* client, std::uint32_t timeoutMs);

    // The window of the process's transport (0 when none runs).
    static platform::HWND ProcessWindow();

protected:
    // Remembers the window as the process's transport window; ExitInstance forgets it.
    void PublishWindow();
    void ForgetWindow();

    // Transport hooks, run on the transport thread.
    virtual void DetachContextsOf(CNetClient* client) = 0;
    virtual void FillStatistics(CNetStatistics& statistics) const = 0;

    // Opens the window to posts (once the thread runs) or closes it: a closed window takes no
    // posts, and Post then destroys the task it was given with what it carries.
    void AcceptPosts(bool accept);
    // On the transport thread once its loop has ended: closes the window to posts and runs the
    // tasks and messages still queued (posted while the quit request was on its way), so every
    // object they carry reaches its owner instead of being dropped with the window, and a caller
    // waiting for a synchronous call is answered.
    void HandleLeftoverMessages();

    // Queues work for the transport thread: true when posted; otherwise the task is destroyed.
    bool Post(platform::Task task);
    // Posts one of the thread's own number-only messages.
    bool PostToWindow(platform::UINT msg, platform::WPARAM w, platform::LPARAM l);

    // Runs body on the transport thread, in order with the posts before it, and waits for it
    // without limit; body's answer. False at once when the thread does not run or takes no posts,
    // and when the task was dropped unrun (the window went first). body may use the caller's
    // locals by reference.
    bool CallSynchronously(const std::function<bool()>& body);
    // Posts body and waits up to timeoutMs on the client's event for its end; body's answer.
    // False without a client event, when the post was refused or on time-out, after which body
    // still runs. The event is set when the task goes, whether it ran or was dropped unrun, so
    // the caller never waits for work that is gone.
    bool CallOnClientEvent(CNetClient* client, std::uint32_t timeoutMs, std::function<bool()> body);

private:
    // Guards acceptPosts_ and every post: a post either lands before HandleLeftoverMessages
    // closes the window (and is handled by it) or fails.
    std::mutex postMutex_;
    bool acceptPosts_ = false;
};

}  // namespace NetEx
