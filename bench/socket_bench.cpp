// Messages per second of 1 KiB length-framed messages over loopback TLS: the socket transport
// (sending every message and taking every echo as a message) against a minimal client written
// straight on OpenSSL, both talking to the same OpenSSL echo server in the same run. Prints
// "name value unit" lines; best of three rounds.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "netex/net_transport.h"
#include "netex/tls_echo_server.h"
#include "platform/process.h"
#include "platform/tcp_socket.h"
#include "support/test_authority.h"

namespace {

// Each rate is kMessages divided by the seconds until every echo is back, so 20000 messages echoed
// in 0.5 s report 40000 msg/s.
constexpr int kMessages = 20000;
// Payload bytes per message; the baseline adds its own 4-byte length header, so one frame on its
// wire is 1028 bytes.
constexpr std::uint32_t kMessageSize = 1024;
constexpr int kRounds = 3;
constexpr int kWindow = 64;  // messages the baseline keeps in flight

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The atomics are read by TransportRate's polling loop while the callbacks set them.
class CountingClient : public NetEx::CNetClient {
public:
    void OnSocketData(std::int32_t, CBuffer* message) override {
        // Only echoes of exactly kMessageSize count, so a message of another size leaves received_
        // short and the run ends at the 120 s limit with rate 0.
        if (message->Size() == kMessageSize) ++received_;
    }
    // Setting failed_ ends TransportRate's wait early, and it then returns 0.
    void OnSocketError(std::unique_ptr<NetEx::CNetErrorInfo> error) override {
        std::fprintf(stderr, "socket error kind %d code %d\n", error->kind, error->code);
        failed_ = true;
    }
    std::atomic<int> received_{0};
    std::atomic<bool> failed_{false};
};

// The transport: all messages posted at once, done when every echo arrived.
double TransportRate(int port) {
    NetEx::CNetTransport transport;
    CountingClient client;
    if (!transport.Start()) return 0;
    NetEx::CSocketOpenParams params;
    params.tls = true;
    if (!transport.OpenSocket(params)) return 0;
    client.SetTransport(&transport);
    auto context = std::make_unique<NetEx::CContextSocket>();
    // Socket id 1 here is the id every PostSocketSend below uses; the framing asks the transport
    // for TLS with length-prefixed messages.
    context->Setup(1, "", "http://127.0.0.1:" + std::to_string(port),
                   NetEx::eSocketFraming_Tls | NetEx::eSocketFraming_Length, 0);
    transport.PostCreateSocket(&client, std::move(context));
    const std::string message(kMessageSize, 'm');
    // The clock starts once the socket is only posted, so connecting and the TLS handshake are
    // timed too, as in OpenSslRate.
    const Clock::time_point start = Clock::now();
    // All messages are posted at once, with no window, unlike the baseline's kWindow.
    for (int i = 0; i < kMessages; ++i) {
        transport.PostSocketSend(&client, 1, message.data(), kMessageSize);
    }
    // Polls every 200 µs until all echoes arrived, an error was reported, or 120 s passed.
    while (client.received_ < kMessages && !client.failed_ && Seconds(start) < 120) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds = Seconds(start);
    const bool ok = client.received_ == kMessages;
    // The client is detached, waiting without limit, before it goes out of scope at return.
    transport.DetachClient(&client, platform::kInfinite);
    client.SetTransport(nullptr);
    return ok ? kMessages / seconds : 0;
}

// Writes every byte, waiting while the socket is full; false when the connection failed.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        int error = 0;
        const long sent = platform::SendTcp(fd, bytes.data() + at,
                                            static_cast<std::uint32_t>(bytes.size() - at), &error);
        if (sent > 0) {
            at += static_cast<std::size_t>(sent);
        } else if (error != platform::kWsaWouldBlock || !platform::WaitTcpSocket(fd, true, 5000)) {
            return false;
        }
    }
    return true;
}

// Appends what arrives within timeoutMs; false when the connection ended.
bool ReadSome(int fd, std::string& out, std::uint32_t timeoutMs) {
    // Nothing arriving within the timeout is not a failure: true with nothing appended.
    if (!platform::WaitTcpSocket(fd, false, timeoutMs)) return true;
    char buffer[65536];
    for (;;) {
        int error = 0;
        const long got = platform::ReceiveTcp(fd, buffer, sizeof buffer, &error);
        if (got > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        // Reading drains until would-block, which means the connection is still open; a closed
        // peer (0) or another error gives false.
        return got < 0 && error == platform::kWsaWouldBlock;
    }
}

// A minimal OpenSSL client on a loopback connection, kWindow messages in flight.
double OpenSslRate(int port, const std::string& anchor) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, anchor.c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(context);
    // Memory BIOs keep OpenSSL off the socket: ciphertext it produces is taken from out by pushOut
    // and written to fd, and bytes read from fd are fed into in.
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);
    platform::SocketAddress address;
    platform::SocketAddress::FromNumeric("127.0.0.1", static_cast<std::uint16_t>(port), &address);
    int error = 0;
    const int fd = platform::OpenTcpSocket(address, &error);
    // A non-blocking connect may report would-block; it then counts as connected only if the
    // socket becomes writable within 5 s and reports no error.
    const int connected = fd < 0 ? -1 : platform::ConnectTcpSocket(fd, address);
    double rate = 0;
    if (connected == 0 ||
        (connected == platform::kWsaWouldBlock && platform::WaitTcpSocket(fd, true, 5000) &&
         platform::TcpConnectResult(fd) == 0)) {
        std::string framed(4 + kMessageSize, 'm');
        // Big-endian 4-byte length before the payload: 1024 gives the bytes 00 00 04 00.
        framed[0] = framed[1] = 0;
        framed[2] = static_cast<char>(kMessageSize >> 8);
        framed[3] = static_cast<char>(kMessageSize & 0xFF);
        char buffer[65536];
        const auto pushOut = [&] {
            std::string wire;
            for (int n; (n = BIO_read(out, buffer, sizeof buffer)) > 0;) wire.append(buffer, n);
            return wire.empty() || WriteAll(fd, wire);
        };
        const Clock::time_point start = Clock::now();
        long long echoed = 0;
        int sent = 0;
        const long long total = static_cast<long long>(kMessages) * framed.size();
        bool ok = true;
        while (ok && echoed < total && Seconds(start) < 120) {
            if (SSL_is_init_finished(ssl)) {
                while (sent < kMessages &&
                       sent - echoed / static_cast<long long>(framed.size()) < kWindow) {
                    SSL_write(ssl, framed.data(), static_cast<int>(framed.size()));
                    ++sent;
                }
            } else {
                // Each handshake step leaves bytes in out for pushOut; it is called again on each
                // pass with the peer's reply fed in.
                SSL_do_handshake(ssl);
            }
            ok = pushOut();
            std::string wire;
            // A connection that ended stops the loop, leaving echoed short of total and rate 0.
            if (!ReadSome(fd, wire, 1000)) break;
            BIO_write(in, wire.data(), static_cast<int>(wire.size()));
            if (!SSL_is_init_finished(ssl)) continue;
            // echoed counts decrypted bytes, headers included, which is what total is measured in.
            for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) echoed += n;
            // Flushed again because reading can leave TLS records waiting in out.
            ok = ok && pushOut();
        }
        if (echoed == total) rate = kMessages / Seconds(start);
    }
    platform::CloseTcpSocket(fd);
    SSL_free(ssl);
    SSL_CTX_free(context);
    return rate;
}

}  // namespace

int main() {
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("socket_bench." + std::to_string(platform::CurrentProcessId())))
                                   .string();
    std::filesystem::create_directories(folder);
    testing_support::TestAuthority authority;
    std::string error;
    if (!testing_support::MakeTestAuthority(folder, "IP:127.0.0.1", &authority, &error)) {
        std::fprintf(stderr, "socket_bench: %s\n", error.c_str());
        return 1;
    }
    // Points OpenSSL's default certificate file at the test authority; OpenSslRate loads the same
    // file explicitly.
    setenv("SSL_CERT_FILE", authority.certificate.c_str(), 1);
    double ours = 0;
    double baseline = 0;
    // Each round gives each client a fresh echo server, alternating the two, and keeps each one's
    // best rate.
    for (int round = 0; round < kRounds; ++round) {
        {
            netex_testing::TlsEchoServer server(authority.server.certificate, authority.server.key);
            ours = std::max(ours, TransportRate(server.Port()));
        }
        {
            netex_testing::TlsEchoServer server(authority.server.certificate, authority.server.key);
            baseline = std::max(baseline, OpenSslRate(server.Port(), authority.certificate));
        }
    }
    std::filesystem::remove_all(folder);
    std::printf("socket_msgs_per_s %.0f msg/s\n", ours);
    std::printf("socket_openssl_msgs_per_s %.0f msg/s\n", baseline);
    // Fails when either client returned 0, that is, did not get every echo back.
    return ours > 0 && baseline > 0 ? 0 : 1;
}
