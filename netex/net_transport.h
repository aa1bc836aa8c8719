// CNetTransport: the program's one network transport, the composite of the transports on one
// thread.
#pragma once

#include <atomic>
#include <thread>

#include "netex/httx_transport.h"
#include "netex/socket_transport.h"

namespace NetEx {

// Owns the composite transport: the thread and window of CNetTransportBase, the HTTP part and
// the socket part.
// The owner's thread creates it, starts it (Start), uses the posting calls and ends it with
// Shutdown (also run by the destructor); the transport thread runs InitInstance, the handlers
// and ExitInstance. One per process.
class CNetTransport : public CHttxTransport, public CSocketTransport {
public:
    CNetTransport();
    // Shuts the thread down first, so no handler runs on a half-destroyed object.
    ~CNetTransport() override;

    // Asks the thread to quit and waits for it (at most the stop time-out); true when it ended.
    bool Shutdown();

    // How long Start waits for the thread and Stop for its end (tests shorten them).
    void SetThreadTimeouts(std::uint32_t startMs, std::uint32_t stopMs);

protected:
    bool InitInstance() override;
    void ExitInstance() override;
    void DetachContextsOf(CNetClient* client) override;
    void FillStatistics(CNetStatistics& statistics) const override;

private:
    // The thread that runs the loop; ExitInstance runs elsewhere only for an abandoned thread.
    std::atomic<std::thread::id> loopThread_{};
};

}  // namespace NetEx
