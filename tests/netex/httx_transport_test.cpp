#include "netex/httx_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "misbehaving_server.h"
#include "netex/net_errors.h"
#include "netex/net_transport.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/window.h"
#include "recording_client.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using namespace NetEx;
using netex_testing::MisbehavingServer;
using netex_testing::RecordingClient;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WaitUntil;

constexpr std::int32_t kMaxChunk = 0x400000;

// A "Vm...:" line of /proc/self/status in bytes; 0 when it cannot be read.
std::uint64_t StatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) != 0) continue;
        std::istringstream value(line.substr(field.size() + 1));
        std::uint64_t kib = 0;
        value >> kib;
        return kib * 1024;
    }
    return 0;
}

// Starts a new peak of the resident set; false where the kernel does not offer it.
bool ResetPeakResidentSet() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

std::unique_ptr<CContextHttx> MakeContext(std::int32_t id, const std::string& url,
                                          std::int32_t timeout = 5000,
                                          std::int32_t maxChunk = kMaxChunk,
                                          const std::string& name = "") {
    auto context = std::make_unique<CContextHttx>();
    context->Setup(id, name, url, timeout, maxChunk);
    return context;
}

std::unique_ptr<CRequestHttx> MakeRequest(std::int32_t contextId, std::int32_t requestId,
                                          const std::string& url, std::int32_t chunk = 0,
                                          bool post = false, std::int32_t timeout = 0) {
    auto request = std::make_unique<CRequestHttx>();
    request->Setup(contextId, requestId, url, true, post, 0, timeout, kHttxFlagNoAutoRedirect, 0,
                   chunk, false);
    return request;
}

// A running, open transport with one client and the misbehaving server.
class HttxTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(transport_.Start());
        CHttxOpenParams params;
        params.agent = "MSIE7.0";
        params.accessType = eHttxAccess_Direct;
        ASSERT_TRUE(transport_.OpenHttx(params));
        client_.SetTransport(&transport_);
    }

    // Creates the context and waits until the transport accepted it.
    void CreateContext(std::int32_t id, const std::string& url, std::int32_t timeout = 5000,
                       const std::string& name = "") {
        const std::size_t before = client_.Created().size();
        ASSERT_TRUE(
            transport_.PostCreateContext(&client_, MakeContext(id, url, timeout, kMaxChunk, name)));
        ASSERT_TRUE(WaitUntil([&] { return client_.Created().size() > before; }));
    }

    std::unique_ptr<IRequestHttx> Fetch(std::unique_ptr<CRequestHttx> request) {
        const std::int32_t id = request->GetRequestId();
        EXPECT_TRUE(transport_.PostSendRequest(&client_, std::move(request)));
        return client_.TakeCompleted(id);
    }

    MisbehavingServer server_;
    CNetTransport transport_;
    RecordingClient client_;
};

TEST_F(HttxTransportTest, OpenCloseAndDetachWithoutContexts) {
    CHttxOpenParams params;
    EXPECT_FALSE(transport_.OpenHttx(params));  // already open
    EXPECT_TRUE(transport_.DetachClient(&client_, 5000));
    EXPECT_TRUE(transport_.CloseHttx());
    EXPECT_FALSE(transport_.IsHttxOpen());
    EXPECT_FALSE(transport_.PostCreateContext(&client_, MakeContext(1, server_.url())));
    EXPECT_FALSE(transport_.SetHttxLogParams(std::make_unique<CNetLogParams>()));
    EXPECT_TRUE(transport_.OpenHttx(params));
}

TEST_F(HttxTransportTest, ContextsThatCannotWorkAreNotPosted) {
    EXPECT_FALSE(transport_.PostCreateContext(&client_, MakeContext(1, "ftp://127.0.0.1/x")));
    EXPECT_FALSE(transport_.PostCreateContext(&client_, MakeContext(2, server_.url(), 5000, 0)));
    EXPECT_FALSE(transport_.PostCreateContext(nullptr, MakeContext(3, server_.url())));
    EXPECT_FALSE(transport_.PostCreateContext(&client_, MakeContext(4, "/relative/only")));
}

TEST_F(HttxTransportTest, ContextIdsAreUniquePerClient) {
    CreateContext(1, server_.url());
    ASSERT_TRUE(transport_.PostCreateContext(&client_, MakeContext(1, server_.url())));
    ASSERT_TRUE(WaitUntil([&] { return client_.Errors().size() == 1; }));
    const CNetErrorInfo error = client_.Errors()[0];
    EXPECT_EQ(error.kind, eNetError_HttxCreateFailed);
    EXPECT_EQ(error.code, kErrorInternetHandleExists);
    EXPECT_EQ(error.id, 1);

    // The first context still works, and another client may use the same id.
    auto first = Fetch(MakeRequest(1, 10, "/bytes/3"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Data().ToString(), "abc");
    RecordingClient other;
    other.SetTransport(&transport_);
    ASSERT_TRUE(transport_.PostCreateContext(&other, MakeContext(1, server_.url())));
    ASSERT_TRUE(WaitUntil([&] { return other.Created().size() == 1; }));
    EXPECT_TRUE(other.Errors().empty());
}

TEST_F(HttxTransportTest, MessagesForUnknownContextsAnswerKindThree) {
    ASSERT_TRUE(transport_.PostDestroyContext(&client_, 5));
    ASSERT_TRUE(transport_.PostSendRequest(&client_, MakeRequest(6, 1, "/bytes/1")));
    ASSERT_TRUE(transport_.PostCancelRequest(&client_, 7, 1));
    ASSERT_TRUE(transport_.PostModifyContext(&client_, MakeContext(8, server_.url())));
    ASSERT_TRUE(WaitUntil([&] { return client_.Errors().size() == 4; }));
    const std::vector<CNetErrorInfo> errors = client_.Errors();
    const std::int32_t ids[] = {5, 6, 7, 8};
    for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].kind, eNetError_HttxNoContext);
        EXPECT_EQ(errors[i].code, 0);
        EXPECT_EQ(errors[i].id, ids[i]);
    }
    EXPECT_EQ(client_.CompletedCount(), 0u);
}

TEST_F(HttxTransportTest, ModifyAndDestroyNotifyTheClient) {
    CreateContext(1, server_.url() + "?a=1");
    auto carried = MakeContext(1, server_.url() + "?b=2", 0, 0);
    ASSERT_TRUE(transport_.PostModifyContext(&client_, std::move(carried)));
    ASSERT_TRUE(WaitUntil([&] { return client_.Modified() == std::vector<std::int32_t>{1}; }));
    // The context's arguments were replaced: they reach the request.
    auto request = Fetch(MakeRequest(1, 2, "/status/404"));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetUrl().ObjectName(), "/status/404?b=2");
    ASSERT_TRUE(transport_.PostDestroyContext(&client_, 1));
    ASSERT_TRUE(WaitUntil([&] { return client_.Destroyed() == std::vector<std::int32_t>{1}; }));
}

TEST_F(HttxTransportTest, RequestPathAndArgumentsContinueTheContext) {
    CreateContext(1, server_.url() + "/base?v=2");
    auto request = Fetch(MakeRequest(1, 2, "/files/a.bin?v=1&x=3"));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetUrl().ObjectName(), "/base/files/a.bin?v=2&x=3");
    EXPECT_EQ(request->GetUrl().Host(), "127.0.0.1");
    EXPECT_EQ(request->GetStatusCode(), 404);

    auto unmerged = MakeRequest(1, 3, "/files/a.bin?v=1");
    unmerged->Setup(1, 3, "/files/a.bin?v=1", false, false, 0, 0, 0, 0, 0, false);
    auto result = Fetch(std::move(unmerged));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetUrl().ObjectName(), "/base/files/a.bin?v=1");
}

TEST_F(HttxTransportTest, ResponsesReachTheClientWithStatusErrorAndData) {
    struct Case {
        const char* path;
        std::int32_t status;
        std::int32_t error;
        std::int32_t failed;
        std::string data;
    };
    const Case cases[] = {
        {"/bytes/1000", 200, 0, 0, MisbehavingServer::Pattern(1000)},
        {"/bytes/0", 200, 0, 0, ""},
        {"/status/404", 404, 0, 0, "status 404"},
        {"/status/500", 500, 0, 0, "status 500"},
        {"/status/503", 503, 0, 0, "status 503"},
        // The connection drops after 1000 of 5000 bytes: what arrived, and the reset.
        {"/drop/1000/5000", 200, kErrorInternetConnectionReset, kRequestFailed,
         MisbehavingServer::Pattern(1000)},
        // More bytes than announced: only the announced ones count.
        {"/short/20/10", 200, 0, 0, MisbehavingServer::Pattern(10)},
    };
    CreateContext(1, server_.url());
    std::int32_t id = 0;
    for (const Case& c : cases) {
        auto request = Fetch(MakeRequest(1, ++id, c.path));
        ASSERT_NE(request, nullptr) << c.path;
        EXPECT_EQ(request->GetStatusCode(), c.status) << c.path;
        EXPECT_EQ(request->GetError(), c.error) << c.path;
        EXPECT_EQ(request->GetFailed(), c.failed) << c.path;
        EXPECT_EQ(request->Data().ToString(), c.data) << c.path;
        EXPECT_EQ(request->GetTotalBytesRead(), c.data.size()) << c.path;
        EXPECT_EQ(request->GetRedirectCount(), 0) << c.path;
    }
}

TEST_F(HttxTransportTest, RedirectIsReportedNotFollowed) {
    CreateContext(1, server_.url());
    auto request = Fetch(MakeRequest(1, 1, "/redirect/2"));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetStatusCode(), 302);
    EXPECT_TRUE(request->IsRedirect());
    EXPECT_EQ(request->GetRedirectCount(), 1);
    EXPECT_EQ(request->Info().ToString(), "/redirect/1");
    EXPECT_EQ(request->GetError(), 0);
}

TEST_F(HttxTransportTest, RawRequestHeadersReplaceTheLocation) {
    CreateContext(1, server_.url());
    auto request = MakeRequest(1, 1, "/redirect/1");
    request->Setup(1, 1, "/redirect/1", true, false, 0, 0, 0, 0, 0, true);
    request->AddHeader("X-Extra: yes\r\n");
    auto result = Fetch(std::move(request));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetStatusCode(), 302);
    const std::string info = result->Info().ToString();
    EXPECT_EQ(info.rfind("GET /redirect/1 HTTP/1.1\r\n", 0), 0u) << info;
    EXPECT_NE(info.find("X-Extra: yes\r\n"), std::string::npos) << info;
    EXPECT_NE(info.find("User-Agent: MSIE7.0\r\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("Expect:"), std::string::npos) << info;
}

TEST_F(HttxTransportTest, StalledServersEndInTheTimeOut) {
    CreateContext(1, server_.url(), 300);
    const auto start = testing_support::Clock::now();
    // Silent after the first bytes of the body: a read failure with what arrived.
    auto stalled = Fetch(MakeRequest(1, 1, "/stall"));
    ASSERT_NE(stalled, nullptr);
    EXPECT_EQ(stalled->GetError(), kErrorInternetTimeout);
    EXPECT_EQ(stalled->GetFailed(), kRequestFailed);
    EXPECT_EQ(stalled->Data().ToString(), "0123456789");
    // No answer at all: the send fails; the request's own time-out wins over the context's.
    auto silent = Fetch(MakeRequest(1, 2, "/silent", 0, false, 200));
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->GetError(), kErrorInternetTimeout);
    EXPECT_EQ(silent->GetStatusCode(), 0);
    EXPECT_GE(testing_support::MsSince(start), 500);
    EXPECT_LT(testing_support::MsSince(start), 3000);
}

TEST_F(HttxTransportTest, ADripOfBytesEndsInTheTimeOutToo) {
    // One byte every 50 ms never pauses for the 1 s time-out, yet is far below any useful rate:
    // it ends once a whole time-out passed below the minimum rate.
    CreateContext(1, server_.url(), 1000);
    const auto start = testing_support::Clock::now();
    auto drip = Fetch(MakeRequest(1, 1, "/trickle/1000"));
    ASSERT_NE(drip, nullptr);
    EXPECT_EQ(drip->GetError(), kErrorInternetTimeout);
    EXPECT_EQ(drip->GetFailed(), kRequestFailed);
    EXPECT_LT(drip->Data().Size(), 1000u);
    EXPECT_GE(testing_support::MsSince(start), 900);
    EXPECT_LT(testing_support::MsSince(start), 4000);
}

TEST_F(HttxTransportTest, ARequestsOwnLimitsBoundItsBodyAndItsDuration) {
    // The stall time-out alone never ends a transfer that keeps trickling.
    CreateContext(1, server_.url(), 300);
    const struct {
        const char* path;
        std::uint32_t maxBytes;
        std::int32_t totalMs;
        std::int32_t error;
        std::size_t received;  // bytes of data, at most
    } cases[] = {
        {"/bytes/1000", 1000, 0, 0, 1000},
        {"/bytes/1001", 1000, 0, kErrorInsufficientBuffer, 1000},
        // A peer announcing a gigabyte gets no more room than the request allows.
        {"/drop/10/1073741824", 1000, 0, kErrorInternetConnectionReset, 10},
        {"/trickle/100", 0, 400, kErrorInternetTimeout, 20},
    };
    std::int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = MakeRequest(1, ++id, c.path);
        request->SetLimits(c.maxBytes, c.totalMs);
        const CRequestHttx copy(*request);
        EXPECT_EQ(copy.GetMaxBytes(), c.maxBytes);
        EXPECT_EQ(copy.GetTotalTimeout(), c.totalMs);
        const auto start = testing_support::Clock::now();
        auto result = Fetch(std::move(request));
        ASSERT_NE(result, nullptr);
        EXPECT_LT(testing_support::MsSince(start), 2000);
        EXPECT_EQ(result->GetError(), c.error);
        EXPECT_EQ(result->GetFailed(), c.error == 0 ? 0 : kRequestFailed);
        EXPECT_LE(result->Data().Size(), c.received);
        if (c.maxBytes != 0) {
            EXPECT_LE(result->Data().Capacity(), c.maxBytes);
        }
        if (c.error == 0) {
            EXPECT_EQ(result->Data().ToString(), MisbehavingServer::Pattern(1000));
        }
    }
}

TEST_F(HttxTransportTest, AnAnnouncedLengthMakesRoomOnlyForWhatArrives) {
    CreateContext(1, server_.url(), 1500);
    constexpr std::uint64_t kAllowedGrowth = 32u << 20;
    const struct {
        const char* path;
        std::int32_t error;
        std::size_t received;
        std::size_t capacity;  // at most
    } cases[] = {
        // A gigabyte announced, eight bytes sent, then silence until the time-out.
        {"/hold/8/1073741824", kErrorInternetTimeout, 8, CHttxTransport::kAnnouncedReserveMax},
        // A body past the up-front room grows to its length, not past it.
        {"/bytes/3000000", 0, 3000000, 3000000},
    };
    std::int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const bool peakKnown = ResetPeakResidentSet();
        const std::uint64_t before = StatusBytes("VmRSS");
        std::uint64_t highest = before;
        const std::int32_t requestId = ++id;
        ASSERT_TRUE(transport_.PostSendRequest(&client_, MakeRequest(1, requestId, c.path)));
        // Sampled while the transfer runs too, for kernels without a resettable peak.
        WaitUntil([&] {
            highest = std::max(highest, StatusBytes("VmRSS"));
            return client_.CompletedCount() != 0;
        });
        auto result = client_.TakeCompleted(requestId);
        ASSERT_NE(result, nullptr);
        if (peakKnown) highest = std::max(highest, StatusBytes("VmHWM"));
        ASSERT_GT(before, 0u);
        EXPECT_LE(highest, before + kAllowedGrowth);
        EXPECT_EQ(result->GetError(), c.error);
        EXPECT_EQ(result->Data().ToString(), MisbehavingServer::Pattern(c.received));
        EXPECT_LE(result->Data().Capacity(), c.capacity);
    }
}

TEST_F(HttxTransportTest, ABodyGrowsItsBufferByDoublingNeverPastTwiceWhatArrived) {
    // Small rounds show the buffer many times while the body arrives. Growth by what each read
    // brings would show a new capacity in nearly every round; doubling from the up-front room
    // shows one per doubling, however the reads fall.
    CreateContext(1, server_.url());
    constexpr std::uint32_t kMiB = 1u << 20;
    constexpr std::int32_t kRound = 64 * 1024;
    const struct {
        const char* path;
        std::uint32_t maxBytes;
        std::int32_t error;
        std::uint32_t finalCapacity;
        std::size_t capacities;  // distinct ones seen, at most
    } cases[] = {
        {"/bytes/8388608", 0, 0, 8 * kMiB, 4},  // 1, 2, 4, 8 MiB
        // 1, 2, 4 MiB, then the announced length, below the request's cap.
        {"/bytes/5000000", 6 * kMiB, 0, 5000000, 4},
        // 1, 2 MiB, then the request's cap, which ends the transfer.
        {"/bytes/3000000", 2500000, kErrorInsufficientBuffer, 2500000, 3},
    };
    std::int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::int32_t requestId = ++id;
        auto request = MakeRequest(1, requestId, c.path, kRound);
        request->SetLimits(c.maxBytes, 0);
        auto result = Fetch(std::move(request));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetError(), c.error);
        EXPECT_EQ(result->Data().Capacity(), c.finalCapacity);
        const auto rounds = client_.ProgressOf(requestId);
        EXPECT_GT(rounds.size(), 10u);
        std::set<std::uint32_t> capacities;
        for (const auto& round : rounds) {
            capacities.insert(round.dataCapacity);
            EXPECT_LE(round.dataCapacity,
                      std::max<std::uint64_t>(CHttxTransport::kAnnouncedReserveMax,
                                              2ull * round.dataSize))
                << "at " << round.dataSize << " bytes";
        }
        EXPECT_LE(capacities.size(), c.capacities);
    }
}

TEST_F(HttxTransportTest, ConnectionRefusedGivesCannotConnect) {
    const int port = platform::FreeLoopbackPort();
    CreateContext(1, "http://127.0.0.1:" + std::to_string(port));
    auto request = Fetch(MakeRequest(1, 1, "/x"));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetError(), kErrorInternetCannotConnect);
    EXPECT_EQ(request->GetStatusCode(), 0);
}

TEST_F(HttxTransportTest, PostSendsBodyAndRangeHeader) {
    CreateContext(1, server_.url());
    auto request = MakeRequest(1, 1, "/echo", 0, true);
    request->Setup(1, 1, "/echo", true, true, 1, 0, 0, 0, 0, false);
    request->AddBody("abc");
    request->AddRange(5, 5);
    auto result = Fetch(std::move(request));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Data().ToString(), "POST|bytes=5-10|xmlinput=abc");
    EXPECT_EQ(result->GetStatusCode(), 200);
}

TEST_F(HttxTransportTest, CancelAndDetachDropRequestsWithoutCompletion) {
    CreateContext(1, server_.url());
    ASSERT_TRUE(transport_.PostSendRequest(&client_, MakeRequest(1, 1, "/silent")));
    ASSERT_TRUE(transport_.PostCancelRequest(&client_, 1, 1));
    // A later request completes; the cancelled one never does.
    auto later = Fetch(MakeRequest(1, 2, "/bytes/5"));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(client_.CompletedCount(), 0u);

    ASSERT_TRUE(transport_.PostSendRequest(&client_, MakeRequest(1, 3, "/silent")));
    EXPECT_TRUE(transport_.DetachClient(&client_, 5000));
    EXPECT_EQ(client_.CompletedCount(), 0u);
    EXPECT_TRUE(client_.Destroyed().empty());
    // The context went with the client.
    ASSERT_TRUE(transport_.PostSendRequest(&client_, MakeRequest(1, 4, "/bytes/5")));
    ASSERT_TRUE(WaitUntil([&] { return client_.Errors().size() == 1; }));
    EXPECT_EQ(client_.Errors()[0].kind, eNetError_HttxNoContext);
}

TEST_F(HttxTransportTest, StatisticsCountTheTraffic) {
    CreateContext(1, server_.url());
    auto request = MakeRequest(1, 1, "/bytes/300", 0, false);
    request->AddHeader("X-Test: 1\r\n");  // 11 bytes of extra headers
    ASSERT_NE(Fetch(std::move(request)), nullptr);
    ASSERT_TRUE(transport_.PostStatistics(&client_));
    ASSERT_TRUE(WaitUntil([&] { return client_.Statistics().has_value(); }));
    const CNetStatistics statistics = *client_.Statistics();
    EXPECT_EQ(statistics.httxSent, 11u);
    EXPECT_EQ(statistics.httxReceived, 300u);
    EXPECT_EQ(statistics.socketSent, 0u);
    EXPECT_EQ(statistics.socketReceived, 0u);
}

TEST_F(HttxTransportTest, NetLogsNameTheirFilesAndEntries) {
    TempDir dir;
    auto params = std::make_unique<CNetLogParams>();
    params->folder = dir.path() + "/";
    ASSERT_TRUE(transport_.SetHttxLogParams(std::move(params)));
    CreateContext(7, server_.url());
    CreateContext(8, server_.url(), 5000, "Main");
    auto request = Fetch(MakeRequest(7, 1, "/bytes/4?q=1"));
    ASSERT_NE(request, nullptr);
    auto dropped = Fetch(MakeRequest(8, 2, "/drop/3/10"));
    ASSERT_NE(dropped, nullptr);
    auto empty = Fetch(MakeRequest(8, 3, "/bytes/0"));
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(transport_.PostDestroyContext(&client_, 7));
    ASSERT_TRUE(WaitUntil([&] { return client_.Destroyed().size() == 1; }));

    const std::string pid = std::to_string(platform::CurrentProcessId());
    const std::string unnamed = ReadFileOrEmpty(dir / (pid + ".Httx.Context7.log"));
    for (const char* text :
         {"\nCreating context ", "Url:  " /* whole URL */, "Id:   7\r\n", "T/o:  5000\r\n",
          "BGS:  4194304\r\n", "\nSending request ", "Path: /bytes/4?q=1\r\n", "Id:   1\r\n",
          "\nRequest completed ", "\nRequest data received ", "Httx: 200\r\n",
          "Size: 4\r\nData:\r\nabcd\r\n", "\nDestroying context "}) {
        EXPECT_NE(unnamed.find(text), std::string::npos) << text << "\n" << unnamed;
    }
    const std::string named = ReadFileOrEmpty(dir / (pid + ".Httx.Main.log"));
    EXPECT_NE(named.find("Id:   8\r\n"), std::string::npos) << named;
    EXPECT_NE(named.find("WinInet error 12031:\r\n"), std::string::npos) << named;
    // An empty body: no Size, no Data, the entry ends after the status.
    EXPECT_NE(named.find("Path: /bytes/0\r\nId:   3\r\nHttx: 200\r\n\r\n"), std::string::npos)
        << named;
}

TEST(NetTransportTest, ShutdownEndsTheThreadAndLaterCallsFail) {
    CNetTransport transport;
    ASSERT_TRUE(transport.Start());
    EXPECT_NE(CNetTransport::ProcessWindow(), 0);
    CHttxOpenParams params;
    ASSERT_TRUE(transport.OpenHttx(params));
    EXPECT_TRUE(transport.Shutdown());
    EXPECT_EQ(CNetTransport::ProcessWindow(), 0);
    RecordingClient client;
    EXPECT_FALSE(transport.DetachClient(&client, 100));
    EXPECT_FALSE(transport.OpenHttx(params));
}

// A client whose context notification holds the transport thread until the test lets it go.
class HoldingClient : public RecordingClient {
public:
    void OnContextCreated(std::int32_t id) override {
        entered_ = true;
        released_.wait();
        RecordingClient::OnContextCreated(id);
    }
    std::atomic<bool> entered_{false};
    std::promise<void> release_;

private:
    std::shared_future<void> released_ = release_.get_future().share();
};

// A request that reports its own deletion.
class TrackedRequest : public CRequestHttx {
public:
    explicit TrackedRequest(std::atomic<bool>& deleted) : deleted_(deleted) {}
    ~TrackedRequest() override { deleted_ = true; }

private:
    std::atomic<bool>& deleted_;
};

// The thread is held in a handler while the quit request and then a request are posted, so the
// request waits in the queue behind the quit request when the loop ends: it must still reach the
// transport, which lets it go with its context, and not vanish with the window.
TEST(NetTransportTest, ARequestPostedBehindTheQuitRequestIsNotLost) {
    CNetTransport transport;
    ASSERT_TRUE(transport.Start());
    CHttxOpenParams params;
    ASSERT_TRUE(transport.OpenHttx(params));
    HoldingClient client;
    client.SetTransport(&transport);
    const std::string url = "http://127.0.0.1:" + std::to_string(platform::FreeLoopbackPort());
    ASSERT_TRUE(transport.PostCreateContext(&client, MakeContext(1, url)));
    ASSERT_TRUE(WaitUntil([&] { return client.entered_.load(); }));

    ASSERT_TRUE(platform::PostMessage(transport.Window(), platform::WM_QUIT, 0, 0));
    std::atomic<bool> deleted{false};
    auto request = std::make_unique<TrackedRequest>(deleted);
    request->Setup(1, 7, "/late", true, false, 0, 0, kHttxFlagNoAutoRedirect, 0, 0, false);
    ASSERT_TRUE(transport.PostSendRequest(&client, std::move(request)));
    client.release_.set_value();

    EXPECT_TRUE(transport.Shutdown());
    EXPECT_TRUE(deleted) << "the request was dropped with the transport's window";
    EXPECT_EQ(client.Created(), std::vector<std::int32_t>{1});
    client.SetTransport(nullptr);
}

// A synchronous call waits for what was posted before it: here the creation of context 2, queued
// while the thread is held. Run before it, the close would refuse the creation with an error,
// and the detach would leave the context to be created for a client that was let go.
TEST(NetTransportTest, SynchronousCallsComeAfterThePostsBeforeThem) {
    struct Case {
        const char* name;
        std::function<bool(CNetTransport&, HoldingClient&)> call;
        bool closes;  // the transport is opened again before context 2 is looked for
    };
    const Case cases[] = {
        {"CloseHttx", [](CNetTransport& t, HoldingClient&) { return t.CloseHttx(); }, true},
        {"DetachClient",
         [](CNetTransport& t, HoldingClient& c) { return t.DetachClient(&c, 5000); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNetTransport transport;
        ASSERT_TRUE(transport.Start());
        ASSERT_TRUE(transport.OpenHttx(CHttxOpenParams{}));
        HoldingClient client;
        client.SetTransport(&transport);
        const std::string url = "http://127.0.0.1:" + std::to_string(platform::FreeLoopbackPort());
        ASSERT_TRUE(transport.PostCreateContext(&client, MakeContext(1, url)));
        ASSERT_TRUE(WaitUntil([&] { return client.entered_.load(); }));
        ASSERT_TRUE(transport.PostCreateContext(&client, MakeContext(2, url)));

        auto call = std::async(std::launch::async, [&] { return c.call(transport, client); });
        // Give the call time to queue up behind the creation before the thread goes on.
        EXPECT_EQ(call.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        client.release_.set_value();
        EXPECT_TRUE(call.get());
        EXPECT_EQ(client.Created(), (std::vector<std::int32_t>{1, 2}));
        EXPECT_TRUE(client.Errors().empty()) << "kind " << client.Errors()[0].kind;

        // Context 2 is gone with the others.
        if (c.closes) {
            ASSERT_TRUE(transport.OpenHttx(CHttxOpenParams{}));
        }
        ASSERT_TRUE(transport.PostDestroyContext(&client, 2));
        ASSERT_TRUE(WaitUntil([&] { return client.Errors().size() == 1; }));
        EXPECT_EQ(client.Errors()[0].kind, eNetError_HttxNoContext);
        EXPECT_TRUE(client.Destroyed().empty());
        client.SetTransport(nullptr);
    }
}

// A detach that timed out still happens: the caller may let the client go, so its contexts must
// go too once the thread gets there.
TEST(NetTransportTest, ADetachThatTimedOutStillHappens) {
    CNetTransport transport;
    ASSERT_TRUE(transport.Start());
    ASSERT_TRUE(transport.OpenHttx(CHttxOpenParams{}));
    HoldingClient holder;
    holder.SetTransport(&transport);
    RecordingClient client;
    client.SetTransport(&transport);
    const std::string url = "http://127.0.0.1:" + std::to_string(platform::FreeLoopbackPort());
    ASSERT_TRUE(transport.PostCreateContext(&client, MakeContext(5, url)));
    ASSERT_TRUE(WaitUntil([&] { return client.Created().size() == 1; }));
    ASSERT_TRUE(transport.PostCreateContext(&holder, MakeContext(1, url)));
    ASSERT_TRUE(WaitUntil([&] { return holder.entered_.load(); }));

    EXPECT_FALSE(transport.DetachClient(&client, 100));
    holder.release_.set_value();
    ASSERT_TRUE(transport.PostDestroyContext(&client, 5));
    ASSERT_TRUE(WaitUntil([&] { return client.Errors().size() == 1; }));
    EXPECT_EQ(client.Errors()[0].kind, eNetError_HttxNoContext) << "the context outlived the detach";
    EXPECT_TRUE(client.Destroyed().empty());
    client.SetTransport(nullptr);
    holder.SetTransport(nullptr);
}

// The thread hangs in a notification and Shutdown gives up on it: the window goes with the work
// still queued. What that work carried is destroyed, and a caller waiting for its synchronous
// call is released instead of waiting for good.
TEST(NetTransportTest, WorkQueuedForAThreadGivenUpOnIsDestroyedAndItsCallerReleased) {
    CNetTransport transport;
    transport.SetThreadTimeouts(5000, 200);
    ASSERT_TRUE(transport.Start());
    ASSERT_TRUE(transport.OpenHttx(CHttxOpenParams{}));
    HoldingClient client;
    client.SetTransport(&transport);
    const std::string url = "http://127.0.0.1:" + std::to_string(platform::FreeLoopbackPort());
    ASSERT_TRUE(transport.PostCreateContext(&client, MakeContext(1, url)));
    ASSERT_TRUE(WaitUntil([&] { return client.entered_.load(); }));

    std::atomic<bool> deleted{false};
    auto request = std::make_unique<TrackedRequest>(deleted);
    request->Setup(1, 7, "/queued", true, false, 0, 0, kHttxFlagNoAutoRedirect, 0, 0, false);
    ASSERT_TRUE(transport.PostSendRequest(&client, std::move(request)));
    RecordingClient waiting;
    auto detach = std::async(std::launch::async,
                             [&] { return transport.DetachClient(&waiting, platform::kInfinite); });

    EXPECT_FALSE(transport.Shutdown()) << "the thread was expected to hang";
    EXPECT_TRUE(deleted) << "the queued request outlived the transport's window";
    ASSERT_EQ(detach.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the detach waits for a task that is gone";
    EXPECT_FALSE(detach.get());
    client.release_.set_value();
    // The thread given up on still runs on the client and the transport until it ends.
    EXPECT_TRUE(WaitUntil([&] { return !transport.IsAbandonedAndAlive(); }));
    client.SetTransport(nullptr);
}

}  // namespace
