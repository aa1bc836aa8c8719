// CNetClient: the notification sink through which the transport reports to its users.
#pragma once

#include <cstdint>
#include <memory>

#include "common/buffer.h"
#include "netex/net_event.h"
#include "netex/net_types.h"

namespace NetEx {

class CNetTransport;
class IRequestHttx;

// Owns the detach event and the pointer to the transport it is attached to. The owner creates,
// attaches (SetTransport) and detaches it on its own thread; every notification runs on the
// transport thread. An owned argument passes to the callee; the defaults let it go. The client
// must outlive its contexts: the destructor detaches it, without time limit, while it is still
// attached. Notifications may post to the transport but must not make synchronous calls to it
// (OpenHttx, CloseHttx, DetachClient): those wait for the transport thread they run on.
class CNetClient {
public:
    CNetClient();
    virtual ~CNetClient();
    CNetClient(const CNetClient&) = delete;
    CNetClient& operator=(const CNetClient&) = delete;

    virtual void OnStatistics(std::unique_ptr<CNetStatistics> statistics);
    virtual void OnContextCreated(std::int32_t contextId);
    virtual void OnContextModified(std::int32_t contextId);
    virtual void OnContextDestroyed(std::int32_t contextId);
    // The request is still the transport's; its data buffer holds everything received so far.
    virtual void OnRequestProgress(IRequestHttx* request);
    virtual void OnRequestCompleted(std::unique_ptr<IRequestHttx> request);
    virtual void OnHttpError(std::unique_ptr<CNetErrorInfo> error);
    virtual void OnSocketConnected(std::int32_t contextId);
    virtual void OnSocketError(std::unique_ptr<CNetErrorInfo> error);
    // The buffer stays the transport's.
    virtual void OnSocketData(std::int32_t contextId, CBuffer* message);
    virtual void OnCertificate(std::int32_t contextId, std::unique_ptr<CSslCertData> certificate);
    // Reserved: no transport raises these.
    virtual void OnReservedValue(std::intptr_t value);
    virtual void OnReservedObject(std::unique_ptr<CNetObject> object);

    CNetTransport* Transport() const { return transport_; }
    void SetTransport(CNetTransport* transport) { transport_ = transport; }
    // The event of the synchronous detach; shared so that a detach that timed out can still be
    // signalled after the client is gone.
    const std::shared_ptr<CManualEvent>& Event() const { return event_; }

private:
    CNetTransport* transport_ = nullptr;
    std::shared_ptr<CManualEvent> event_;
};

}  // namespace NetEx
