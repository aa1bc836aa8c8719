/*
 * Creates the client's shared detach event, detaches a still-attached client when it is destroyed,
 * and gives every notification an empty default body.
 */
#include "netex/net_client.h"

#include "netex/net_transport.h"
#include "netex/request_httx.h"
#include "platform/types.h"

namespace NetEx {

CNetClient::CNetClient() : event_(std::make_shared<CManualEvent>()) {}

CNetClient::~CNetClient() {
    // DetachClient waits here without limit until the transport has let go of the client, so a
    // notification must not destroy its own client; a client never attached skips the wait.
    if (transport_ != nullptr) transport_->DetachClient(this, platform::kInfinite);
}

// An owned argument is released when the parameter goes out of scope.
void CNetClient::OnStatistics(std::unique_ptr<CNetStatistics>) {}
void CNetClient::OnContextCreated(std::int32_t) {}
void CNetClient::OnContextModified(std::int32_t) {}
void CNetClient::OnContextDestroyed(std::int32_t) {}
void CNetClient::OnRequestProgress(IRequestHttx*) {}
void CNetClient::OnRequestCompleted(std::unique_ptr<IRequestHttx>) {}
void CNetClient::OnHttpError(std::unique_ptr<CNetErrorInfo>) {}
void CNetClient::OnSocketConnected(std::int32_t) {}
void CNetClient::OnSocketError(std::unique_ptr<CNetErrorInfo>) {}
void CNetClient::OnSocketData(std::int32_t, CBuffer*) {}
void CNetClient::OnCertificate(std::int32_t, std::unique_ptr<CSslCertData>) {}
void CNetClient::OnReservedValue(std::intptr_t) {}
void CNetClient::OnReservedObject(std::unique_ptr<CNetObject>) {}

}  // namespace NetEx
