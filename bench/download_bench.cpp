// Throughput of one 1 GiB ranged download from nginx on loopback through the network transport,
// and the process CPU time the transport spends per GiB. The transport is measured twice per
// round: into a fresh buffer (the kernel has to provide and zero 1 GiB of pages first) and into
// the buffer of the previous download. Two baselines fetch the same range of the same file in the
// same run: `curl -o /dev/null`, which keeps no byte, and plain libcurl copying the body into a
// fresh block of the whole size allocated once, which pays the same page faults as the
// transport's fresh buffer without any of its growth, rounds or thread hand-overs. Prints
// "name value unit" lines; best of three rounds.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "netex/httx_transport.h"
#include "netex/net_transport.h"
#include "platform/process.h"
#include "platform/types.h"
#include "support/nginx_server.h"

namespace {

constexpr std::int64_t kSize = std::int64_t{1} << 30;
constexpr int kRounds = 3;
constexpr std::int32_t kMaxChunk = 0x400000;  // what the program uses
constexpr std::int32_t kTimeoutMs = 20000;

using Clock = std::chrono::steady_clock;

// Waits for the completion of the one request it is given.
class BenchClient : public NetEx::CNetClient {
public:
    void OnContextCreated(std::int32_t) override {
        Signal([this] { created_ = true; });
    }
    void OnRequestCompleted(std::unique_ptr<NetEx::IRequestHttx> request) override {
        Signal([&] { completed_ = std::move(request); });
    }
    void WaitCreated() {
        Wait([this] { return created_; });
    }
    std::unique_ptr<NetEx::IRequestHttx> WaitCompleted() {
        Wait([this] { return completed_ != nullptr; });
        std::lock_guard lock(mutex_);
        return std::move(completed_);
    }

private:
    template <class Fn>
    void Signal(Fn fn) {
        {
            std::lock_guard lock(mutex_);
            fn();
        }
        cv_.notify_all();
    }
    template <class Pred>
    void Wait(Pred pred) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, pred);
    }

    std::mutex mutex_;  // guards created_ and completed_
    std::condition_variable cv_;
    bool created_ = false;
    std::unique_ptr<NetEx::IRequestHttx> completed_;
};

bool WriteFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(7);
    for (char& c : block) c = static_cast<char>(random());
    for (std::int64_t written = 0; written < kSize && out; written += block.size()) {
        block[0] = static_cast<char>(written >> 20);  // no two blocks alike
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return static_cast<bool>(out);
}

double CurlSeconds(const std::string& url) {
    const std::string range = "0-" + std::to_string(kSize - 1);
    const std::string commandLine = platform::JoinCommandLine(
        {"-s", "-f", "--noproxy", "*", "-o", "/dev/null", "-r", range, url});
    const auto start = Clock::now();
    const int pid = platform::Spawn("/usr/bin/curl", commandLine);
    int exitCode = -1;
    if (pid <= 0 || !platform::WaitProcess(pid, platform::kInfinite, &exitCode) || exitCode != 0) {
        std::fprintf(stderr, "curl failed (%d)\n", exitCode);
        return 0;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The whole range through libcurl's easy interface into one fresh block of kSize bytes, read
// with the transport's socket read size.
struct MemoryBody {
    std::uint8_t* block = nullptr;
    std::int64_t size = 0;
};

std::size_t KeepInMemory(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<MemoryBody*>(user);
    const std::size_t length = size * count;
    if (body.size + static_cast<std::int64_t>(length) > kSize) return 0;
    std::memcpy(body.block + body.size, data, length);
    body.size += static_cast<std::int64_t>(length);
    return length;
}

struct Timing {
    double seconds = 0;  // 0 when the download failed
    double cpuSeconds = 0;
};

Timing LibcurlMemory(const std::string& url) {
    const std::clock_t cpuStart = std::clock();
    const auto start = Clock::now();
    MemoryBody body;
    body.block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(kSize)));
    CURL* easy = curl_easy_init();
    CURLcode result = CURLE_FAILED_INIT;
    if (body.block != nullptr && easy != nullptr) {
        const std::string range = "0-" + std::to_string(kSize - 1);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, NetEx::CHttxTransport::kReceiveBufferSize);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &KeepInMemory);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        result = curl_easy_perform(easy);
    }
    if (easy != nullptr) curl_easy_cleanup(easy);
    std::free(body.block);
    Timing timing;
    timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    timing.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (result != CURLE_OK || body.size != kSize) {
        std::fprintf(stderr, "libcurl download failed: %s, %lld bytes\n",
                     curl_easy_strerror(result), static_cast<long long>(body.size));
        timing.seconds = 0;
    }
    return timing;
}

struct TransportRun {
    double seconds = 0;
    double cpuSeconds = 0;
    std::unique_ptr<NetEx::IRequestHttx> request;  // the completed request
};

// One download of the whole file. With a recycled request its data buffer (already in memory)
// receives the body, as a client that reuses its buffers would do.
TransportRun Download(NetEx::CNetTransport& transport, BenchClient& client, int id,
                      std::unique_ptr<NetEx::IRequestHttx> recycled) {
    auto request = std::make_unique<NetEx::CRequestHttx>();
    request->Setup(1, id, "/big.bin", true, false, 0, 0, NetEx::kHttxFlagNoAutoRedirect, 0, -1,
                   false);
    request->AddRange(0, kSize - 1);  // the end is start + length: the last byte of 1 GiB
    if (recycled) {
        request->Data().TakeOver(recycled->Data());
        request->Data().Clear();
    }
    const std::clock_t cpuStart = std::clock();
    const auto start = Clock::now();
    transport.PostSendRequest(&client, std::move(request));
    TransportRun run;
    run.request = client.WaitCompleted();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (run.request->GetError() != 0 ||
        run.request->Data().Size() != static_cast<std::uint64_t>(kSize)) {
        std::fprintf(stderr, "transport download failed: error %d, %u bytes\n",
                     run.request->GetError(), run.request->Data().Size());
        run.seconds = 0;
    }
    return run;
}

}  // namespace

int main() {
    std::error_code error;
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("download-bench-" + std::to_string(platform::CurrentProcessId()));
    std::filesystem::create_directories(root, error);
    if (error || !WriteFile((root / "big.bin").string())) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    int status = 0;
    {
        testing_support::NginxServer nginx(root.string());
        if (!nginx.ok()) {
            std::fprintf(stderr, "nginx: %s\n", nginx.error().c_str());
            status = 1;
        } else {
            NetEx::CNetTransport transport;
            BenchClient client;
            NetEx::CHttxOpenParams params;
            params.agent = "MSIE7.0";
            params.accessType = NetEx::eHttxAccess_Direct;
            if (!transport.Start() || !transport.OpenHttx(params)) {
                std::fprintf(stderr, "transport did not open\n");
                return 1;
            }
            client.SetTransport(&transport);
            auto context = std::make_unique<NetEx::CContextHttx>();
            context->Setup(1, "", nginx.url(), kTimeoutMs, kMaxChunk);
            transport.PostCreateContext(&client, std::move(context));
            client.WaitCreated();

            double bestCurl = 1e30;
            double bestMemory = 1e30;
            double bestMemoryCpu = 1e30;
            double bestCold = 1e30;
            double bestWarm = 1e30;
            double bestCpu = 1e30;
            for (int round = 0; round < kRounds; ++round) {
                const double curl = CurlSeconds(nginx.url() + "/big.bin");
                const Timing memory = LibcurlMemory(nginx.url() + "/big.bin");
                TransportRun cold = Download(transport, client, 2 * round + 1, nullptr);
                const double coldSeconds = cold.seconds;
                const TransportRun warm =
                    Download(transport, client, 2 * round + 2, std::move(cold.request));
                if (curl <= 0 || memory.seconds <= 0 || coldSeconds <= 0 || warm.seconds <= 0) {
                    status = 1;
                    break;
                }
                bestCurl = std::min(bestCurl, curl);
                bestMemory = std::min(bestMemory, memory.seconds);
                bestMemoryCpu = std::min(bestMemoryCpu, memory.cpuSeconds);
                bestCold = std::min(bestCold, coldSeconds);
                bestWarm = std::min(bestWarm, warm.seconds);
                bestCpu = std::min(bestCpu, cold.cpuSeconds);
            }
            if (status == 0) {
                const double gib = static_cast<double>(kSize) / (1 << 30);
                // Into a fresh buffer (the kernel must provide and zero 1 GiB of pages) ...
                std::printf("download_transport %.3f GB/s\n", kSize / bestCold / 1e9);
                // ... and into the buffer of the previous download.
                std::printf("download_transport_reused_buffer %.3f GB/s\n", kSize / bestWarm / 1e9);
                std::printf("download_curl %.3f GB/s\n", kSize / bestCurl / 1e9);
                std::printf("download_libcurl_memory %.3f GB/s\n", kSize / bestMemory / 1e9);
                std::printf("download_transport_cpu %.3f s/GiB\n", bestCpu / gib);
                std::printf("download_libcurl_memory_cpu %.3f s/GiB\n", bestMemoryCpu / gib);
            }
            transport.DetachClient(&client, platform::kInfinite);
            client.SetTransport(nullptr);
        }
    }
    std::filesystem::remove_all(root, error);
    return status;
}
