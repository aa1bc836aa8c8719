#include "netex/net_transport.h"

#include "platform/window.h"

namespace NetEx {

CNetTransport::CNetTransport() = default;

CNetTransport::~CNetTransport() { Shutdown(); }

bool CNetTransport::Shutdown() {
    if (IsRunning() && Window() != 0) platform::PostMessage(Window(), platform::WM_QUIT, 0, 0);
    return Stop();
}

void CNetTransport::SetThreadTimeouts(std::uint32_t startMs, std::uint32_t stopMs) {
    startTimeoutMs_ = startMs;
    stopTimeoutMs_ = stopMs;
}

bool CNetTransport::InitInstance() {
    if (CreateThreadWindow(kWindowClass) == 0) return false;
    PublishWindow();
    // The HTTP handler first, then the socket ones; the rest of the work arrives as tasks.
    InitHttx();
    InitSocket();
    Waiter().WatchSockets(
        [this](std::vector<curl_waitfd>& watched) { CollectSockets(watched); },
        [this](const std::vector<curl_waitfd>& watched) { SocketsReady(watched); });
    if (!CHttxTransport::InitInstance()) return false;
    loopThread_ = std::this_thread::get_id();
    AcceptPosts(true);
    return true;
}

void CNetTransport::ExitInstance() {
    // What was posted behind the quit request is run before the contexts go, so the requests
    // and contexts it carries end up closed below rather than dropped with the window.
    // A thread given up on still owns its queue: here only the posts are refused.
    if (std::this_thread::get_id() == loopThread_) {
        HandleLeftoverMessages();
    } else {
        AcceptPosts(false);
    }
    ExitHttx();
    ExitSocket();
    if (Window() != 0) platform::DestroyWindow(Window());
    ForgetWindow();
    CHttxTransport::ExitInstance();
}

void CNetTransport::DetachContextsOf(CNetClient* client) {
    CHttxTransport::DetachContextsOf(client);
    CSocketTransport::DetachContextsOf(client);
}

void CNetTransport::FillStatistics(CNetStatistics& statistics) const {
    CHttxTransport::FillStatistics(statistics);
    CSocketTransport::FillStatistics(statistics);
}

}  // namespace NetEx
