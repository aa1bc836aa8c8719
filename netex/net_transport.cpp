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
    // The HTTP handlers first, then the socket ones, then the shared ones.
    InitHttx();
    InitSocket();
    Waiter().WatchSockets(
        [this](std::vector<curl_waitfd>& watched) { CollectSockets(watched); },
        [this](const std::vector<curl_waitfd>& watched) { SocketsReady(watched); });
    RegisterBaseHandlers();
    return CHttxTransport::InitInstance();
}

void CNetTransport::ExitInstance() {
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
