#include "netex/net_transport_base.h"

#include "platform/message_queue.h"
#include "platform/window.h"

namespace NetEx {

namespace {
// The window of the process's transport: code without an object pointer finds it here.
std::atomic<platform::HWND> gTransportWindow{0};
}  // namespace

CNetTransportBase::CNetTransportBase() : CWindowThread(kThreadName) {}

CNetTransportBase::~CNetTransportBase() = default;

platform::HWND CNetTransportBase::ProcessWindow() { return gTransportWindow; }

void CNetTransportBase::PublishWindow() { gTransportWindow = Window(); }

void CNetTransportBase::ForgetWindow() {
    platform::HWND mine = Window();
    gTransportWindow.compare_exchange_strong(mine, 0);
}

void CNetTransportBase::AcceptPosts(bool accept) {
    std::lock_guard lock(postMutex_);
    acceptPosts_ = accept;
}

void CNetTransportBase::HandleLeftoverMessages() {
    AcceptPosts(false);
    platform::Message message;
    while (platform::PeekMessage(message)) {
        if (message.message != platform::WM_QUIT) platform::DispatchMessage(message);
    }
}

bool CNetTransportBase::Post(platform::Task task) {
    std::lock_guard lock(postMutex_);
    const platform::HWND window = Window();
    return acceptPosts_ && window != 0 && platform::PostTask(window, std::move(task));
}

bool CNetTransportBase::PostToWindow(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
    std::lock_guard lock(postMutex_);
    const platform::HWND window = Window();
    return acceptPosts_ && window != 0 && platform::PostMessage(window, msg, w, l);
}

bool CNetTransportBase::CallSynchronously(const std::function<bool()>& body) {
    const platform::HWND window = Window();
    if (window == 0 || !IsRunning()) return false;
    {
        std::lock_guard lock(postMutex_);
        if (!acceptPosts_) return false;
    }
    // Not posted under the lock, as the wait must not hold it. A task that lands after
    // HandleLeftoverMessages has drained the queue is dropped with the window, which ends the wait.
    bool answer = false;
    return platform::SendTask(window, [&] { answer = body(); }, platform::kInfinite) && answer;
}

bool CNetTransportBase::CallOnClientEvent(CNetClient* client, std::uint32_t timeoutMs,
                                          std::function<bool()> body) {
    if (client == nullptr || !client->Event()) return false;
    const std::shared_ptr<CManualEvent> event = client->Event();
    event->Reset();
    // The outcome and the event outlive a caller that gave up waiting; the riser sets the event
    // when the task goes, after the outcome is written.
    auto outcome = std::make_shared<std::atomic<bool>>(false);
    if (!Post([body = std::move(body), outcome, riser = std::make_unique<CEventRiser>(event)] {
            *outcome = body();
        })) {
        event->Reset();
        return false;
    }
    if (!event->Wait(timeoutMs)) return false;
    event->Reset();
    return *outcome;
}

bool CNetTransportBase::PostStatistics(CNetClient* client) {
    if (client == nullptr) return false;
    return Post([this, client] {
        auto statistics = std::make_unique<CNetStatistics>();
        FillStatistics(*statistics);
        client->OnStatistics(std::move(statistics));
    });
}

bool CNetTransportBase::DetachClient(CNetClient* client, std::uint32_t timeoutMs) {
    if (!IsRunning() || client == nullptr) return false;
    // The task signals through its own reference to the client's event, so a caller that gave
    // up waiting may let the client go before the task runs.
    return CallOnClientEvent(client, timeoutMs, [this, client] {
        DetachContextsOf(client);
        return true;
    });
}

}  // namespace NetEx
