// COpenSSLConnector: TLS for a socket context, with OpenSSL working on memory BIOs, so the
// context's own non-blocking socket carries the bytes.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/buffer.h"
#include "common/log.h"
#include "netex/net_types.h"

namespace NetEx {

// Owns the SSL context, the SSL object and its two memory BIOs (network in, network out).
class COpenSSLConnectorBase {
public:
    COpenSSLConnectorBase();
    virtual ~COpenSSLConnectorBase();
    COpenSSLConnectorBase(const COpenSSLConnectorBase&) = delete;
    COpenSSLConnectorBase& operator=(const COpenSSLConnectorBase&) = delete;

protected:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* networkIn_ = nullptr;   // bytes from the peer, written here
    BIO* networkOut_ = nullptr;  // bytes for the peer, read from here
};

// A TLS client (TLS 1.2 at least) whose peer is verified against the system's trusted
// certificates (plus SSL_CERT_FILE / SSL_CERT_DIR, which OpenSSL itself honours) and must carry
// the host's name or address. Adds the four buffers it moves bytes between and writes its
// progress into the context's net log. Belongs to one socket context, on the transport thread.
//
// Application bytes are held back until the handshake is done and the peer verified. A pump
// encrypts them in slices and stops while the network send buffer holds a backlog, so a long
// queue of messages is not turned into one huge buffer of records at once.
class COpenSSLConnector : public COpenSSLConnectorBase {
public:
    // The code every TLS failure is reported with.
    static constexpr std::int32_t kSslErrorCode = 10107;

    explicit COpenSSLConnector(CLog* log);
    ~COpenSSLConnector() override;

    // Prepares the client for host (a name or a numeric address); false after an "SSL error"
    // entry.
    bool StartClient(const std::string& host);

    // Moves bytes as far as they go: network receive -> TLS -> application receive, application
    // send -> TLS -> network send, the handshake in between. Returns 0, or kSslErrorCode after
    // the failure was logged; a refused certificate leaves its details in Certificate().
    std::int32_t Pump();

    bool HandshakeDone() const { return verified_; }
    // Application bytes the next pump would encrypt (none before the peer is verified).
    bool HasAppOutput() const { return verified_ && appSend_.Size() > appSent_; }
    // The refused peer's certificate, once (null when none was refused).
    std::unique_ptr<CSslCertData> TakeRefusedCertificate() { return std::move(refused_); }

    CBuffer& AppSend() { return appSend_; }
    CBuffer& NetSend() { return netSend_; }
    const CBuffer& NetSend() const { return netSend_; }
    CBuffer& NetReceive() { return netReceive_; }
    CBuffer& AppReceive() { return appReceive_; }

    // Certificate fields of x509 (an X509*), for logs and notifications.
    static std::unique_ptr<CSslCertData> DescribeCertificate(const X509* certificate);

private:
    static void InfoCallback(const SSL* ssl, int where, int ret);
    std::int32_t Fail();
    std::int32_t VerifyPeer();
    void LogCertificate(const CSslCertData& data);
    void LogSession();
    void DrainNetworkOut();

    CLog* log_;
    bool verified_ = false;
    std::unique_ptr<CSslCertData> refused_;
    CBuffer appSend_;
    std::uint32_t appSent_ = 0;  // bytes at the start of appSend_ already encrypted
    CBuffer netSend_;
    CBuffer netReceive_;
    CBuffer appReceive_;
};

}  // namespace NetEx
