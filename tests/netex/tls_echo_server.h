// A TLS server on loopback written straight on OpenSSL (memory BIOs over a loopback connection):
// it completes handshakes with its certificate and sends every application byte back.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/loopback.h"

namespace netex_testing {

// Owns the listener and one thread that serves the connections one after the other until the
// object goes.
class TlsEchoServer {
public:
    // The server is usable only when the context, certificate chain, key and listener all succeed;
    // otherwise no thread starts and ok() returns false.
    TlsEchoServer(const std::string& certificate, const std::string& key) {
        context_ = SSL_CTX_new(TLS_server_method());
        ok_ = context_ != nullptr &&
              SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) == 1 &&
              SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
              listener_.Port() != 0;
        if (ok_) thread_ = std::thread([this] { Run(); });
    }
    // stop_ ends the accept loop and any running Serve loop within about one 50 ms poll; the
    // context is freed only after the thread that uses it has been joined.
    ~TlsEchoServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (context_ != nullptr) SSL_CTX_free(context_);
    }
    TlsEchoServer(const TlsEchoServer&) = delete;
    TlsEchoServer& operator=(const TlsEchoServer&) = delete;

    bool ok() const { return ok_; }
    int Port() const { return listener_.Port(); }
    // Connections that completed a handshake.
    int Handshakes() const { return handshakes_; }

private:
    void Run() {
        while (!stop_) {
            // Accept polls for 50 ms, so stop_ is checked between tries; connections are served
            // one at a time on this thread.
            auto connection = listener_.Accept(50);
            if (connection) Serve(*connection);
        }
    }

    void Serve(platform::LoopbackConnection& connection) {
        SSL* ssl = SSL_new(context_);
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        // The SSL object takes ownership of both BIOs and frees them in SSL_free: in holds the
        // bytes read from the socket, and out collects the TLS records to send.
        SSL_set_bio(ssl, in, out);
        SSL_set_accept_state(ssl);
        bool handshaken = false;
        std::string received;
        char buffer[16384];
        while (!stop_) {
            received.clear();
            // Each round reads for up to 50 ms; a negative result means the peer closed, which
            // ends this connection.
            const int got = connection.Read(received, 50);
            if (got < 0) break;
            if (got > 0) BIO_write(in, received.data(), static_cast<int>(received.size()));
            // The handshake is retried every round until it completes, and it is counted once per
            // connection.
            if (!handshaken && SSL_do_handshake(ssl) == 1) {
                handshaken = true;
                ++handshakes_;
            }
            std::string echo;
            // Drains all decrypted application data, then echoes it back with one SSL_write.
            for (int n; handshaken && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) {
                echo.append(buffer, static_cast<std::size_t>(n));
            }
            if (!echo.empty()) SSL_write(ssl, echo.data(), static_cast<int>(echo.size()));
            std::string wire;
            // Everything OpenSSL produced, handshake replies and echoed records alike, is pulled
            // from the out BIO and written; a failed write ends the connection.
            for (int n; (n = BIO_read(out, buffer, sizeof buffer)) > 0;) {
                wire.append(buffer, static_cast<std::size_t>(n));
            }
            if (!wire.empty() && !connection.Write(wire)) break;
            // Clears OpenSSL's per-thread error queue, so errors left from a pending or failed
            // round do not reach later calls.
            ERR_clear_error();
        }
        SSL_free(ssl);
    }

    SSL_CTX* context_ = nullptr;
    platform::LoopbackListener listener_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    // Atomic because the test thread reads it while the server thread counts.
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

}  // namespace netex_testing
