/*
 * Runs the transport thread's sleep. Wait takes the earliest of the caller's deadline, curl's
 * timer and the transport's own due time, and polls curl's sockets together with the collected
 * extra ones. It then hands the readiness back and runs the after-poll hook. Wake breaks that poll
 * from other threads once per pending wake, and curl's global init runs once per process before
 * the first multi handle.
 */
#include "netex/curl_waiter.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace NetEx {

namespace {
// Longest single poll when nothing is due; the loop simply polls again.
constexpr long kIdlePollMs = 60 * 60 * 1000;

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

CCurlWaiter::CCurlWaiter() {
    InitCurlOnce();
    multi_ = curl_multi_init();
}

CCurlWaiter::~CCurlWaiter() {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

void CCurlWaiter::Bind(std::function<long()> nextDueMs, std::function<void()> afterPoll) {
    owner_ = std::this_thread::get_id();
    nextDueMs_ = std::move(nextDueMs);
    afterPoll_ = std::move(afterPoll);
}

void CCurlWaiter::WatchSockets(std::function<void(std::vector<curl_waitfd>&)> collect,
                               std::function<void(const std::vector<curl_waitfd>&)> ready) {
    collect_ = std::move(collect);
    ready_ = std::move(ready);
}

void CCurlWaiter::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    long timeoutMs = kIdlePollMs;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              *deadline - std::chrono::steady_clock::now())
                              .count();
        // A deadline already past gives 0, a poll that does not sleep; longer waits are capped at
        // one hour.
        timeoutMs = static_cast<long>(std::clamp<long long>(left, 0, kIdlePollMs));
    }
    long curlMs = -1;
    curl_multi_timeout(multi_, &curlMs);
    // For a deadline 250 ms away, curl due in 100 ms and no own deadline (-1), the poll waits 100
    // ms.
    if (curlMs >= 0) timeoutMs = std::min(timeoutMs, curlMs);
    if (nextDueMs_) {
        const long ownMs = nextDueMs_();
        if (ownMs >= 0) timeoutMs = std::min(timeoutMs, ownMs);
    }
    watched_.clear();
    if (collect_) collect_(watched_);
    int ready = 0;
    curl_multi_poll(multi_, watched_.empty() ? nullptr : watched_.data(),
                    static_cast<unsigned>(watched_.size()), static_cast<int>(timeoutMs), &ready);
    // Cleared before the thread looks at its queue again, so no post after this point is missed.
    wakePending_ = false;
    if (ready_ && !watched_.empty()) ready_(watched_);
    if (afterPoll_) afterPoll_();
}

void CCurlWaiter::Wake() {
    if (owner_.load() == std::this_thread::get_id()) return;
    // Only the first wake since the last poll reaches curl, and exchange keeps that true across
    // threads.
    if (wakePending_.exchange(true)) return;
    curl_multi_wakeup(multi_);
}

}  // namespace NetEx
