// Transfers of real static files from nginx: ranges, POST with a range, and read rounds.
#include <gtest/gtest.h>

#include "netex/net_transport.h"
#include "platform/process.h"
#include "platform/types.h"
#include "recording_client.h"
#include "support/nginx_server.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace {

using namespace NetEx;
using netex_testing::RecordingClient;
using testing_support::NginxServer;
using testing_support::RandomBytes;
using testing_support::TempDir;
using testing_support::WaitUntil;

// The id of the fixture's single context; every request's Setup names it as its first argument.
constexpr std::int32_t kContextId = 1;

// nginx serving one 3 MiB file of random bytes, and an open transport with a context on it.
class NginxTransferTest : public ::testing::Test {
protected:
    // The order matters: the file is written before nginx starts on that root, and the transport
    // is started and HTTP opened before the client is attached and a context is posted. Context
    // creation is asynchronous, so SetUp waits until exactly one creation has been recorded before
    // any test sends a request.
    void SetUp() override {
        // 3145728 bytes is twelve times maxChunk_ (262144), which leaves room for several read
        // rounds at the maximum chunk.
        file_ = RandomBytes(3 * 1024 * 1024);
        testing_support::WriteFileOrDie(root_ / "file.bin", file_);
        nginx_ = std::make_unique<NginxServer>(root_.path());
        // An ASSERT in SetUp ends the test, and error() shows why nginx did not come up.
        ASSERT_TRUE(nginx_->ok()) << nginx_->error();
        ASSERT_TRUE(transport_.Start());
        CHttxOpenParams params;
        params.accessType = eHttxAccess_Direct;
        ASSERT_TRUE(transport_.OpenHttx(params));
        client_.SetTransport(&transport_);
        auto context = std::make_unique<CContextHttx>();
        // The arguments are id, empty name, nginx's base URL, a 5000 ms timeout and maxChunk_ as
        // the largest chunk any request on this context may read per round.
        context->Setup(kContextId, "", nginx_->url(), 5000, maxChunk_);
        ASSERT_TRUE(transport_.PostCreateContext(&client_, std::move(context)));
        // PostCreateContext only queues the context; OnContextCreated on the transport thread is
        // what confirms it.
        ASSERT_TRUE(WaitUntil([&] { return client_.Created().size() == 1; }));
    }

    // Builds a GET or POST of /file.bin on the fixture's context, optionally with a body and a
    // Range header, posts it and waits up to five seconds for it. It returns null if nothing
    // completed in that time. A chunk of 0 reads in one round, -1 is adaptive, and a positive
    // value is a fixed round size.
    std::unique_ptr<IRequestHttx> Fetch(std::int32_t id, bool post, std::int32_t chunk,
                                        std::int64_t start, std::int64_t length, bool ranged) {
        auto request = std::make_unique<CRequestHttx>();
        // The arguments are merge arguments on, post as given, body form 0 (no prefix), timeout 0,
        // no auto redirect, security flags 0, the chunk, and no raw headers.
        request->Setup(kContextId, id, "/file.bin", true, post, 0, 0, kHttxFlagNoAutoRedirect, 0,
                       chunk, false);
        if (post) request->AddBody("payload");
        // AddRange(start, length) writes bytes=start-(start+length), or bytes=start- when length
        // is 0.
        if (ranged) request->AddRange(start, length);
        // EXPECT rather than ASSERT, because an ASSERT cannot return from this helper; a failed
        // post still shows up as null from TakeCompleted.
        EXPECT_TRUE(transport_.PostSendRequest(&client_, std::move(request)));
        return client_.TakeCompleted(id);
    }

    TempDir root_;
    std::string file_;
    std::int32_t maxChunk_ = 256 * 1024;
    std::unique_ptr<NginxServer> nginx_;
    CNetTransport transport_;
    RecordingClient client_;
};

TEST_F(NginxTransferTest, RangesOpenAndClosedWithGetAndPost) {
    struct Case {
        bool post;
        bool ranged;
        std::int64_t start;
        std::int64_t length;
        std::int32_t status;
        std::size_t from;
        std::size_t size;
    };
    const std::size_t total = 3 * 1024 * 1024;
    // For example, {true, true, 1000, 99} sends Range bytes=1000-1099 and expects 206 with the 100
    // bytes at offset 1000. {false, true, 100, 0} sends bytes=100- and gets everything past offset
    // 100.
    const Case cases[] = {
        {false, false, 0, 0, 200, 0, total},
        {false, true, 100, 0, 206, 100, total - 100},  // open range
        {false, true, 100, 50, 206, 100, 51},          // bytes=100-150 is inclusive
        {true, true, 1000, 99, 206, 1000, 100},        // POST keeps its Range
        {true, false, 0, 0, 200, 0, total},
    };
    // Ids count up from 1, so each case takes only its own completion and the id in a failure
    // message names the case.
    std::int32_t id = 0;
    for (const Case& c : cases) {
        auto request = Fetch(++id, c.post, 0, c.start, c.length, c.ranged);
        ASSERT_NE(request, nullptr) << id;
        EXPECT_EQ(request->GetError(), 0) << id;
        EXPECT_EQ(request->GetStatusCode(), c.status) << id;
        ASSERT_EQ(request->Data().Size(), c.size) << id;
        // Comparing against the file's substring checks that the right offset was served, not just
        // the right size.
        EXPECT_EQ(request->Data().ToString(), file_.substr(c.from, c.size)) << id;
    }
}

TEST_F(NginxTransferTest, RoundsReportProgressWithinTheChunkBounds) {
    // A fixed chunk above the context's maximum is cut to it.
    auto fixed = Fetch(1, false, 1024 * 1024, 0, 0, false);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->Data().ToString(), file_);
    // ProgressOf keeps only this request's rounds, in the order they were reported.
    const auto fixedRounds = client_.ProgressOf(1);
    ASSERT_FALSE(fixedRounds.empty());
    for (const auto& round : fixedRounds) {
        // With a 1 MiB chunk cut to 262144, each round must have read at least that much, and
        // every next chunk must stay at 262144.
        EXPECT_GE(round.bytesThisRound, static_cast<std::uint32_t>(maxChunk_));
        EXPECT_EQ(round.nextChunk, static_cast<std::uint32_t>(maxChunk_));
        // dataSize is everything received so far, so it can never be less than this round's bytes.
        EXPECT_GE(round.dataSize, round.bytesThisRound);
    }

    // Chunk -1 makes the request adaptive, starting from 8192 bytes.
    auto adaptive = Fetch(2, false, -1, 0, 0, false);
    ASSERT_NE(adaptive, nullptr);
    EXPECT_EQ(adaptive->Data().ToString(), file_);
    EXPECT_TRUE(adaptive->GetAdaptive());
    const auto rounds = client_.ProgressOf(2);
    ASSERT_FALSE(rounds.empty());
    // Starts at the initial adaptive chunk, so the first round must read at least 8192 bytes.
    std::uint32_t previous = 8192;
    for (const auto& round : rounds) {
        EXPECT_GE(round.bytesThisRound, previous);  // a round ends once its chunk is reached
        EXPECT_GE(round.nextChunk, 8192u);
        EXPECT_LE(round.nextChunk, static_cast<std::uint32_t>(maxChunk_));
        // The next chunk is at most twice what this round read, but never below 8192; a round that
        // read 65536 bytes allows at most 131072.
        EXPECT_LE(round.nextChunk, std::max<std::uint64_t>(2ull * round.bytesThisRound, 8192));
        // Each following round must reach the chunk that the one before it chose.
        previous = round.nextChunk;
    }

    // Chunk 0: one round, no progress.
    auto whole = Fetch(3, false, 0, 0, 0, false);
    ASSERT_NE(whole, nullptr);
    // With chunk 0 the body is read in a single round, and that round reports no progress.
    EXPECT_TRUE(client_.ProgressOf(3).empty());
}

// HTTPS is verified against the system's trusted certificates: a server whose certificate nobody
// vouches for is refused before a byte of the body is read.
TEST(NginxTlsTest, AServerWithAnUntrustedCertificateIsRefused) {
    TempDir root;
    testing_support::WriteFileOrDie(root / "file.bin", "secret");
    const std::string certificate = root / "server.crt";
    const std::string key = root / "server.key";
    const int pid = platform::Spawn(
        "/usr/bin/openssl", platform::JoinCommandLine(
                                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                 "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                 "-keyout", key, "-out", certificate}));
    int exitCode = -1;
    // Requires that the spawn succeeded (pid > 0), that openssl finished within 60 seconds, and
    // that it exited with 0.
    ASSERT_TRUE(pid > 0 && platform::WaitProcess(pid, 60000, &exitCode) && exitCode == 0);
    NginxServer nginx(root.path(), "", {certificate, key});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ASSERT_EQ(nginx.url().rfind("https://", 0), 0u);

    CNetTransport transport;
    RecordingClient client;
    ASSERT_TRUE(transport.Start());
    CHttxOpenParams params;
    params.accessType = eHttxAccess_Direct;
    ASSERT_TRUE(transport.OpenHttx(params));
    client.SetTransport(&transport);
    auto context = std::make_unique<CContextHttx>();
    context->Setup(kContextId, "", nginx.url(), 5000, 256 * 1024);
    ASSERT_TRUE(transport.PostCreateContext(&client, std::move(context)));
    ASSERT_TRUE(WaitUntil([&] { return client.Created().size() == 1; }));
    auto request = std::make_unique<CRequestHttx>();
    request->Setup(kContextId, 1, "/file.bin", true, false, 0, 0, kHttxFlagNoAutoRedirect, 0, 0,
                   false);
    ASSERT_TRUE(transport.PostSendRequest(&client, std::move(request)));
    const std::unique_ptr<IRequestHttx> done = client.TakeCompleted(1);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->GetError(), 12045);  // the issuer is not trusted
    EXPECT_EQ(done->Data().Size(), 0u);
    // Detaches the client, waiting without limit, before the client and transport held on the
    // stack are destroyed at the end of the test.
    transport.DetachClient(&client, platform::kInfinite);
    client.SetTransport(nullptr);
}

}  // namespace
