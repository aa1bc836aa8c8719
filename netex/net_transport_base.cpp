#include "netex/net_transport_base.h"

#include "platform/message_queue.h"
#include "platform/window.h"

namespace NetEx {

namespace {
// The window of the process's transport: code without an object pointer finds it here.
std::atomic<platform::HWND> gTransportWindow{0};
}  // namespace

CNetTransportBase::CNetTransportBase()
    : CWindowThread(kThreadName), event_(std::make_shared<CManualEvent>()) {}

CNetTransportBase::~CNetTransportBase() = default;

platform::HWND CNetTransportBase::ProcessWindow() { return gTransportWindow; }

void CNetTransportBase::PublishWindow() { gTransportWindow = Window(); }

void CNetTransportBase::ForgetWindow() {
    platform::HWND mine = Window();
    gTransportWindow.compare_exchange_strong(mine, 0);
}

void CNetTransportBase::RegisterBaseHandlers() {
    RegisterHandler(eNetMessage_Statistics, this, &CNetTransportBase::OnStatisticsMessage);
    RegisterHandler(eNetMessage_DetachClient, this, &CNetTransportBase::OnDetachClient);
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

bool CNetTransportBase::PostToWindow(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
    std::lock_guard lock(postMutex_);
    const platform::HWND window = Window();
    return acceptPosts_ && window != 0 && platform::PostMessage(window, msg, w, l);
}

bool CNetTransportBase::CallSynchronously(platform::UINT msg, platform::LPARAM l) {
    if (Window() == 0 || !IsRunning()) return false;
    event_->Reset();
    if (!PostToWindow(msg, 0, l)) return false;
    event_->Wait(platform::kInfinite);
    event_->Reset();
    return result_ != 0;
}

bool CNetTransportBase::PostStatistics(CNetClient* client) {
    if (client == nullptr) return false;
    return PostToWindow(eNetMessage_Statistics, reinterpret_cast<platform::WPARAM>(client), 0);
}

bool CNetTransportBase::DetachClient(CNetClient* client, std::uint32_t timeoutMs) {
    if (!IsRunning() || client == nullptr || !client->Event()) return false;
    client->Event()->Reset();
    // The handler signals through its own reference to the event, so a caller that gave up
    // waiting may let the client go before the handler runs.
    if (!PostOwned(eNetMessage_DetachClient, client,
                   std::make_unique<std::shared_ptr<CManualEvent>>(client->Event()))) {
        return false;
    }
    if (!client->Event()->Wait(timeoutMs)) return false;
    client->Event()->Reset();
    return result_ != 0;
}

platform::LRESULT CNetTransportBase::OnStatisticsMessage(platform::WPARAM w, platform::LPARAM) {
    auto* client = reinterpret_cast<CNetClient*>(w);
    if (client == nullptr) return 0;
    auto statistics = std::make_unique<CNetStatistics>();
    FillStatistics(*statistics);
    client->OnStatistics(std::move(statistics));
    return 0;
}

platform::LRESULT CNetTransportBase::OnDetachClient(platform::WPARAM w, platform::LPARAM l) {
    std::unique_ptr<std::shared_ptr<CManualEvent>> event(
        reinterpret_cast<std::shared_ptr<CManualEvent>*>(l));
    result_ = 0;
    result_ = 1;
    CEventRiser riser(event ? *event : nullptr);
    DetachContextsOf(reinterpret_cast<CNetClient*>(w));
    return 0;
}

}  // namespace NetEx
