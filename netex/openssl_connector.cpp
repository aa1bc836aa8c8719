/*
 * Runs a TLS client entirely in memory, so the socket context moves the encrypted bytes itself.
 * StartClient must come first: it builds the SSL context and object, hands both memory BIOs to the
 * SSL object and sets the host or address the peer's certificate must match. Each Pump then feeds
 * the received network bytes into the in-BIO and drives the handshake. It checks the peer once,
 * then encrypts queued application bytes and decrypts incoming records, and last collects whatever
 * OpenSSL wrote for the peer into the network send buffer. Every failure writes an "SSL error"
 * entry to the context's net log and yields kSslErrorCode.
 */
#include "netex/openssl_connector.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netex/net_log.h"
#include "netex/socket_framing.h"
#include "platform/tcp_socket.h"

namespace NetEx {

namespace {

// Space reserved for each SSL_read; reading repeats until OpenSSL needs more network bytes, so one
// step is not a limit on a pump.
constexpr std::uint32_t kReadStep = 16 * 1024;
// Application bytes per SSL_write, and the network bytes a pump lets pile up before it stops.
constexpr std::uint32_t kWriteSlice = 64 * 1024;
constexpr std::uint32_t kNetBacklog = 256 * 1024;
// Size of the name buffers, so each name field and the one-line name are cut to at most 255
// characters plus the terminator.
constexpr int kNameField = 256;

// Drops the first count bytes (count must not exceed Size) by moving the rest to the front and
// recommitting its length; for example, size 100 and count 60 leave the last 40 bytes at the
// start, size 40.
void ConsumeFront(CBuffer& buffer, std::uint32_t count) {
    const std::uint32_t left = buffer.Size() - count;
    if (left != 0) std::memmove(buffer.Data(), buffer.Data() + count, left);
    buffer.Clear();
    buffer.Commit(left);
}

// An empty string when there is no name or the name lacks the field (the lookup then returns a
// negative count).
std::string NameText(const X509_NAME* name, int nid) {
    char text[kNameField] = {};
    if (name == nullptr ||
        X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(name), nid, text, sizeof text) < 0) {
        return {};
    }
    return text;
}

CSslCertName DescribeName(const X509_NAME* name) {
    CSslCertName out;
    out.organization = NameText(name, NID_organizationName);
    out.unit = NameText(name, NID_organizationalUnitName);
    out.commonName = NameText(name, NID_commonName);
    out.mail = NameText(name, NID_pkcs9_emailAddress);
    out.country = NameText(name, NID_countryName);
    out.stateProvince = NameText(name, NID_stateOrProvinceName);
    out.town = NameText(name, NID_localityName);
    // The one-line form of the whole name goes into other; it stays empty without a name.
    if (name != nullptr) {
        char line[kNameField] = {};
        X509_NAME_oneline(name, line, sizeof line);
        out.other = line;
    }
    return out;
}

// One line per field, "<which> <label>: <value>", written even when the value is empty.
void LogName(CNetLogWriter& log, const char* which, const CSslCertName& name) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"Organization", &name.organization},
        {"Unit", &name.unit},
        {"CommonName", &name.commonName},
        {"Mail", &name.mail},
        {"Country", &name.country},
        {"StateProvince", &name.stateProvince},
        {"Town", &name.town},
        {"Other", &name.other}};
    for (const auto& [label, value] : fields) {
        log.Raw(std::string(which) + " " + label + ": " + *value + "\r\n");
    }
}

// Formats up to four strings into 512 characters, and longer output is cut; the defaults let
// formats with two or three conversions use it.
std::string Printf(const char* format, const char* a, const char* b, const char* c = "",
                   const char* d = "") {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

}  // namespace

COpenSSLConnectorBase::COpenSSLConnectorBase() = default;

COpenSSLConnectorBase::~COpenSSLConnectorBase() {
    if (ssl_ != nullptr) SSL_free(ssl_);  // frees both BIOs too
    // The SSL object keeps its own reference to the context, so freeing it first and the context
    // second is the order that releases both.
    if (context_ != nullptr) SSL_CTX_free(context_);
}

COpenSSLConnector::COpenSSLConnector(CLog* log) : log_(log) {}

COpenSSLConnector::~COpenSSLConnector() = default;

bool COpenSSLConnector::StartClient(const std::string& host) {
    ERR_clear_error();
    context_ = SSL_CTX_new(TLS_client_method());
    // Fail always returns kSslErrorCode, so this logs the error and returns false.
    if (context_ == nullptr) return Fail() == 0;
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    // The handshake runs to its end whatever the peer presents; its verification result is
    // checked right after, before any application byte moves, so a refusal can name the
    // certificate.
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    if (SSL_CTX_set_default_verify_paths(context_) != 1) return Fail() == 0;
    SSL_CTX_set_info_callback(context_, &COpenSSLConnector::InfoCallback);
    ssl_ = SSL_new(context_);
    networkIn_ = BIO_new(BIO_s_mem());
    networkOut_ = BIO_new(BIO_s_mem());
    if (ssl_ == nullptr || networkIn_ == nullptr || networkOut_ == nullptr) {
        if (networkIn_ != nullptr && ssl_ == nullptr) BIO_free(networkIn_);
        if (networkOut_ != nullptr && ssl_ == nullptr) BIO_free(networkOut_);
        networkIn_ = networkOut_ = nullptr;
        return Fail() == 0;
    }
    // From here the SSL object owns both BIOs, and the base destructor's SSL_free releases them.
    SSL_set_bio(ssl_, networkIn_, networkOut_);
    SSL_set_app_data(ssl_, this);
    platform::SocketAddress numeric;
    // A numeric address is matched against the certificate's IP entries and sends no server name;
    // a host name is matched against its DNS names and also sent as SNI.
    if (platform::SocketAddress::FromNumeric(host, 0, &numeric)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), numeric.Text().c_str()) != 1) {
            return Fail() == 0;
        }
    } else if (SSL_set1_host(ssl_, host.c_str()) != 1 ||
               SSL_set_tlsext_host_name(ssl_, host.c_str()) != 1) {
        return Fail() == 0;
    }
    // Client role only: the ClientHello is produced by the first Pump's SSL_do_handshake, not
    // here.
    SSL_set_connect_state(ssl_);
    return true;
}

// Handshake progress into the net log; the connector is found through the app data that
// StartClient set.
void COpenSSLConnector::InfoCallback(const SSL* ssl, int where, int ret) {
    auto* self = static_cast<COpenSSLConnector*>(SSL_get_app_data(ssl));
    if (self == nullptr || self->log_ == nullptr) return;
    const char* role = (where & SSL_ST_CONNECT) != 0  ? "SSL_connect"
                       : (where & SSL_ST_ACCEPT) != 0 ? "SSL_accept"
                                                      : "undefined";
    const char* state = SSL_state_string_long(ssl);
    CNetLogWriter log(self->log_);
    if ((where & SSL_CB_LOOP) != 0) {
        log.Raw(Printf("*** %s:%s\r\n", role, state));
    } else if ((where & SSL_CB_ALERT) != 0) {
        log.Raw(Printf("*** SSL3 alert %s:%s:%s\r\n", (where & SSL_CB_READ) != 0 ? "read" : "write",
                       SSL_alert_type_string_long(ret), SSL_alert_desc_string_long(ret)));
    } else if ((where & SSL_CB_EXIT) != 0) {
        // A zero return is a failure and a negative one an error; a positive exit is not logged.
        if (ret == 0) {
            log.Raw(Printf("*** %s:failed in %s\r\n", role, state));
        } else if (ret < 0) {
            log.Raw(Printf("*** %s: error in %s\r\n", role, state));
        }
    }
}

// Empties OpenSSL's error queue into one entry, one line per queued error, then closes it with the
// error line of kSslErrorCode.
std::int32_t COpenSSLConnector::Fail() {
    CNetLogWriter log(log_);
    log.Header("SSL error");
    char text[256];
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof text);
        log.Raw(std::string(text) + "\r\n");
    }
    log.ErrorLine(kSslErrorCode);
    return kSslErrorCode;
}

// Moves everything the out-BIO holds into netSend_; it stops early, leaving bytes in the BIO, when
// the buffer cannot grow or the read yields nothing.
void COpenSSLConnector::DrainNetworkOut() {
    for (;;) {
        const int pending = static_cast<int>(BIO_ctrl_pending(networkOut_));
        if (pending <= 0 || !GrowFor(netSend_, static_cast<std::uint32_t>(pending))) return;
        const int got = BIO_read(networkOut_, netSend_.WritePointer(pending), pending);
        if (got <= 0) return;
        netSend_.Commit(static_cast<std::uint32_t>(got));
    }
}

std::int32_t COpenSSLConnector::Pump() {
    if (ssl_ == nullptr) return kSslErrorCode;
    ERR_clear_error();
    // All received bytes go to the in-BIO at once; the memory BIO grows to hold them, so
    // netReceive_ is always empty afterwards.
    if (netReceive_.Size() != 0) {
        BIO_write(networkIn_, netReceive_.Data(), static_cast<int>(netReceive_.Size()));
        netReceive_.Clear();
    }
    if (!verified_) {
        const int done = SSL_do_handshake(ssl_);
        if (done != 1) {
            const int error = SSL_get_error(ssl_, done);
            DrainNetworkOut();
            // Handshake records are drained before waiting, so the socket can send them and bring
            // back the peer's answer.
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
            return Fail();
        }
        // Verification runs only after a complete handshake, and before any application byte is
        // encrypted.
        const std::int32_t refused = VerifyPeer();
        DrainNetworkOut();
        if (refused != 0) return refused;
    }
    // For example, 200 KiB queued and an empty network buffer give writes of 64, 64, 64 and 8 KiB;
    // a larger queue would stop once netSend_ reaches 256 KiB.
    while (appSend_.Size() > appSent_ && netSend_.Size() < kNetBacklog) {
        const std::uint32_t slice = std::min(appSend_.Size() - appSent_, kWriteSlice);
        const int written = SSL_write(ssl_, appSend_.Data() + appSent_, static_cast<int>(slice));
        if (written <= 0) {
            const int error = SSL_get_error(ssl_, written);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
            DrainNetworkOut();
            return Fail();
        }
        appSent_ += static_cast<std::uint32_t>(written);
        DrainNetworkOut();
    }
    // Fully sent bytes clear the buffer; once half or more is sent, the rest moves forward (100
    // KiB with 60 KiB sent leaves 40 KiB at offset 0); otherwise the offset is kept to avoid
    // moving a long tail.
    if (appSent_ == appSend_.Size()) {
        appSend_.Clear();
        appSent_ = 0;
    } else if (appSent_ >= appSend_.Size() / 2) {
        ConsumeFront(appSend_, appSent_);
        appSent_ = 0;
    }
    for (;;) {
        if (!GrowFor(appReceive_, kReadStep)) return Fail();
        const int got = SSL_read(ssl_, appReceive_.WritePointer(kReadStep), kReadStep);
        if (got > 0) {
            appReceive_.Commit(static_cast<std::uint32_t>(got));
            continue;
        }
        const int error = SSL_get_error(ssl_, got);
        // A close_notify from the peer (zero return) ends reading like a lack of data rather than
        // counting as a failure.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ||
            error == SSL_ERROR_ZERO_RETURN) {
            break;
        }
        DrainNetworkOut();
        return Fail();
    }
    // SSL_read can itself produce records for the peer, so the out-BIO is drained once more.
    DrainNetworkOut();
    return 0;
}

// The handshake ran with SSL_VERIFY_NONE, but OpenSSL still recorded the chain and host check; a
// peer without a certificate is refused as unspecified.
std::int32_t COpenSSLConnector::VerifyPeer() {
    const X509* certificate = SSL_get0_peer_certificate(ssl_);
    const long result =
        certificate == nullptr ? X509_V_ERR_UNSPECIFIED : SSL_get_verify_result(ssl_);
    if (result == X509_V_OK) {
        verified_ = true;
        return 0;
    }
    // An empty record stands in when there is no certificate; it stays until
    // TakeRefusedCertificate takes it.
    refused_ = certificate != nullptr ? DescribeCertificate(certificate)
                                      : std::make_unique<CSslCertData>();
    LogCertificate(*refused_);
    LogSession();
    CNetLogWriter log(log_);
    log.Header("SSL error");
    log.Raw(std::string("certificate refused: ") + X509_verify_cert_error_string(result) + " (" +
            std::to_string(result) + ")\r\n");
    log.ErrorLine(kSslErrorCode);
    return kSslErrorCode;
}

// The thumbprint stays all zeros unless the SHA-1 digest comes back with exactly its 20 bytes.
std::unique_ptr<CSslCertData> COpenSSLConnector::DescribeCertificate(const X509* certificate) {
    auto data = std::make_unique<CSslCertData>();
    data->subject = DescribeName(X509_get_subject_name(certificate));
    data->issuer = DescribeName(X509_get_issuer_name(certificate));
    unsigned int length = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    if (X509_digest(certificate, EVP_sha1(), digest, &length) == 1 &&
        length == sizeof data->thumbprint) {
        std::memcpy(data->thumbprint, digest, length);
    }
    return data;
}

void COpenSSLConnector::LogCertificate(const CSslCertData& data) {
    CNetLogWriter log(log_);
    log.Header("Certificate details");
    LogName(log, "Subject", data.subject);
    LogName(log, "Issuer", data.issuer);
    std::string thumbprint = "Thumbprint: ";
    // Two hex digits, a space and the terminator; the 20 bytes give 60 characters.
    char hex[4];
    for (const std::uint8_t byte : data.thumbprint) {
        std::snprintf(hex, sizeof hex, "%02X ", byte);
        thumbprint += hex;
    }
    log.Raw(thumbprint + "\r\n");
    log.End();
}

// Logs the peer key's size and type, then the protocol version and the cipher in use, each line
// only when OpenSSL has that value.
void COpenSSLConnector::LogSession() {
    CNetLogWriter log(log_);
    log.Header("SSL session info");
    char line[128];
    if (const X509* peer = SSL_get0_peer_certificate(ssl_)) {
        const EVP_PKEY* key = X509_get0_pubkey(peer);
        const int bits = key != nullptr ? EVP_PKEY_get_bits(key) : 0;
        const int type = key != nullptr ? EVP_PKEY_get_base_id(key) : 0;
        std::snprintf(line, sizeof line, "%d bit %s\r\n", bits,
                      type == EVP_PKEY_RSA   ? "RSA"
                      : type == EVP_PKEY_DSA ? "DSA"
                                             : OBJ_nid2sn(type));
        log.Raw(line);
    }
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_)) {
        const std::string bits = std::to_string(SSL_CIPHER_get_bits(cipher, nullptr)) + " bits";
        log.Raw(Printf("Using %s, cipher %s: %s, %s\r\n", SSL_get_version(ssl_),
                       SSL_CIPHER_get_version(cipher), SSL_CIPHER_get_name(cipher), bits.c_str()));
    }
    log.End();
}

}  // namespace NetEx
