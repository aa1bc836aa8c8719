// The launcher against an update server that misbehaves on purpose: the manifest is a real
// release's, the package request meets one hostile answer per case. Every case must end in the
// download error box within its time, with memory bounded and nothing of the client written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/client_launch.h"
#include "platform/clock.h"
#include "platform/folder_list.h"
#include "platform/fs.h"
#include "platform/loopback.h"
#include "support/http_request_reader.h"
#include "support/launcher_process.h"
#include "support/sync.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"

namespace {

using publish_testing::ReleaseFixture;
using ::testing::HasSubstr;
using testing_support::LauncherProcess;
using testing_support::WriteFileOrDie;

// How the package request is answered. `range` is the request's Range header, `index` counts
// the package requests from 1.
using Misbehaviour =
    std::function<void(platform::LoopbackConnection& connection, const std::string& range,
                       const std::string& package, const std::atomic<bool>& stopping, int index)>;

// Serves update.xml from a release and answers the package with the case's misbehaviour; one
// thread per connection, each joined when the server ends.
class HostileServer {
public:
    HostileServer(std::string manifest, std::string package, Misbehaviour misbehaviour)
        : manifest_(std::move(manifest)),
          package_(std::move(package)),
          misbehaviour_(std::move(misbehaviour)),
          acceptor_([this] { AcceptLoop(); }) {}
    // Stopping first makes AcceptLoop leave within one 20 ms accept wait and lets answers that
    // loop on stopping end; the acceptor is joined before the connection threads, so no thread is
    // added while they are being joined.
    ~HostileServer() {
        stopping_ = true;
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (std::thread& thread : connections_) thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.Port()); }
    int PackageRequests() const { return packageRequests_; }

private:
    // Polls with a 20 ms accept timeout so stopping_ is seen promptly; each connection's thread
    // holds a shared_ptr to it, so the connection lives as long as its Serve.
    void AcceptLoop() {
        while (!stopping_) {
            std::shared_ptr<platform::LoopbackConnection> connection = listener_.Accept(20);
            if (!connection) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, connection] { Serve(*connection); });
        }
    }

    void Serve(platform::LoopbackConnection& connection) {
        testing_support::ReceivedRequest request;
        if (!testing_support::ReadHttpRequest(connection, stopping_, request)) return;
        // The query string is dropped, so /update.xml?anything still gets the manifest.
        const std::string path = request.target.substr(0, request.target.find('?'));
        if (path == "/update.xml") {
            connection.Write(
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(manifest_.size()) +
                "\r\nConnection: close\r\n\r\n" + manifest_);
        } else if (path == "/client.pkg") {
            // Counted before the answer and atomically, since several connections may be served at
            // once; the first package request gets index 1.
            const int index = ++packageRequests_;
            misbehaviour_(connection, request.Header("range"), package_, stopping_, index);
        } else {
            connection.Write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
        // Every connection carries one answer and is then closed, whatever the answer said about
        // keeping it open.
        connection.Close();
    }

    const std::string manifest_;
    const std::string package_;
    const Misbehaviour misbehaviour_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> packageRequests_{0};
    platform::LoopbackListener listener_;
    std::mutex mutex_;  // guards connections_
    std::vector<std::thread> connections_;
    std::thread acceptor_;  // last: starts once everything above exists
};

// "bytes=A-B" -> A and the length; a whole-file request when absent.
void ParseRange(const std::string& range, std::size_t size, std::size_t& start,
                std::size_t& length) {
    // Example with a 1000-byte package: "bytes=400-2000" gives start 400 and length min(1601, 600)
    // = 600; "bytes=400-" scans only one number and, like a start at or past the size or an end
    // before the start, leaves the whole file.
    start = 0;
    length = size;
    unsigned long long a = 0, b = 0;
    if (std::sscanf(range.c_str(), "bytes=%llu-%llu", &a, &b) == 2 && b >= a && a < size) {
        start = a;
        length = std::min<std::size_t>(b - a + 1, size - a);
    }
}

std::string PartialHeader(std::size_t start, std::size_t length, std::size_t size,
                          std::size_t announced) {
    // The announced Content-Length may differ from the range's length, which is how the cases
    // build answers that contradict their own Content-Range; for start 400, length 600, size 1000
    // the range reads "bytes 400-999/1000".
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) + "-" +
           std::to_string(start + length - 1) + "/" + std::to_string(size) +
           "\r\nContent-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
}

// The peak resident set of a process in bytes ("VmHWM"); 0 when it cannot be read.
std::uint64_t PeakResidentBytes(int pid) {
    // VmHWM is given in kB, so a line "VmHWM:   51200 kB" yields 51200 × 1024 = 52428800; a
    // missing file or line yields 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) != 0) continue;
        std::istringstream value(line.substr(6));
        std::uint64_t kib = 0;
        value >> kib;
        return kib * 1024;
    }
    return 0;
}

class HostileServerTest : public testing_support::IsolatedSystemTest {
protected:
    HostileServerTest() {
        EXPECT_TRUE(platform::ReadWholeFile(LAUNCHER_EXE_PATH, launcher_));
        std::string client;
        EXPECT_TRUE(platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/fake_client", client));
        // Large enough that a range request is a real transfer.
        std::string world(4u << 20, '\0');
        for (std::size_t i = 0; i < world.size(); ++i)
            world[i] = static_cast<char>(i * 7 + i / 251);
        release_.WriteFiles({{"GameClient.exe", client}, {"data\\world.bin", world}});
        auto release = release_.Publish("", {}, "out");
        EXPECT_TRUE(release) << release_.Error();
        if (!release) return;
        // Every case serves this manifest and package verbatim; an empty package_ makes the test
        // stop at its first assertion.
        manifest_ = release->manifestText;
        EXPECT_TRUE(platform::ReadWholeFile(release->Path("client.pkg"), package_));
    }

    // Runs a fresh installation against the server until the download error box shows; the
    // launcher's log and peak resident set.
    std::string RunUntilTheErrorBox(const std::string& serverUrl, int timeoutMs,
                                    std::uint64_t& peak) {
        // Each run gets its own game-N folder, so files one case leaves cannot affect the next.
        const std::string install = root_ / ("game-" + std::to_string(++runs_));
        platform::CreateFolderPath(install);
        WriteFileOrDie(install + "/guest.dat", "");
        const std::string in = root_ / "brand-in.exe";
        WriteFileOrDie(in, launcher_);
        // The same launcher bytes are branded again for every run with the case's server URL,
        // update path "/" and language "en".
        const std::string image = testing_support::BrandedCopy(
            in, root_ / "brand-out.exe",
            {"--server-url", serverUrl, "--update-path", "/", "--language", "en"});
        LauncherProcess launcher(install, image);
        EXPECT_TRUE(launcher.Start());
        const bool boxed = launcher.WaitForMessageBox(timeoutMs);
        // The peak is read before Kill, while the process and its /proc entry still exist.
        peak = PeakResidentBytes(launcher.Pid());
        const std::string log = launcher.Log();
        launcher.Kill();
        EXPECT_TRUE(boxed) << log;
        // Nothing of the client was written; only the resumable temporary file may stay.
        EXPECT_FALSE(platform::PathExists(install + "/GameClient.exe"));
        EXPECT_FALSE(platform::PathExists(install + "/data"));
        EXPECT_FALSE(platform::PathExists(install + "/update.xml"));
        // A leftover temporary file must be a prefix of the real package: if only the first 1000
        // bytes arrived, they must equal package_'s first 1000, never the server's filler.
        std::vector<platform::FolderEntry> temporary;
        platform::ListFolder(install + "/tmp", temporary);
        for (const platform::FolderEntry& entry : temporary) {
            std::string bytes;
            platform::ReadWholeFile(install + "/tmp/" + entry.name, bytes);
            EXPECT_LE(bytes.size(), package_.size()) << entry.name;
            EXPECT_EQ(bytes, package_.substr(0, bytes.size())) << entry.name << " is not a prefix";
        }
        return log;
    }

    ReleaseFixture release_;
    std::string launcher_;
    std::string manifest_;
    std::string package_;
    int runs_ = 0;
};

// The order of the cases matters: the first one's peak becomes the baseline, and every case must
// stay under it plus 64 MiB.
TEST_F(HostileServerTest, EveryMisbehaviourEndsInTheDownloadErrorWithBoundedMemory) {
    ASSERT_FALSE(package_.empty());
    struct Case {
        const char* name;
        Misbehaviour answer;
    };
    const Case cases[] = {
        // A polite refusal first: the launcher's own footprint, the baseline for the others.
        {"not found", [](platform::LoopbackConnection& c, const std::string&, const std::string&,
                         const std::atomic<bool>&,
                         int) { c.Write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"); }},
        {"redirect loop",
         [](platform::LoopbackConnection& c, const std::string&, const std::string&,
            const std::atomic<bool>&, int) {
             // Redirects back to the same path, so each followed redirect is a fresh package
             // request.
             c.Write("HTTP/1.1 302 Found\r\nLocation: /client.pkg\r\nContent-Length: 0\r\n\r\n");
         }},
        {"endless body",
         [](platform::LoopbackConnection& c, const std::string&, const std::string&,
            const std::atomic<bool>& stopping, int) {
             if (!c.Write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
             const std::string chunk(1u << 16, 'x');
             // Sends 64 KiB chunks until the launcher drops the connection and a write fails, or
             // the server shuts down.
             while (!stopping && c.Write(chunk)) {
             }
         }},
        // Later requests are refused, so the case ends; what arrived first must stay a prefix.
        {"a gigabyte announced, a little sent",
         [](platform::LoopbackConnection& c, const std::string& range, const std::string& package,
            const std::atomic<bool>&, int index) {
             // Only the first request gets bytes: the header announces 1 GiB, at most 1000 real
             // bytes from the requested start follow, and the connection is closed.
             if (index > 1) {
                 c.Write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                 return;
             }
             std::size_t start = 0, length = 0;
             ParseRange(range, package.size(), start, length);
             c.Write("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n" +
                     package.substr(start, std::min<std::size_t>(length, 1000)));
         }},
        {"a partial answer longer than its range",
         [](platform::LoopbackConnection& c, const std::string& range, const std::string& package,
            const std::atomic<bool>&, int) {
             std::size_t start = 0, length = 0;
             ParseRange(range, package.size(), start, length);
             // The range is answered in full, then 8 MiB of filler follow, and the announced
             // Content-Length includes the filler while Content-Range does not.
             const std::string extra(8u << 20, 'y');
             c.Write(PartialHeader(start, length, package.size(), length + extra.size()) +
                     package.substr(start, length) + extra);
         }},
        {"reset in the middle of the body",
         [](platform::LoopbackConnection& c, const std::string& range, const std::string& package,
            const std::atomic<bool>&, int index) {
             if (index > 1) {
                 c.Write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                 return;
             }
             std::size_t start = 0, length = 0;
             ParseRange(range, package.size(), start, length);
             // Announces the range's full length, sends only its first half and then resets the
             // connection instead of closing it.
             c.Write(PartialHeader(start, length, package.size(), length) +
                     package.substr(start, length / 2));
             c.Reset();
         }},
        {"garbage headers",
         [](platform::LoopbackConnection& c, const std::string&, const std::string&,
            const std::atomic<bool>&, int) {
             // A 206 with an unreadable reason, a negative length, a range without numbers and a
             // malformed header line.
             c.Write(
                 std::string("HTTP/1.1 206 \x01\xff\r\nContent-Length: -5\r\nContent-Range: "
                             "bytes x-y/z\r\n\x7f\x80:\r\n\r\nbody"));
         }},
        {"not HTTP at all",
         [](platform::LoopbackConnection& c, const std::string&, const std::string&,
            const std::atomic<bool>&, int) { c.Write(std::string(5000, '\xee')); }},
    };
    // Stays 0 until a case reports a non-zero peak, so an unreadable /proc entry moves the
    // baseline to the next case.
    std::uint64_t baseline = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server(manifest_, package_, c.answer);
        std::uint64_t peak = 0;
        const auto start = testing_support::Clock::now();
        const std::string log = RunUntilTheErrorBox(server.url(), 60000, peak);
        const long long took = testing_support::MsSince(start);
        EXPECT_GE(server.PackageRequests(), 1);
        EXPECT_THAT(log, HasSubstr("CDownloader::DownloadUpdate: /client.pkg"));
        // No case may let a package reach unpacking.
        EXPECT_THAT(log, ::testing::Not(HasSubstr("Finish unpack thread")));
        if (baseline == 0) baseline = peak;
        EXPECT_LT(peak, baseline + (64u << 20)) << "baseline " << baseline;
        std::printf("[ case     ] %s: %lld ms, peak %llu MiB (baseline %llu MiB)\n", c.name, took,
                    static_cast<unsigned long long>(peak >> 20),
                    static_cast<unsigned long long>(baseline >> 20));
    }
}

}  // namespace
