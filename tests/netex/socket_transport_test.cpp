// The socket transport against loopback servers written here: framing, compression, closing
// peers, refused connections, name resolution, and TLS against a server on OpenSSL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "netex/net_transport.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "socket_client.h"
#include "support/temp_dir.h"
#include "support/test_authority.h"
#include "tls_echo_server.h"

namespace {

using namespace NetEx;
using netex_testing::SocketClient;
using netex_testing::TlsEchoServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;

// Every context here uses this id, and LogPath hard-codes the matching "Context3" file name.
constexpr std::int32_t kId = 3;

// Length framing as a peer writes it: four big-endian bytes, then the message, so "first" becomes
// 00 00 00 05 followed by its five letters.
std::string Framed(const std::string& message) {
    const auto n = static_cast<std::uint32_t>(message.size());
    const char prefix[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                            static_cast<char>(n >> 8), static_cast<char>(n)};
    return std::string(prefix, 4) + message;
}

// Raw deflate and inflate by zlib itself, as a peer would do them.
std::string PeerDeflate(const std::string& text) {
    z_stream stream{};
    // Window bits of -15 select raw deflate with no zlib header or trailer; because the output is
    // sized with deflateBound, one Z_FINISH call completes the stream.
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string PeerInflate(const std::string& raw) {
    z_stream stream{};
    inflateInit2(&stream, -15);
    // Output is capped at 1 MiB, and anything that does not reach the stream end within it comes
    // back as "<damaged>", so a bad body shows up in what the peer recorded.
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : "<damaged>";
}

// A loopback peer that runs a script on the one connection it accepts, on its own thread.
class ScriptedPeer {
public:
    using Script = std::function<void(platform::LoopbackConnection&)>;
    // listener_ is declared before thread_, so it is listening before the thread starts using it;
    // Accept waits up to 5000 ms, and the script is skipped when nobody connects.
    explicit ScriptedPeer(Script script, bool ipv6 = false)
        : listener_(ipv6), thread_([this, script = std::move(script)] {
              auto connection = listener_.Accept(5000);
              if (connection) script(*connection);
          }) {}
    // Joins the peer thread, so every script must end on its own; the tests close the client side
    // first, which ends each script's final ReadBytes.
    ~ScriptedPeer() { thread_.join(); }
    int Port() const { return listener_.Port(); }

private:
    platform::LoopbackListener listener_;
    std::thread thread_;
};

// Reads from the connection until `count` bytes arrived (or five seconds passed).
std::string ReadBytes(platform::LoopbackConnection& connection, std::size_t count) {
    std::string got;
    // At most 100 reads of 50 ms each, about five seconds in all; a negative Read result means the
    // connection closed and ends the loop early.
    for (int i = 0; i < 100 && got.size() < count; ++i) {
        if (connection.Read(got, 50) < 0) break;
    }
    return got;
}

class SocketTransportTest : public ::testing::Test {
protected:
    // The socket layer is opened with TLS and named crypto libraries, which the TLS test later
    // finds in the log; flush keeps the log file current, so Log() can read it while the context
    // still runs.
    void SetUp() override {
        ASSERT_TRUE(transport_.Start());
        CSocketOpenParams params;
        params.tls = true;
        params.cryptoLibrary = "libeay32.dll";
        params.sslLibrary = "ssleay32.dll";
        ASSERT_TRUE(transport_.OpenSocket(params));
        auto log = std::make_unique<CNetLogParams>();
        log->folder = logs_.path() + "/";
        log->flush = true;
        ASSERT_TRUE(transport_.SetSocketLogParams(std::move(log)));
        client_.SetTransport(&transport_);
    }
    void TearDown() override {
        transport_.DetachClient(&client_, platform::kInfinite);
        client_.SetTransport(nullptr);
    }

    // Creation is only posted to the transport thread: failures to resolve or connect arrive later
    // through OnSocketError, not as a false return here.
    void Create(const std::string& url, std::uint32_t framing, std::uint8_t terminator = 0) {
        auto context = std::make_unique<CContextSocket>();
        ASSERT_TRUE(context->Setup(kId, "", url, framing, terminator));
        ASSERT_TRUE(transport_.PostCreateSocket(&client_, std::move(context)));
    }
    void Send(const std::string& message) {
        ASSERT_TRUE(transport_.PostSocketSend(&client_, kId, message.data(),
                                              static_cast<std::uint32_t>(message.size())));
    }
    // The context's net log so far.
    std::string LogPath() const {
        // The per-context log file is named after the process id and context id 3.
        return logs_ / (std::to_string(platform::CurrentProcessId()) + ".Socket.Context3.log");
    }
    std::string Log() const { return testing_support::ReadFileOrEmpty(LogPath()); }

    TempDir logs_;
    CNetTransport transport_;
    SocketClient client_;
};

// TLS contexts use this http URL too; TLS is chosen by the framing flag, not by the scheme.
std::string Url(int port, const std::string& host = "127.0.0.1") {
    return "http://" + host + ":" + std::to_string(port);
}

// The peer sends its bytes in the given pieces, pausing between them, so the transport sees
// several messages in one read and one message over several reads.
TEST_F(SocketTransportTest, FramedMessagesArriveWholeAndOneByOne) {
    struct Case {
        const char* what;
        std::uint32_t framing;
        std::vector<std::string> pieces;
        std::vector<std::string> expected;
    };
    // 70000 bytes need the third prefix byte (70000 > 65535), and the first piece holds only 2
    // bytes of the prefix, so the assembler must keep half a prefix; the pieces are 2, 40000 and
    // 30002 bytes.
    const std::string big(70000, 'b');
    const std::string framedBig = Framed(big);
    const Case cases[] = {
        {"two length-framed messages in one read",
         eSocketFraming_Length,
         {Framed("first") + Framed("second")},
         {"first", "second"}},
        {"a length-framed message split over reads",
         eSocketFraming_Length,
         {framedBig.substr(0, 2), framedBig.substr(2, 40000), framedBig.substr(40002)},
         {big}},
        {"terminator framing",
         eSocketFraming_Terminator,
         {"one\n", "two\nthr", "ee\n"},
         {"one", "two", "three"}},
        {"an empty length-framed message", eSocketFraming_Length, {Framed("")}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            ScriptedPeer peer([&](platform::LoopbackConnection& connection) {
                for (const std::string& piece : c.pieces) {
                    connection.Write(piece);
                    platform::SleepMs(60);
                }
                // Keeps the connection open until the client closes it, so the peer never ends a
                // context before its messages are checked.
                ReadBytes(connection, 1);  // until the client goes
            });
            Create(Url(peer.Port()), c.framing, '\n');
            ASSERT_TRUE(client_.WaitMessages(c.expected.size()));
            // Waits a little longer to catch any message delivered past the expected count, which
            // the equality below would then reject.
            platform::SleepMs(100);
            EXPECT_EQ(client_.Messages(), c.expected);
            // Destroying the context closes the client side, which ends the peer's ReadBytes so
            // the join at the end of the scope returns.
            ASSERT_TRUE(transport_.DestroySocketContext(&client_, kId, 5000));
        }
        // The same client and id are reused, so each case starts from empty records.
        client_.Reset();
    }
}

TEST_F(SocketTransportTest, CompressedMessagesTravelBothWays) {
    const std::string shortText = "hi";  // deflates to a few bytes, under the 30 reserved
    const std::string longText(5000, 'z');
    std::string peerGot;
    {
        ScriptedPeer peer([&](platform::LoopbackConnection& connection) {
            // Two messages from the client: length-prefixed raw deflate.
            std::string wire = ReadBytes(connection, 8);
            for (int i = 0; i < 2; ++i) {
                while (wire.size() < 4) wire += ReadBytes(connection, 4 - wire.size());
                const std::uint32_t n = (std::uint32_t(std::uint8_t(wire[0])) << 24) |
                                        (std::uint32_t(std::uint8_t(wire[1])) << 16) |
                                        (std::uint32_t(std::uint8_t(wire[2])) << 8) |
                                        std::uint8_t(wire[3]);
                while (wire.size() < 4 + n) wire += ReadBytes(connection, 4 + n - wire.size());
                // Bodies from the client are raw deflate without the 2-byte header, since
                // PeerInflate takes them as they are; "|" marks the end of each message.
                peerGot += PeerInflate(wire.substr(4, n)) + "|";
                wire.erase(0, 4 + n);
            }
            // The answers: each behind the 2-byte header the receiving side skips.
            connection.Write(Framed("\x78\x9c" + PeerDeflate("ok")) +
                             Framed("\x78\x9c" + PeerDeflate(longText)));
            ReadBytes(connection, 1);
        });
        // CompressHeader only changes the receiving side: incoming bodies carry two header bytes
        // to skip, while outgoing ones are sent as plain raw deflate.
        Create(Url(peer.Port()),
               eSocketFraming_Length | eSocketFraming_Compress | eSocketFraming_CompressHeader);
        Send(shortText);
        Send(longText);
        ASSERT_TRUE(client_.WaitMessages(2));
        EXPECT_THAT(client_.Messages(), ElementsAre("ok", longText));
        ASSERT_TRUE(transport_.DestroySocketContext(&client_, kId, 5000));
    }
    // Checked after the scope, so the peer thread has been joined and peerGot is complete.
    EXPECT_EQ(peerGot, shortText + "|" + longText + "|");
    EXPECT_TRUE(client_.Errors().empty());
}

TEST_F(SocketTransportTest, APeerClosingMidMessageEndsTheContextWithoutThePart) {
    ScriptedPeer peer([&](platform::LoopbackConnection& connection) {
        // Framed("never finished") is 18 bytes; the first 9 are the prefix plus five body bytes,
        // which must never surface as a message.
        connection.Write(Framed("whole") + Framed("never finished").substr(0, 9));
        platform::SleepMs(100);
        connection.Close();
    });
    Create(Url(peer.Port()), eSocketFraming_Length);
    ASSERT_TRUE(client_.WaitError());
    EXPECT_THAT(client_.Messages(), ElementsAre("whole"));
    const CNetErrorInfo error = client_.Errors().front();
    EXPECT_EQ(error.kind, eNetError_SocketClosed);
    EXPECT_EQ(error.code, 10054);
    // The error carries the context id, and the log records the close.
    EXPECT_EQ(error.id, kId);
    EXPECT_THAT(Log(), HasSubstr("Socket closed"));
    // The context is gone.
    EXPECT_FALSE(transport_.DestroySocketContext(&client_, kId, 5000));
}

TEST_F(SocketTransportTest, ConnectingFailuresAreReportedWithTheirStep) {
    struct Case {
        const char* what;
        std::string url;
        std::int32_t kind;
        std::int32_t code;
        const char* logged;
    };
    // FreeLoopbackPort gives a loopback port nobody listens on, so the connect step fails;
    // .invalid is a reserved top-level name that never resolves, so that case fails at the resolve
    // step instead.
    const Case cases[] = {
        {"nothing listens", Url(platform::FreeLoopbackPort()), eNetError_SocketConnect, 10061,
         "Winsock error 10061:"},
        {"nothing listens on the IPv6 loopback",
         "http://[::1]:" + std::to_string(platform::FreeLoopbackPort()), eNetError_SocketConnect,
         10061, "IP:   ::1\r\n"},
        {"an unknown host", "http://no-such-host.invalid:80", eNetError_SocketResolve, 11001,
         "Resolving address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Create(c.url, eSocketFraming_Length);
        // Two waits in a row give a slow name lookup twice the WaitUntil span before the case
        // fails.
        ASSERT_TRUE(WaitUntil([&] { return !client_.Errors().empty(); }) ||
                    WaitUntil([&] { return !client_.Errors().empty(); }));
        const CNetErrorInfo error = client_.Errors().back();
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.id, kId);
        // The log names the failing step; the IPv6 case checks that the ::1 address was logged.
        EXPECT_THAT(Log(), HasSubstr(c.logged));
        // Clears the records so that each case reads only its own errors.
        client_.Reset();
    }
}

TEST_F(SocketTransportTest, AHostNameIsResolvedBeforeConnecting) {
    ScriptedPeer peer([&](platform::LoopbackConnection& connection) {
        connection.Write("hello\n");
        ReadBytes(connection, 1);
    });
    Create(Url(peer.Port(), "localhost"), eSocketFraming_Terminator, '\n');
    ASSERT_TRUE(client_.WaitMessages(1));
    EXPECT_THAT(client_.Messages(), ElementsAre("hello"));
    EXPECT_THAT(client_.Connected(), ElementsAre(kId));
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Resolving address"));
    EXPECT_THAT(log, HasSubstr("Address resolved"));
    EXPECT_THAT(log, HasSubstr("IP:   127.0.0.1\r\n"));
    // The received text appears in the log between the start, middle and end markers, as "hello"
    // in two places without its terminator.
    EXPECT_THAT(
        log, HasSubstr("<Started Receiving>\nhello<Middle of Receiving>\nhello<End Receiving>\n"));
    ASSERT_TRUE(transport_.DestroySocketContext(&client_, kId, 5000));
}

TEST_F(SocketTransportTest, AnIpv6PeerExchangesMessagesBothWays) {
    std::string received;
    {
        ScriptedPeer peer(
            [&](platform::LoopbackConnection& connection) {
                connection.Write("over six\n");
                received = ReadBytes(connection, 6);
            },
            true);
        // A port of 0 means the IPv6 loopback listener could not open.
        ASSERT_NE(peer.Port(), 0) << "no IPv6 loopback here";
        Create(Url(peer.Port(), "[::1]"), eSocketFraming_Terminator, '\n');
        ASSERT_TRUE(client_.WaitMessages(1));
        EXPECT_THAT(client_.Messages(), ElementsAre("over six"));
        // Terminator framing appends '\n' on send, so the peer reads the six bytes "back!\n";
        // leaving the scope joins the peer after it has read them.
        Send("back!");
    }
    EXPECT_EQ(received, "back!\n");  // the peer has closed since: the context ended with it
}

TEST_F(SocketTransportTest, MessagesToAContextThatIsNotThereAreAnswered) {
    // No context exists yet: Send, Destroy and Replace each yield one SocketNoContext error with
    // code 0, three in all, while Destroy and Replace also return false at once.
    Send("lost");
    EXPECT_FALSE(transport_.DestroySocketContext(&client_, 99, 5000));
    SocketClient other;
    EXPECT_FALSE(transport_.ReplaceSocketClient(&client_, 99, &other, 5000));
    ASSERT_TRUE(WaitUntil([&] { return client_.Errors().size() == 3; }));
    for (const CNetErrorInfo& error : client_.Errors()) {
        EXPECT_EQ(error.kind, eNetError_SocketNoContext);
        EXPECT_EQ(error.code, 0);
    }
    ASSERT_TRUE(transport_.CloseSocket());
    // Once the socket layer is closed, creating a context is answered with SocketNotOpen.
    Create(Url(1), eSocketFraming_Length);
    ASSERT_TRUE(WaitUntil([&] { return client_.Errors().size() == 4; }));
    EXPECT_EQ(client_.Errors().back().kind, eNetError_SocketNotOpen);
}

// TLS against a server on OpenSSL: the server's certificate comes from a test authority that
// is trusted through SSL_CERT_FILE, or not at all.
class SocketTlsTest : public SocketTransportTest {
protected:
    void SetUp() override {
        SocketTransportTest::SetUp();
        std::string error;
        ASSERT_TRUE(
            testing_support::MakeTestAuthority(pki_.path(), "IP:127.0.0.1", &authority_, &error))
            << error;
    }
    TempDir pki_;
    testing_support::TestAuthority authority_;
};

TEST_F(SocketTlsTest, AGoodExchangeCarriesFramedMessages) {
    // Sets SSL_CERT_FILE to the authority's certificate for this test only, so the client trusts
    // the server.
    ScopedEnv anchor("SSL_CERT_FILE", authority_.certificate);
    TlsEchoServer server(authority_.server.certificate, authority_.server.key);
    ASSERT_TRUE(server.ok());
    Create(Url(server.Port()), eSocketFraming_Tls | eSocketFraming_Length);
    // Sent before the handshake, so the transport has to hold it until the TLS session is up; the
    // echo returns it first.
    Send("before the handshake");
    // The second send waits for the connection, so the two messages arrive in a known order.
    ASSERT_TRUE(WaitUntil([&] { return client_.Connected().size() == 1; }));
    Send(std::string(3000, 'x'));
    ASSERT_TRUE(client_.WaitMessages(2));
    EXPECT_THAT(client_.Messages(), ElementsAre("before the handshake", std::string(3000, 'x')));
    EXPECT_TRUE(client_.Errors().empty());
    EXPECT_EQ(server.Handshakes(), 1);
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("*** SSL_connect:"));
    EXPECT_THAT(log, HasSubstr("\"libeay32.dll\", \"ssleay32.dll\""));
    // The totals count the bytes on the wire: framing and TLS records on top of the messages.
    ASSERT_TRUE(transport_.PostStatistics(&client_));
    ASSERT_TRUE(WaitUntil([&] { return !client_.Statistics().empty(); }));
    const CNetStatistics totals = client_.Statistics().front();
    // 20 is the length of "before the handshake" and 8 is the two 4-byte prefixes; TLS records add
    // more on top, so the totals must be strictly greater.
    EXPECT_GT(totals.socketSent, 3000u + 20u + 8u);
    EXPECT_GT(totals.socketReceived, 3000u + 20u + 8u);
    // No HTTP traffic ran, so the HTTP counter stays at zero.
    EXPECT_EQ(totals.httxSent, 0u);
    ASSERT_TRUE(transport_.DestroySocketContext(&client_, kId, 5000));
}

// Without log settings the contexts have no net log, and every entry is skipped.
TEST_F(SocketTlsTest, AnExchangeWithoutNetLogWorksTheSame) {
    ScopedEnv anchor("SSL_CERT_FILE", authority_.certificate);
    TlsEchoServer server(authority_.server.certificate, authority_.server.key);
    ASSERT_TRUE(server.ok());
    // A second transport that never gets SetSocketLogParams or library names; the message is
    // framed by a '\0' terminator.
    CNetTransport quiet;
    SocketClient client;
    ASSERT_TRUE(quiet.Start());
    CSocketOpenParams params;
    params.tls = true;
    ASSERT_TRUE(quiet.OpenSocket(params));
    client.SetTransport(&quiet);
    auto context = std::make_unique<CContextSocket>();
    ASSERT_TRUE(context->Setup(kId, "", Url(server.Port()),
                               eSocketFraming_Tls | eSocketFraming_Terminator, '\0'));
    ASSERT_TRUE(quiet.PostCreateSocket(&client, std::move(context)));
    ASSERT_TRUE(quiet.PostSocketSend(&client, kId, "ping", 4));
    ASSERT_TRUE(client.WaitMessages(1));
    EXPECT_THAT(client.Messages(), ElementsAre("ping"));
    // Detached explicitly before quiet and client leave the scope; client is destroyed first
    // because it is declared later.
    quiet.DetachClient(&client, platform::kInfinite);
    client.SetTransport(nullptr);
}

TEST_F(SocketTlsTest, AnUntrustedOrMisnamedPeerIsRefusedWithItsCertificateLogged) {
    struct Case {
        const char* what;
        std::string anchor;  // SSL_CERT_FILE
        std::string host;
        const char* reason;
    };
    // The first case leaves the test authority out of SSL_CERT_FILE, so the chain cannot be
    // verified; the second trusts it but connects to localhost, a name the certificate does not
    // carry.
    const Case cases[] = {
        {"an authority nobody trusts", "", "127.0.0.1", "unable to get local issuer certificate"},
        {"a name the certificate does not carry", authority_.certificate, "localhost",
         "hostname mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv anchor("SSL_CERT_FILE", c.anchor);
        TlsEchoServer server(authority_.server.certificate, authority_.server.key);
        ASSERT_TRUE(server.ok());
        Create(Url(server.Port(), c.host), eSocketFraming_Tls | eSocketFraming_Length);
        Send("secret");
        ASSERT_TRUE(client_.WaitError());
        const CNetErrorInfo error = client_.Errors().front();
        EXPECT_EQ(error.kind, eNetError_SocketSsl);
        EXPECT_EQ(error.code, 10107);
        // The peer's certificate is reported once through OnCertificate even though the handshake
        // is refused.
        ASSERT_EQ(client_.Certificates().size(), 1u);
        const CSslCertData certificate = client_.Certificates().front();
        EXPECT_EQ(certificate.subject.commonName, "Test Update Server");
        EXPECT_EQ(certificate.issuer.commonName, "Launcher Test Authority");
        EXPECT_EQ(certificate.issuer.organization, "Launcher Tests");
        const std::string log = Log();
        EXPECT_THAT(log, HasSubstr("Certificate details"));
        EXPECT_THAT(log, HasSubstr("Subject CommonName: Test Update Server\r\n"));
        EXPECT_THAT(log, HasSubstr("2048 bit RSA"));
        EXPECT_THAT(log, HasSubstr(c.reason));
        EXPECT_THAT(log, HasSubstr("Thumbprint: "));
        // Nothing is echoed back, so "secret" never comes back as a message.
        EXPECT_TRUE(client_.Messages().empty());
        client_.Reset();
        // Removing the log keeps the next case's reason check from matching the previous case's
        // entries.
        std::filesystem::remove(LogPath());
    }
}

}  // namespace
