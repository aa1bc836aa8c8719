// Receive caps on real transfers from nginx: the average rate of a capped download, a cap set
// and lifted while a transfer runs, and a cap that holds only its own client's transfers.
// Rates are asserted as upper bounds (a cap must hold however loaded the machine is); the lower
// bounds have slack, since a busy machine may starve the transport thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "netex/net_transport.h"
#include "recording_client.h"
#include "support/nginx_server.h"
#include "support/random_bytes.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RandomBytes;

using namespace NetEx;
using netex_testing::RecordingClient;
using testing_support::Clock;
using testing_support::NginxServer;
using testing_support::TempDir;
using testing_support::WaitUntil;

constexpr std::size_t kFileSize = 20u << 20;
// The largest chunk of the launcher's downloads.
constexpr std::int32_t kMaxChunk = 0x400000;
// nginx sends the files under /paced/ at this rate, so a transfer runs long enough to be
// capped and uncapped on its way.
constexpr double kPacedRate = 16u << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A recording client that also notes when each read round was reported and how many bytes had
// arrived by then, and when its requests completed.
class TimedClient : public RecordingClient {
public:
    struct Sample {
        Clock::time_point at;
        std::uint64_t bytes;
    };

    void OnRequestProgress(IRequestHttx* request) override {
        {
            std::lock_guard lock(mutex_);
            samples_.push_back({Clock::now(), request->Data().Size()});
        }
        RecordingClient::OnRequestProgress(request);
    }
    void OnRequestCompleted(std::unique_ptr<IRequestHttx> request) override {
        {
            std::lock_guard lock(mutex_);
            completedAt_ = Clock::now();
        }
        RecordingClient::OnRequestCompleted(std::move(request));
    }
    std::vector<Sample> Samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    Clock::time_point CompletedAt() {
        std::lock_guard lock(mutex_);
        return completedAt_;
    }
    void ForgetSamples() {
        std::lock_guard lock(mutex_);
        samples_.clear();
    }
    std::uint64_t BytesSoFar() {
        std::lock_guard lock(mutex_);
        return samples_.empty() ? 0 : samples_.back().bytes;
    }
    // Waits up to 20 seconds (a capped download takes a while) for the request and takes it.
    std::unique_ptr<IRequestHttx> WaitCompleted(std::int32_t id) {
        std::unique_ptr<IRequestHttx> done;
        for (int i = 0; i < 4 && !done; ++i) done = TakeCompleted(id);
        return done;
    }

private:
    std::mutex mutex_;  // guards the members below
    std::vector<Sample> samples_;
    Clock::time_point completedAt_{};
};

// The bytes per second between two samples; 0 when `to` is not after `from` (no bytes came in
// the span they were looked for in).
double RateBetween(const TimedClient::Sample& from, const TimedClient::Sample& to) {
    if (to.at <= from.at || to.bytes < from.bytes) return 0;
    return static_cast<double>(to.bytes - from.bytes) / Seconds(to.at - from.at);
}

// nginx serving one 20 MiB file at full speed (/file.bin) and paced (/paced/file.bin), and an
// open transport.
class ReceiveCapTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = RandomBytes(kFileSize);
        testing_support::WriteFileOrDie(root_ / "file.bin", file_);
        std::filesystem::create_directories(root_ / "paced");
        std::filesystem::create_hard_link(root_ / "file.bin", root_ / "paced/file.bin");
        nginx_ = std::make_unique<NginxServer>(
            root_.path(), "if ($uri ~ ^/paced/) { set $limit_rate " +
                              std::to_string(static_cast<long>(kPacedRate)) + "; }");
        ASSERT_TRUE(nginx_->ok()) << nginx_->error();
        ASSERT_TRUE(transport_.Start());
        CHttxOpenParams params;
        params.accessType = eHttxAccess_Direct;
        ASSERT_TRUE(transport_.OpenHttx(params));
    }

    // Attaches the client with one context (id 1) on nginx, whose transfers fail after
    // timeoutMs without a byte.
    void Attach(TimedClient& client, std::int32_t timeoutMs = 20000) {
        client.SetTransport(&transport_);
        auto context = std::make_unique<CContextHttx>();
        context->Setup(1, "", nginx_->url(), timeoutMs, kMaxChunk);
        ASSERT_TRUE(transport_.PostCreateContext(&client, std::move(context)));
        ASSERT_TRUE(WaitUntil([&] { return client.Created().size() == 1; }));
    }

    // A ranged GET of the first `size` bytes of path, in rounds of `chunk` (-1: adaptive, as
    // the launcher's downloads read).
    void Send(TimedClient& client, std::int32_t id, const std::string& path, std::size_t size,
              std::int32_t chunk) {
        auto request = std::make_unique<CRequestHttx>();
        ASSERT_TRUE(request->Setup(1, id, path, true, false, 0, 0, kHttxFlagNoAutoRedirect, 0,
                                   chunk, false));
        request->AddRange(0, static_cast<std::int64_t>(size) - 1);
        ASSERT_TRUE(transport_.PostSendRequest(&client, std::move(request)));
    }

    void ExpectWhole(const std::unique_ptr<IRequestHttx>& done, std::size_t size) {
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->GetError(), 0);
        EXPECT_EQ(done->GetStatusCode(), 206);
        ASSERT_EQ(done->Data().Size(), size);
        EXPECT_TRUE(done->Data().ToString() == file_.substr(0, size));
    }

    TempDir root_;
    std::string file_;
    std::unique_ptr<NginxServer> nginx_;
    CNetTransport transport_;
};

TEST_F(ReceiveCapTest, ADownloadAveragesTheCap) {
    const double cap = 4096 * 1024;
    TimedClient client;
    Attach(client);
    ASSERT_TRUE(transport_.PostReceiveLimit(&client, static_cast<std::int64_t>(cap)));
    // Under heavy load the transport thread may fall behind the cap: a slow run is tried once
    // more; a fast one never is.
    double rate = 0;
    for (std::int32_t id = 1; id <= 2; ++id) {
        client.ForgetSamples();
        Send(client, id, "/file.bin", kFileSize, -1);
        ExpectWhole(client.WaitCompleted(id), kFileSize);
        const std::vector<TimedClient::Sample> samples = client.Samples();
        ASSERT_FALSE(samples.empty());
        // The first round (8 KiB) is reported as the body begins.
        const TimedClient::Sample& first = samples.front();
        rate = RateBetween(first, {client.CompletedAt(), kFileSize});
        std::printf("cap %.0f KiB/s: %.0f KiB/s over %.2f s\n", cap / 1024, rate / 1024,
                    Seconds(client.CompletedAt() - first.at));
        EXPECT_LE(rate, cap * 1.1);
        if (rate >= cap * 0.9) break;
    }
    EXPECT_GE(rate, cap * 0.9);
}

// A cap set while a transfer runs slows it from then on, without first making up for the
// bytes it got before; lifted, the rest comes at the server's pace again.
TEST_F(ReceiveCapTest, ACapSetAndLiftedOnTheWaySlowsTheTransferAndLetsItGo) {
    const double cap = 2048 * 1024;
    TimedClient client;
    Attach(client);
    Send(client, 1, "/paced/file.bin", kFileSize, 64 * 1024);
    ASSERT_TRUE(WaitUntil([&] { return client.BytesSoFar() >= (3u << 20); }));
    ASSERT_TRUE(transport_.PostReceiveLimit(&client, static_cast<std::int64_t>(cap)));
    const Clock::time_point capped = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(transport_.PostReceiveLimit(&client, 0));
    const Clock::time_point lifted = Clock::now();
    ExpectWhole(client.WaitCompleted(1), kFileSize);

    // Samples come every 64 KiB: the phases are measured between the samples inside them, the
    // capped one from a quarter second after the cap was posted (what was in flight is past).
    const std::vector<TimedClient::Sample> samples = client.Samples();
    const TimedClient::Sample end{client.CompletedAt(), kFileSize};
    const auto firstFrom = [&](Clock::time_point at) {
        for (const TimedClient::Sample& sample : samples) {
            if (sample.at >= at) return sample;
        }
        return end;
    };
    const auto lastBefore = [&](Clock::time_point at) {
        TimedClient::Sample found = samples.front();
        for (const TimedClient::Sample& sample : samples) {
            if (sample.at <= at) found = sample;
        }
        return found;
    };
    ASSERT_GE(samples.size(), 2u);
    const double before = RateBetween(samples.front(), lastBefore(capped));
    const double during =
        RateBetween(firstFrom(capped + std::chrono::milliseconds(250)), lastBefore(lifted));
    const TimedClient::Sample afterStart = firstFrom(lifted);
    const double after = RateBetween(afterStart, end);
    std::printf(
        "before %.0f KiB/s, capped at %.0f KiB/s: %.0f KiB/s, lifted: %.0f KiB/s (%.1f MiB)\n",
        before / 1024, cap / 1024, during / 1024, after / 1024,
        (kFileSize - afterStart.bytes) / 1048576.0);
    EXPECT_GT(before, 2 * cap);  // else the cap has nothing to slow
    EXPECT_LE(during, cap * 1.1);
    EXPECT_GE(during, cap * 0.5);  // slowed, not stopped
    EXPECT_GT(after, 2 * cap);
}

// The cap holds the transfers of the client that set it; another client's run beside them at
// full speed.
TEST_F(ReceiveCapTest, TheCapHoldsOnlyItsOwnClient) {
    const double cap = 256 * 1024;
    const std::size_t cappedSize = 512 * 1024;
    const std::size_t otherSize = 8u << 20;
    TimedClient capped;
    TimedClient other;
    Attach(capped);
    Attach(other);
    ASSERT_TRUE(transport_.PostReceiveLimit(&capped, static_cast<std::int64_t>(cap)));
    const Clock::time_point start = Clock::now();
    Send(capped, 1, "/file.bin", cappedSize, -1);
    Send(other, 1, "/file.bin", otherSize, -1);
    ExpectWhole(other.WaitCompleted(1), otherSize);
    ExpectWhole(capped.WaitCompleted(1), cappedSize);
    const double otherSeconds = Seconds(other.CompletedAt() - start);
    const double cappedSeconds = Seconds(capped.CompletedAt() - start);
    std::printf("capped client %.2f s for 512 KiB, other client %.2f s for 8 MiB\n", cappedSeconds,
                otherSeconds);
    EXPECT_LT(otherSeconds, cappedSeconds);
    EXPECT_GT(static_cast<double>(otherSize) / otherSeconds, 4 * cap);
    // Ahead of the cap by at most the bucket's burst (a tenth of a second) and one libcurl write.
    EXPECT_GE(cappedSeconds, (cappedSize - 16 * 1024 - cap / 10) / (cap * 1.1));
}

// A small cap holds a transfer far longer than its stall time-out at a stretch (a libcurl write
// of 16 KiB at 8 KiB/s is two seconds' worth), while another client's transfer keeps the
// transport busy: waiting for the cap is not stalling.
TEST_F(ReceiveCapTest, AWaitForTheCapIsNoStall) {
    const double cap = 8 * 1024;
    const std::size_t size = 24 * 1024;
    TimedClient client;
    TimedClient other;
    Attach(client, 500);
    Attach(other);
    ASSERT_TRUE(transport_.PostReceiveLimit(&client, static_cast<std::int64_t>(cap)));
    const Clock::time_point start = Clock::now();
    Send(client, 1, "/file.bin", size, -1);
    Send(other, 1, "/paced/file.bin", kFileSize, 64 * 1024);
    ExpectWhole(client.WaitCompleted(1), size);
    EXPECT_GE(Seconds(client.CompletedAt() - start), (size - 16 * 1024 - cap / 10) / (cap * 1.1));
    ExpectWhole(other.WaitCompleted(1), kFileSize);
}

}  // namespace
