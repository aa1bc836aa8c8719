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
    // The HTTP handlers first, then the shared ones.
    InitHttx();
    RegisterBaseHandlers();
    return CHttxTransport::InitInstance();
}

void CNetTransport::ExitInstance() {
    ExitHttx();
    if (Window() != 0) platform::DestroyWindow(Window());
    ForgetWindow();
    CHttxTransport::ExitInstance();
}

void CNetTransport::DetachContextsOf(CNetClient* client) {
    CHttxTransport::DetachContextsOf(client);
}

}  // namespace NetEx
