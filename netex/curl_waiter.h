// CCurlWaiter: how the transport thread sleeps, on its message queue and on the sockets of its
// HTTP transfers at once.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/message_queue.h"

namespace NetEx {

// Owns the libcurl multi handle of the transport (created with the waiter, cleaned up when the
// last owner lets it go). Installed as the transport thread's queue waiter: Wait runs on that
// thread and sleeps in curl_multi_poll until a socket of a transfer is ready, curl's own timer
// or the transport's next time-out is due, or the queue is woken. Wake comes from any thread
// and breaks the poll with curl_multi_wakeup; a wake from the transport thread itself is
// dropped, because that thread is not waiting (it looks at its queue before it waits again).
// Wakes that come while one is still pending are folded into it, so a burst of posts costs the
// poll one wake-up.
class CCurlWaiter final : public platform::QueueWaiter {
public:
    // nextDueMs: milliseconds until the transport's next own deadline (-1: none);
    // afterPoll: runs on the transport thread each time the poll returns.
    CCurlWaiter();
    ~CCurlWaiter() override;
    CCurlWaiter(const CCurlWaiter&) = delete;
    CCurlWaiter& operator=(const CCurlWaiter&) = delete;

    CURLM* Multi() const { return multi_; }
    // Binds the waiter to the calling thread and sets its hooks; call on the transport thread
    // before installing the waiter.
    void Bind(std::function<long()> nextDueMs, std::function<void()> afterPoll);
    // Sockets watched besides libcurl's: collect fills in the sockets and the readiness wanted
    // before each poll, ready gets them back with what the poll found. Transport thread only.
    void WatchSockets(std::function<void(std::vector<curl_waitfd>&)> collect,
                      std::function<void(const std::vector<curl_waitfd>&)> ready);

    void Wait(std::optional<std::chrono::steady_clock::time_point> deadline) override;
    void Wake() override;

private:
    CURLM* multi_ = nullptr;
    std::atomic<std::thread::id> owner_{};
    // A wake-up is on its way to the poll: further wakes until the poll returns add nothing.
    std::atomic<bool> wakePending_{false};
    std::function<long()> nextDueMs_;                             // transport thread only
    std::function<void()> afterPoll_;                             // transport thread only
    std::function<void(std::vector<curl_waitfd>&)> collect_;      // transport thread only
    std::function<void(const std::vector<curl_waitfd>&)> ready_;  // transport thread only
    std::vector<curl_waitfd> watched_;                            // transport thread only
};

}  // namespace NetEx
