// CSocketTransport: message-oriented TCP connections (framing, compression, TLS) on the
// transport thread.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "netex/context_socket.h"
#include "netex/net_transport_base.h"

namespace NetEx {

// Settings of the synchronous socket open; read by the transport thread during the call. The
// two library names are a leftover of loading TLS at run time: they are taken and written to
// each TLS context's log, while the OpenSSL linked into the program does the work.
struct CSocketOpenParams {
    std::uint16_t version = 0x0202;
    bool tls = false;
    std::string cryptoLibrary;
    std::string sslLibrary;
};

// Readiness of a socket in the socket-event message (low word), as Winsock numbers it.
enum ESocketEvent : std::uint32_t {
    eSocketEvent_Read = 1,
    eSocketEvent_Write = 2,
    eSocketEvent_Connect = 16,
    eSocketEvent_Close = 32,
};

// Owns the socket part of the transport: the opened flag, the open settings, the log settings,
// the accepted socket contexts and the traffic totals. The posting calls run on the owner's
// thread and touch only the window (through posted tasks) and the client's event; the rest
// belongs to the transport thread, which learns of ready sockets from its waiter
// (CollectSockets, SocketsReady) and of finished name resolutions from the resolver threads,
// both by number-only message.
class CSocketTransport : public virtual CNetTransportBase {
public:
    CSocketTransport();
    ~CSocketTransport() override;

    // Synchronous open and close; close drops every socket context without notification.
    bool OpenSocket(const CSocketOpenParams& params);
    bool CloseSocket();
    bool IsSocketOpen() const { return opened_; }
    bool SetSocketLogParams(std::unique_ptr<CNetLogParams> params);
    // Posts the context for creation; a closed transport answers with eNetError_SocketNotOpen.
    bool PostCreateSocket(CNetClient* client, std::unique_ptr<CContextSocket> context);
    // Posts one message for the client's context.
    bool PostSocketSend(CNetClient* client, std::int32_t contextId, const void* bytes,
                        std::uint32_t size);
    // Synchronous on the client's event: removes the context; false on time-out or when the
    // client has no such context (it also gets eNetError_SocketNoContext then).
    bool DestroySocketContext(CNetClient* client, std::int32_t contextId, std::uint32_t timeoutMs);
    // Synchronous on the client's event: the context's notifications go to newClient from now.
    bool ReplaceSocketClient(CNetClient* client, std::int32_t contextId, CNetClient* newClient,
                             std::uint32_t timeoutMs);

protected:
    // On the transport thread: registers the handlers of the socket messages.
    void InitSocket();
    // On the transport thread at its end: closes the socket transport.
    void ExitSocket();
    void DetachContextsOf(CNetClient* client) override;
    void FillStatistics(CNetStatistics& statistics) const override;
    // The waiter's hooks: which sockets to watch, and which of them are ready.
    void CollectSockets(std::vector<curl_waitfd>& watched);
    void SocketsReady(const std::vector<curl_waitfd>& watched);

private:
    using ContextList = std::list<std::unique_ptr<CContextSocket>>;
    struct Failure {
        std::int32_t kind = 0;
        std::int32_t code = 0;
    };

    // The work of the posting calls, on the transport thread.
    bool Open(const CSocketOpenParams& params);
    bool Close();
    void SetLogParams(std::unique_ptr<CNetLogParams> params);
    void CreateContext(CNetClient* client, std::unique_ptr<CContextSocket> context);
    void Send(CNetClient* client, std::int32_t contextId, const std::vector<std::uint8_t>& bytes);
    bool RemoveContext(CNetClient* client, std::int32_t contextId);
    bool ReplaceClient(CNetClient* client, std::int32_t contextId, CNetClient* newClient);
    // The thread's own messages: a name resolution ended (eNetMessage_SocketResolved), a socket
    // is ready (eNetMessage_SocketEvent).
    platform::LRESULT OnResolved(platform::WPARAM w, platform::LPARAM l);
    platform::LRESULT OnSocketEvent(platform::WPARAM w, platform::LPARAM l);

    ContextList::iterator FindContext(CNetClient* client, std::int32_t id);
    // Reports the failure once (error line, certificate, OnSocketError) and removes the context.
    void Fail(ContextList::iterator it, Failure failure);
    static void SendSocketError(CNetClient* client, std::int32_t kind, std::int32_t code,
                                std::int32_t id);

    // The connect sequence and the byte moving (socket_io.cpp).
    Failure BeginConnect(CContextSocket& context);
    Failure OpenAndConnect(CContextSocket& context);
    Failure Connected(CContextSocket& context);
    Failure Receive(CContextSocket& context, bool* closed);
    Failure Deliver(CContextSocket& context, CBuffer& bytes);
    Failure PushOut(CContextSocket& context);
    Failure Flush(CContextSocket& context);
    static bool HasOutput(const CContextSocket& context);

    std::atomic<bool> opened_{false};
    // Transport thread only from here on.
    CSocketOpenParams openParams_;
    std::unique_ptr<CNetLogParams> logParams_;
    ContextList contexts_;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesReceived_ = 0;
    std::uintptr_t lastResolveHandle_ = 0;
};

}  // namespace NetEx
