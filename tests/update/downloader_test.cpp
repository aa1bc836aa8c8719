/*
 * Tests CDownloader against a local nginx serving files_ and against ScriptedServer instances that
 * record each request and answer as scripted. Every downloader call goes through Call, Run or
 * SetBase, so it runs on the controller thread. Results are read from RecordingNotify and compared
 * by kind, request id, error code, HTTP status and body. The cases cover manifest, license and
 * range requests, redirects, failures and oversized replies, the speed cap, and the server list
 * that can replace the base address while holding requests. The free functions ParseLicenseReply,
 * NetworkErrorText, FormatNetworkError and AffiliateReport are tested directly.
 */
#include "update/downloader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

#include "downloader_fixture.h"
#include "netex/net_errors.h"
#include "netex/net_transport.h"
#include "platform/clock.h"
#include "platform/loopback.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"

namespace {

using downloader_testing::Answer;
using downloader_testing::ControllerThread;
using downloader_testing::NotifyCall;
using downloader_testing::RecordingNotify;
using downloader_testing::ScriptedServer;
using downloader_testing::SeenRequest;
using ::testing::ElementsAre;
using testing_support::Clock;
using testing_support::MsSince;
using testing_support::NginxServer;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFileOrDie;

// Bytes that show a shifted range: no short period, every offset distinct enough.
std::string Content(std::size_t size) {
    // Starts as zero bytes of the wanted size; every byte is then overwritten by the loop below.
    std::string text(size, '\0');
    // The factor 7 makes neighbours differ, and i / 251 adds one every 251 bytes, so the pattern
    // does not repeat every 256 bytes. Byte 0 is 0 and byte 1 is 7. Byte 256 is (1792 + 1) % 256 =
    // 1, not 0 again, so a body shifted by 256 bytes no longer matches.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return text;
}

// The cases using this address expect a connect failure, so they rely on nothing accepting
// connections on the port that FreeLoopbackPort gives.
std::string RefusedUrl() {
    return "http://127.0.0.1:" + std::to_string(platform::FreeLoopbackPort());
}

// "error <id> <code> <status>", "part <partial> <size>", or the kind alone.
std::string Describe(const NotifyCall& call) {
    // a is the request id, b the system error code and c the HTTP status. The expectations below
    // use id 1 for the license, 2 for the manifest and 3 for a range request.
    if (call.what == "error") {
        return "error " + std::to_string(call.a) + " " + std::to_string(call.b) + " " +
               std::to_string(call.c);
    }
    // a is the partial flag: 1 when the body was cut short and an error follows, 0 when the whole
    // answer arrived. size is the body's byte count.
    if (call.what == "part")
        return "part " + std::to_string(call.a) + " " + std::to_string(call.size);
    return call.what;
}

// from skips the calls recorded by earlier cases, so each case compares only the calls its own
// request caused.
std::vector<std::string> Describe(const std::vector<NotifyCall>& calls, std::size_t from = 0) {
    std::vector<std::string> text;
    for (std::size_t i = from; i < calls.size(); ++i) text.push_back(Describe(calls[i]));
    return text;
}

// A running transport, nginx serving files_, and a downloader set up on a controller thread.
// The user's temporary folder, where the server list is stored, is the isolated one.
class DownloaderTest : public testing_support::IsolatedSystemTest {
protected:
    // Order matters here. nginx must be up, and the transport started and opened for HTTP, before
    // any request is made. The controller comes last because its constructor waits until its
    // window exists.
    void SetUp() override {
        ASSERT_TRUE(nginx_.ok()) << nginx_.error();
        ASSERT_TRUE(transport_.Start());
        NetEx::CHttxOpenParams params;
        params.agent = "MSIE7.0";
        params.accessType = NetEx::eHttxAccess_Direct;
        ASSERT_TRUE(transport_.OpenHttx(params));
        // An empty list location means no server list is fetched. The "no location" case shows the
        // configured base address is then kept as given.
        downloader_.SetServerListLocation("");
        controller_ = std::make_unique<ControllerThread>(downloader_, notify_);
        // A nonzero handle shows the controller's loop has created its window and is ready to take
        // tasks.
        ASSERT_NE(controller_->window(), 0);
    }

    // When SetUp failed before the controller existed, there is nothing to detach and no thread to
    // stop.
    void TearDown() override {
        if (!controller_) return;
        // Detach runs on the controller thread, like every other downloader call, and must report
        // true. Only afterwards is the controller stopped.
        controller_->Run([this] { EXPECT_TRUE(downloader_.Detach(5000)); });
        controller_.reset();  // handles what was posted before it quits
    }

    // Setup wires in the transport, a thread name, the log sink, the notify sink and the
    // controller's window. It then sets the base address, and the "SetBaseUrl" log lines come from
    // that step. Both steps run on the controller thread.
    void Start(const std::string& baseUrl) {
        // Capturing by reference is fine because Run blocks until the task has run.
        controller_->Run([&] {
            downloader_.Setup(
                &transport_, "CLogic thread",
                [this](std::string_view line) {
                    std::lock_guard lock(logMutex_);
                    log_.emplace_back(line);
                },
                &notify_, controller_->window());
            downloader_.SetBaseUrl(baseUrl);
        });
    }

    // Runs a downloader call on the controller thread.
    bool Call(const std::function<bool(CDownloader&)>& fn) {
        // result is written on the controller thread and read here only after Run has waited for
        // the task, so there is no concurrent access.
        bool result = false;
        controller_->Run([&] { result = fn(downloader_); });
        return result;
    }
    void SetBase(const std::string& url) {
        controller_->Run([&] { downloader_.SetBaseUrl(url); });
    }
    void SetListLocation(const std::string& url) {
        controller_->Run([&] { downloader_.SetServerListLocation(url); });
    }
    // Waits (at most five seconds) until the server list's result is known.
    bool WaitForList() {
        // Polls ServerListPending on the controller thread; false when the list is still pending
        // after the wait ends.
        return WaitUntil(
            [this] { return Call([](CDownloader& d) { return !d.ServerListPending(); }); });
    }
    // Posts a message to the controller thread's queue and gives the milliseconds until it was
    // handled (at least five seconds when it was not).
    long long TimeToHandleAPostedMessage() {
        // Shared with the task, which may still be queued when this returns.
        auto handled = std::make_shared<std::atomic<bool>>(false);
        const Clock::time_point start = Clock::now();
        // The task captures the shared flag by value, so the flag outlives this call if the task
        // is still queued when the wait times out.
        EXPECT_TRUE(platform::PostTask(controller_->window(), [handled] { *handled = true; }));
        WaitUntil([&] { return handled->load(); });
        // When the controller thread is busy, the wait runs out and the result is at least the
        // five-second limit; a responsive thread gives a few milliseconds.
        return MsSince(start);
    }
    // The copy of the server list the downloader keeps in the isolated temporary folder; empty
    // when none was written.
    std::string StoredList() const { return ReadFileOrEmpty(root_ / "tmp/urlxml.xml"); }

    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    TempDir files_;
    NginxServer nginx_{files_.path()};
    NetEx::CNetTransport transport_;
    RecordingNotify notify_;
    CDownloader downloader_;
    std::unique_ptr<ControllerThread> controller_;
    std::mutex logMutex_;  // guards log_
    std::vector<std::string> log_;
};

// Both requests are in flight together, so their completions may come in either order.
TEST_F(DownloaderTest, ManifestAndLicenseArriveByRequestIdOnTheControllerThread) {
    std::filesystem::create_directories(files_ / "update");
    std::filesystem::create_directories(files_ / "client");
    WriteFileOrDie(files_ / "update/update.xml", "<UPDATES launcherVersion=\"1.0.0.1\"/>");
    WriteFileOrDie(files_ / "client/license", "<BEGIN><LICENSE>terms</LICENSE></BEGIN>");
    Start(nginx_.url());

    // Call returns whether the downloader could send the request, not whether it succeeded.
    ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadUpdateXml("/update/update.xml"); }));
    ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadLicense("/client/license?LANG=en"); }));

    std::vector<NotifyCall> results = notify_.WaitResults(2);
    ASSERT_EQ(results.size(), 2u);
    // Sorting by kind puts "license" before "manifest", whatever order the two answers came in.
    std::sort(results.begin(), results.end(),
              [](const NotifyCall& a, const NotifyCall& b) { return a.what < b.what; });
    EXPECT_EQ(results[0].what, "license");
    EXPECT_EQ(results[0].body, "<BEGIN><LICENSE>terms</LICENSE></BEGIN>");
    EXPECT_EQ(results[1].what, "manifest");
    EXPECT_EQ(results[1].body, "<UPDATES launcherVersion=\"1.0.0.1\"/>");
    EXPECT_TRUE(notify_.Progress().empty());  // only range requests report progress
    EXPECT_TRUE(notify_.AllOnThread(controller_->id()));
    // Pins the whole log: three SetBaseUrl steps with the list lookup between them, then one line
    // for each request in the order it was sent.
    EXPECT_THAT(Log(),
                ElementsAre("SetBaseUrl 1 : ", "SetBaseUrl 2 : " + nginx_.url(),
                            "getXMLBaseURL inside if  url: " + nginx_.url(),
                            "SetBaseUrl 3 : " + nginx_.url(), "",
                            "CDownloader::DownloadUpdateXml: /update/update.xml", nginx_.url(),
                            "CDownloader::DownloadLicense: /client/license?LANG=en"));
}

// Each range runs from start to start + length inclusive, and a length of 0 asks for everything
// from start onward.
TEST_F(DownloaderTest, RangeRequestsDeliverExactlyTheRange) {
    const std::string content = Content(1 << 20);
    WriteFileOrDie(files_ / "pack.bin", content);
    Start(nginx_.url());
    // The range ends at start + length, inclusive: callers pass a length reaching the last byte.
    const struct {
        std::int32_t start;
        std::int32_t length;
        std::size_t offset;
        std::size_t size;
    } cases[] = {
        {0, static_cast<std::int32_t>(content.size() - 1), 0, content.size()},
        {1000, static_cast<std::int32_t>(content.size() - 1001), 1000, content.size() - 1000},
        {5000, 0, 5000, content.size() - 5000},  // open range
        {0, 99, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
        // Counting earlier results lets each case wait for exactly one new call.
        const std::size_t before = notify_.Results().size();
        ASSERT_TRUE(Call(
            [&](CDownloader& d) { return d.DownloadUpdate("/pack.bin", "", c.start, c.length); }));
        const std::vector<NotifyCall> results = notify_.WaitResults(before + 1);
        ASSERT_EQ(results.size(), before + 1);
        // Partial flag 0: the whole range arrived in one part.
        EXPECT_EQ(Describe(results.back()), "part 0 " + std::to_string(c.size));
        // EXPECT_TRUE on the comparison keeps a failure from printing a megabyte of body text.
        EXPECT_TRUE(results.back().body == content.substr(c.offset, c.size));
    }
    // The rounds of the big bodies were reported as they came, each as a displayed-only count.
    std::int64_t reported = 0;
    // Flag 1 is ProgressKind::InFlight, the kind the controller window gives each
    // kDownloaderProgress message.
    for (const NotifyCall& progress : notify_.Progress()) {
        EXPECT_GT(progress.a, 0);
        EXPECT_EQ(progress.b, 1);
        reported += progress.a;
    }
    EXPECT_GT(reported, 0);
    // The four bodies total size + (size - 1000) + (size - 5000) + 100 = 3 * size - 5900 bytes.
    // Reports that add up to more than three bodies would count bytes twice.
    EXPECT_LE(reported, static_cast<std::int64_t>(3 * content.size()));
    // The log repeats begin and length exactly as passed, not the resulting byte range.
    EXPECT_EQ(Log().back(), "CDownloader::DownloadUpdate: /pack.bin (begin: 0, length: 99)");
}

TEST_F(DownloaderTest, PostWithABodyGetsItsRangeFromNginx) {
    const std::string content = Content(64 * 1024);
    WriteFileOrDie(files_ / "Launcher.exe", content);
    Start(nginx_.url());
    // A body makes the request a POST. Range 100 + 199 asks for bytes 100 to 299, so 200 bytes
    // arrive.
    ASSERT_TRUE(Call([](CDownloader& d) {
        return d.DownloadUpdate("/Launcher.exe", AffiliateReport(), 100, 199);
    }));
    const std::vector<NotifyCall> results = notify_.WaitResults(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(Describe(results[0]), "part 0 200");
    EXPECT_TRUE(results[0].body == content.substr(100, 200));
}

TEST_F(DownloaderTest, RequestsCarryTheFormTypeTheRangeAndTheBody) {
    // The scripted server gives every request the same short answer; only what it recorded about
    // each request is checked.
    ScriptedServer server;
    server.Route("/file", Answer{200, "", "ok"});
    Start(server.url());
    const struct {
        const char* name;
        std::function<bool(CDownloader&)> send;
        const char* method;
        const char* target;
        const char* range;
        const char* body;
    } cases[] = {
        {"license", [](CDownloader& d) { return d.DownloadLicense("/file?LANG=de"); }, "GET",
         "/file?LANG=de", "", ""},
        {"manifest", [](CDownloader& d) { return d.DownloadUpdateXml("/file"); }, "GET", "/file",
         "", ""},
        {"open range", [](CDownloader& d) { return d.DownloadUpdate("/file", "", 10, 0); }, "GET",
         "/file", "bytes=10-", ""},
        {"post", [](CDownloader& d) { return d.DownloadUpdate("/file", "a=1&b=2", 10, 20); },
         "POST", "/file", "bytes=10-30", "a=1&b=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = notify_.Results().size();
        ASSERT_TRUE(Call(c.send));
        // Waiting for the result makes sure the request reached the server before its record is
        // read.
        ASSERT_EQ(notify_.WaitResults(before + 1).size(), before + 1);
        const SeenRequest seen = server.Requests().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.range, c.range);
        EXPECT_EQ(seen.body, c.body);
        // Every kind of request carries the form content type, a GET with no body included, and
        // none carries a cookie.
        EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
        EXPECT_EQ(seen.cookie, "");
    }
}

TEST_F(DownloaderTest, RedirectIsFollowedWithRangeAndBodyAndTheNextRequestGoesToTheBase) {
    ScriptedServer base;
    ScriptedServer second;
    // The Location is absolute, carries a query and a fragment, and points at another server.
    base.Route("/pack.bin",
               Answer{302, "Location: " + second.url() + "/mirror/pack.bin?from=base#top\r\n"});
    base.Route("/update.xml", Answer{200, "", "<UPDATES/>"});
    second.Route("/mirror/pack.bin", Answer{206, "", "moved part"});
    Start(base.url());

    ASSERT_TRUE(
        Call([](CDownloader& d) { return d.DownloadUpdate("/pack.bin", "report", 10, 20); }));
    std::vector<NotifyCall> results = notify_.WaitResults(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].what, "part");
    EXPECT_EQ(results[0].a, 0);
    EXPECT_EQ(results[0].body, "moved part");
    const std::vector<SeenRequest> atSecond = second.Requests();
    ASSERT_EQ(atSecond.size(), 1u);
    EXPECT_EQ(atSecond[0].method, "POST");
    // The query is kept and the fragment after "#" is dropped from what reaches the second server.
    EXPECT_EQ(atSecond[0].target, "/mirror/pack.bin?from=base");
    // The redirected request keeps the method, range, body and content type of the first one.
    EXPECT_EQ(atSecond[0].range, "bytes=10-30");
    EXPECT_EQ(atSecond[0].body, "report");
    EXPECT_EQ(atSecond[0].contentType, "application/x-www-form-urlencoded");
    // Following a redirect does not change the base address, so the next request below goes to the
    // base server again.
    EXPECT_EQ(downloader_.BaseUrl(), base.url());

    ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadUpdateXml("/update.xml"); }));
    results = notify_.WaitResults(2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].what, "manifest");
    EXPECT_EQ(base.Requests().size(), 2u);
    EXPECT_EQ(base.Requests().back().target, "/update.xml");
    EXPECT_EQ(second.Requests().size(), 1u);
}

// Each Location below cannot be followed, and each ends as a range request error with code 0 and
// the last status, 302.
TEST_F(DownloaderTest, RedirectsThatCannotBeFollowedAreNetworkErrors) {
    ScriptedServer base;
    Start(base.url());
    const struct {
        const char* name;
        std::string headers;
        std::size_t requests;  // reaching the base server
    } cases[] = {
        {"no Location", "", 1},
        {"relative Location", "Location: /elsewhere\r\n", 1},
        {"not a web address", "Location: ftp://127.0.0.1/file\r\n", 1},
        // The first request and ten redirects; the eleventh answer ends it.
        {"endless", "Location: " + base.url() + "/moved\r\n", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is routed again for each case, so only its headers change between cases.
        base.Route("/moved", Answer{302, c.headers});
        const std::size_t before = notify_.Results().size();
        const std::size_t sent = base.Requests().size();
        ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadUpdate("/moved", "", 0, 0); }));
        const std::vector<NotifyCall> results = notify_.WaitResults(before + 1);
        EXPECT_THAT(Describe(results, before), ElementsAre("error 3 0 302"));
        EXPECT_EQ(base.Requests().size() - sent, c.requests);
    }
}

// Expected lists give the calls in order. A range request that got a success status hands over
// what arrived as a partial part before its error.
TEST_F(DownloaderTest, FailuresReachTheNetworkErrorSlotAfterThePartialBody) {
    WriteFileOrDie(files_ / "present.bin", "x");
    ScriptedServer scripted;
    const std::string partial = Content(3 << 20);
    // Content-Length announces 1 MiB more than the 3 MiB body, so the connection closes before the
    // body ends.
    scripted.Route("/dropped.bin", Answer{200, "", partial, partial.size() + (1 << 20)});
    scripted.Route("/broken.bin", Answer{500, "", "server error"});
    const std::string refused = RefusedUrl();
    const std::string cannotConnect = std::to_string(NetEx::kErrorInternetCannotConnect);
    const std::string reset = std::to_string(NetEx::kErrorInternetConnectionReset);
    const struct {
        const char* name;
        std::string base;
        std::function<bool(CDownloader&)> send;
        std::vector<std::string> expected;
    } cases[] = {
        {"manifest 404",
         nginx_.url(),
         [](CDownloader& d) { return d.DownloadUpdateXml("/update.rxml"); },
         {"error 2 0 404"}},
        // No partial body: the answer was not a success status.
        {"range 404",
         nginx_.url(),
         [](CDownloader& d) { return d.DownloadUpdate("/missing.bin", "", 0, 0); },
         {"error 3 0 404"}},
        {"range 500",
         scripted.url(),
         [](CDownloader& d) { return d.DownloadUpdate("/broken.bin", "", 0, 0); },
         {"error 3 0 500"}},
        {"license refused",
         refused,
         [](CDownloader& d) { return d.DownloadLicense("/client/license"); },
         {"error 1 " + cannotConnect + " 0"}},
        {"range refused",
         refused,
         [](CDownloader& d) { return d.DownloadUpdate("/present.bin", "", 0, 0); },
         {"part 1 0", "error 3 " + cannotConnect + " 0"}},
        {"range dropped after 3 MiB",
         scripted.url(),
         [](CDownloader& d) { return d.DownloadUpdate("/dropped.bin", "", 0, 0); },
         {"part 1 " + std::to_string(partial.size()), "error 3 " + reset + " 200"}},
    };
    Start(nginx_.url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The base address is switched for each case on the same downloader, so one Start serves
        // cases on three different servers.
        SetBase(c.base);
        const std::size_t before = notify_.Results().size();
        ASSERT_TRUE(Call(c.send));
        const std::vector<NotifyCall> results = notify_.WaitResults(before + c.expected.size());
        EXPECT_EQ(Describe(results, before), c.expected);
        if (std::string(c.name) == "range dropped after 3 MiB" && results.size() > before) {
            // Only the dropped case has a body worth comparing: the part must be exactly the bytes
            // the server sent.
            EXPECT_TRUE(results[before].body == partial);
        }
    }
}

TEST_F(DownloaderTest, ResponsesPastWhatTheirRequestAllowsFailAsNetworkErrors) {
    ScriptedServer scripted;
    // The range 0-99 is 100 bytes; the manifest and the license one byte past their bounds.
    const std::string range = Content(101);
    scripted.Route("/long.bin", Answer{206, "", range});
    scripted.Route("/update.xml",
                   Answer{200, "", std::string(CDownloader::kManifestMaxBytes + 1, 'm')});
    scripted.Route("/license",
                   Answer{200, "", std::string(CDownloader::kLicenseMaxBytes + 1, 'l')});
    // kErrorInsufficientBuffer is the error code every case expects in its network error.
    const std::string tooLong = std::to_string(NetEx::kErrorInsufficientBuffer);
    const struct {
        const char* name;
        std::function<bool(CDownloader&)> send;
        std::string error;
        bool part;  // a range hands over what arrived within its bound first
    } cases[] = {
        {"range", [](CDownloader& d) { return d.DownloadUpdate("/long.bin", "", 0, 99); },
         "error 3 " + tooLong + " 206", true},
        {"manifest", [](CDownloader& d) { return d.DownloadUpdateXml("/update.xml"); },
         "error 2 " + tooLong + " 200", false},
        {"license", [](CDownloader& d) { return d.DownloadLicense("/license"); },
         "error 1 " + tooLong + " 200", false},
    };
    Start(scripted.url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = notify_.Results().size();
        ASSERT_TRUE(Call(c.send));
        // A range answer produces a partial part before its error; the manifest and the license
        // produce only the error.
        const std::size_t calls = c.part ? 2 : 1;
        const std::vector<NotifyCall> results = notify_.WaitResults(before + calls);
        ASSERT_EQ(results.size(), before + calls);
        EXPECT_EQ(Describe(results.back()), c.error);
        if (c.part) {
            const NotifyCall& part = results[before];
            EXPECT_EQ(part.what, "part");
            // The part is flagged partial, holds at most the 100 allowed bytes, and those bytes
            // are the start of the body in order.
            EXPECT_EQ(part.a, 1);
            EXPECT_LE(part.size, 100);
            EXPECT_TRUE(part.body == range.substr(0, part.body.size()));
        }
    }
}

TEST_F(DownloaderTest, ASpeedCapHoldsRangeRequestsAndIsLoggedWhenItChanges) {
    const std::string content = Content(192 * 1024);
    WriteFileOrDie(files_ / "pack.bin", content);
    Start(nginx_.url());
    // The cap is 131072 bytes per second, and the file is 196608 bytes, one and a half seconds of
    // data at that rate.
    const double cap = 128 * 1024;
    controller_->Run([&] {
        downloader_.SetReceiveSpeedLimit(static_cast<std::int64_t>(cap));
        // Setting the same value again writes no new log line, as capLines below confirms.
        downloader_.SetReceiveSpeedLimit(static_cast<std::int64_t>(cap));  // no change, no line
    });
    // Downloads the whole file as one range and gives the milliseconds it took.
    const auto download = [&](std::size_t before) {
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(Call([&](CDownloader& d) {
            return d.DownloadUpdate("/pack.bin", "", 0,
                                    static_cast<std::int32_t>(content.size() - 1));
        }));
        const std::vector<NotifyCall> results = notify_.WaitResults(before + 1);
        EXPECT_EQ(results.size(), before + 1);
        if (results.size() == before + 1) {
            EXPECT_EQ(Describe(results.back()), "part 0 " + std::to_string(content.size()));
            EXPECT_TRUE(results.back().body == content);
        }
        return MsSince(start);
    };
    // Ahead of the cap by at most its burst (a tenth of a second) and one libcurl write.
    const long long cappedMs = download(0);
    // Allowing 16 KiB for one libcurl write, a tenth of a second of burst and 10 % slack, the
    // bound is 1000 * (196608 - 16384 - 13107.2) / 144179.2, about 1159 ms.
    EXPECT_GE(cappedMs, 1000 * (content.size() - 16 * 1024 - cap / 10) / (cap * 1.1));

    controller_->Run([&] {
        // 1000 is set and then 0. A cap of 0 turns the limit off, so the second download is not
        // held back.
        downloader_.SetReceiveSpeedLimit(1000);
        downloader_.SetReceiveSpeedLimit(0);
    });
    EXPECT_LT(download(1), cappedMs);
    std::vector<std::string> capLines;
    for (const std::string& line : Log()) {
        // rfind from position 0 is a starts-with test: only lines that begin with the prefix are
        // kept.
        if (line.rfind("Download speed cap", 0) == 0) capLines.push_back(line);
    }
    // 131072 bytes per second is logged as 128 KiB/s, while 1000 stays in bytes per second.
    EXPECT_THAT(capLines,
                ElementsAre("Download speed cap: 128 KiB/s", "Download speed cap: 1000 bytes/s",
                            "Download speed cap: off"));
}

TEST_F(DownloaderTest, RequestsThatCannotBeSentReportFalse) {
    // Called directly on the test thread. With no transport and no notify, every request is
    // refused before anything is sent.
    CDownloader unset;  // no transport and no notify yet
    EXPECT_FALSE(unset.DownloadLicense("/client/license"));
    EXPECT_FALSE(unset.DownloadUpdateXml("/update.xml"));
    EXPECT_FALSE(unset.DownloadUpdate("/pack.bin", "", 0, 0));

    Start("");  // no address at all
    // Start("") leaves no base address, so the manifest cannot be sent.
    EXPECT_FALSE(Call([](CDownloader& d) { return d.DownloadUpdateXml("/update.xml"); }));
    SetBase("ftp://127.0.0.1/");  // no HTTP context can be made for it
    EXPECT_FALSE(Call([](CDownloader& d) { return d.DownloadUpdateXml("/update.xml"); }));
    SetBase(nginx_.url());
    // With a usable base address, an empty path is still refused.
    EXPECT_FALSE(Call([](CDownloader& d) { return d.DownloadLicense(""); }));
    EXPECT_FALSE(Call([](CDownloader& d) { return d.DownloadUpdate("", "", 0, 0); }));
    // Refused requests report false and make no notify call.
    EXPECT_TRUE(notify_.Results().empty());
}

TEST_F(DownloaderTest, CompletionsItDoesNotHandleAreReleased) {
    // An id of no request kind: released without a report.
    auto foreign = std::make_unique<NetEx::CRequestHttx>();
    // The ids given here match no request kind, so the completion handler has nothing to report.
    foreign->SetIds(1, 7);
    Start(nginx_.url());
    controller_->Run([&] { downloader_.HandleCompletion(std::move(foreign)); });
    // No window to post to: the request is deleted, not leaked.
    CDownloader unset;
    // A downloader that was never set up has no window to post to, so the completion is released
    // on the spot.
    unset.OnRequestCompleted(std::make_unique<NetEx::CRequestHttx>());
    EXPECT_TRUE(notify_.Results().empty());
}

TEST_F(DownloaderTest, TheListsSecondaryUrlReplacesTheConfiguredAddress) {
    const std::string configured = "http://configured.example";
    const std::string stale =
        "<Servers><SecondaryUrl>http://stale.example</SecondaryUrl></Servers>";
    // The XML comment alone is kServerListMaxBytes long, so the whole list is over the limit.
    const std::string tooLarge = "<S><SecondaryUrl>http://big</SecondaryUrl><!--" +
                                 std::string(CDownloader::kServerListMaxBytes, '-') + "--></S>";
    ScriptedServer scripted;
    scripted.Route("/moved.xml", Answer{302, "Location: " + nginx_.url() + "/urlxml.xml\r\n"});
    scripted.Route("/relative.xml", Answer{302, "Location: /urlxml.xml\r\n"});
    scripted.Route("/broken.xml",
                   Answer{500, "", "<S><SecondaryUrl>http://error-page</SecondaryUrl></S>"});
    // Whitespace and line breaks around the SecondaryUrl text are expected to be trimmed: the case
    // below expects the bare address.
    const std::string secondary =
        "<Servers><ServerUrl>http://a</ServerUrl><ChangeUrl>http://b</ChangeUrl>"
        "<SecondaryUrl>\n  http://second.example:8080\n</SecondaryUrl></Servers>";
    const struct {
        const char* name;
        const char* list;  // null: no file is served
        std::string location;
        std::string expected;
        // When the list is not stored, the stale copy written before the case must still be there.
        bool stored;  // the list arrived and was stored in the temporary folder
    } cases[] = {
        {"secondary taken", secondary.c_str(), nginx_.url() + "/urlxml.xml",
         "http://second.example:8080", true},
        {"first of two",
         "<S><SecondaryUrl>http://one</SecondaryUrl><SecondaryUrl>http://two"
         "</SecondaryUrl></S>",
         nginx_.url() + "/urlxml.xml?v=2", "http://one", true},
        {"empty secondary", "<Servers><SecondaryUrl></SecondaryUrl></Servers>",
         nginx_.url() + "/urlxml.xml", "", true},
        {"no secondary", "<Servers><ServerUrl>http://a</ServerUrl></Servers>",
         nginx_.url() + "/urlxml.xml", configured, true},
        {"secondary not under the root", "<S><X><SecondaryUrl>http://deep</SecondaryUrl></X></S>",
         nginx_.url() + "/urlxml.xml", configured, true},
        {"not XML", "<Servers><SecondaryUrl>http://x", nginx_.url() + "/urlxml.xml", configured,
         true},
        {"list too large", tooLarge.c_str(), nginx_.url() + "/urlxml.xml", configured, false},
        {"list behind a redirect", secondary.c_str(), scripted.url() + "/moved.xml",
         "http://second.example:8080", true},
        {"redirect to a relative address", secondary.c_str(), scripted.url() + "/relative.xml",
         configured, false},
        {"server error", secondary.c_str(), scripted.url() + "/broken.xml", configured, false},
        {"list missing", nullptr, nginx_.url() + "/urlxml.xml", configured, false},
        {"server unreachable", nullptr, RefusedUrl() + "/urlxml.xml", configured, false},
        {"not a web address", secondary.c_str(), "file://" + files_ / "urlxml.xml", configured,
         false},
        {"no location", nullptr, "", configured, false},
    };
    // An empty start address; each case then sets its own list location and base address.
    Start("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the served list first keeps the previous case's file from answering the cases
        // that serve none.
        std::filesystem::remove(files_ / "urlxml.xml");
        if (c.list != nullptr) WriteFileOrDie(files_ / "urlxml.xml", c.list);
        // A list left by an earlier run is not read when the download fails.
        WriteFileOrDie(root_ / "tmp/urlxml.xml", stale);
        SetListLocation(c.location);
        // The list is looked up after the base is set, so WaitForList follows this call.
        SetBase(configured);
        ASSERT_TRUE(WaitForList());
        EXPECT_EQ(downloader_.BaseUrl(), c.expected);
        // c.list is null only in cases where nothing is stored, so the comparison then uses the
        // stale text.
        EXPECT_TRUE(StoredList() == (c.stored ? c.list : stale));
    }
}

TEST_F(DownloaderTest, SetBaseUrlLogsEachStepAndIgnoresAnEmptyAddress) {
    // SetListLocation is called before Start, so the first SetBaseUrl already looks the list up.
    WriteFileOrDie(files_ / "list.xml", "<S><SecondaryUrl>http://second</SecondaryUrl></S>");
    SetListLocation(nginx_.url() + "/list.xml");
    Start("http://first");
    ASSERT_TRUE(WaitForList());
    // An empty address is ignored: only the first log step appears and the base stays the listed
    // one.
    SetBase("");
    EXPECT_EQ(downloader_.BaseUrl(), "http://second");
    EXPECT_THAT(Log(), ElementsAre("SetBaseUrl 1 : ", "SetBaseUrl 2 : http://first",
                                   "getXMLBaseURL inside if  url: http://first",
                                   "getXMLBaseURL inside if  url: http://second",
                                   "SetBaseUrl 3 : http://second", "SetBaseUrl 1 : http://second"));
}

TEST_F(DownloaderTest, WhileTheListHangsTheControllerThreadStaysFreeAndRequestsWaitForIt) {
    std::atomic<bool> release{false};
    ScriptedServer configured;
    ScriptedServer listed;
    listed.Route("/update/update.xml", Answer{200, "", "<UPDATES/>"});
    listed.Route("/client/license", Answer{200, "", "<BEGIN><LICENSE>terms</LICENSE></BEGIN>"});
    ScriptedServer lists;
    const std::string list = "<Servers><SecondaryUrl>" + listed.url() + "</SecondaryUrl></Servers>";
    // &release makes the list server read the request and then hold its answer until release turns
    // true.
    lists.Route("/urlxml.xml", Answer{200, "", list, std::string::npos, &release});
    SetListLocation(lists.url() + "/urlxml.xml");

    // The controller sets the address and asks for the manifest and the license at once.
    const Clock::time_point start = Clock::now();
    Start(configured.url());
    ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadUpdateXml("/update/update.xml"); }));
    ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadLicense("/client/license?LANG=en"); }));
    // Start and both requests return within a second, so none of them waits for the held list.
    EXPECT_LT(MsSince(start), 1000);
    // Waiting until the list request has reached its server makes sure the hold is in place before
    // the checks below.
    ASSERT_TRUE(WaitUntil([&] { return lists.Requests().size() == 1; }));

    // The list's server holds its answer; what is posted to the controller thread meanwhile is
    // handled at once, and nothing went out to any address yet.
    for (int i = 0; i < 5; ++i) {
        // Five rounds, 100 ms apart: each posted task must run within a second while the list is
        // held.
        EXPECT_LT(TimeToHandleAPostedMessage(), 1000);
        platform::SleepMs(100);
    }
    EXPECT_TRUE(Call([](CDownloader& d) { return d.ServerListPending(); }));
    EXPECT_TRUE(notify_.Results().empty());
    // The configured address is never used: the requests are held until the list names the listed
    // server.
    EXPECT_TRUE(configured.Requests().empty());
    EXPECT_TRUE(listed.Requests().empty());

    release = true;
    std::vector<NotifyCall> results = notify_.WaitResults(2);
    ASSERT_EQ(results.size(), 2u);
    std::sort(results.begin(), results.end(),
              [](const NotifyCall& a, const NotifyCall& b) { return a.what < b.what; });
    EXPECT_EQ(results[0].what, "license");
    EXPECT_EQ(results[1].what, "manifest");
    EXPECT_EQ(results[1].body, "<UPDATES/>");
    EXPECT_TRUE(notify_.AllOnThread(controller_->id()));
    EXPECT_TRUE(configured.Requests().empty());
    // Both held requests went to the address from the list, which then became the base address.
    ASSERT_EQ(listed.Requests().size(), 2u);
    EXPECT_EQ(downloader_.BaseUrl(), listed.url());
    EXPECT_EQ(StoredList(), list);

    // The list request asked for a fresh answer; the waiting requests went out in their order,
    // logged when they were sent.
    const std::vector<SeenRequest> listRequests = lists.Requests();
    ASSERT_EQ(listRequests.size(), 1u);
    EXPECT_EQ(listRequests[0].method, "GET");
    EXPECT_EQ(listRequests[0].cookie, "");
    // The request lines come after the list lines, so a held request is logged when it is sent,
    // not when it is asked for.
    EXPECT_THAT(Log(),
                ElementsAre("SetBaseUrl 1 : ", "SetBaseUrl 2 : " + configured.url(),
                            "getXMLBaseURL inside if  url: " + configured.url(),
                            "getXMLBaseURL inside if  url: " + listed.url(),
                            "SetBaseUrl 3 : " + listed.url(), "",
                            "CDownloader::DownloadUpdateXml: /update/update.xml", listed.url(),
                            "CDownloader::DownloadLicense: /client/license?LANG=en"));
}

TEST_F(DownloaderTest, HeldRequestsThatCannotBeSentAfterTheListFailAsUnsentOnes) {
    std::atomic<bool> release{false};
    ScriptedServer lists;
    // The list holds an empty SecondaryUrl, which leaves the base address empty once it arrives.
    lists.Route("/urlxml.xml", Answer{200, "", "<S><SecondaryUrl></SecondaryUrl></S>",
                                      std::string::npos, &release});
    SetListLocation(lists.url() + "/urlxml.xml");
    Start(nginx_.url());
    ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadUpdateXml("/update.xml"); }));
    ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadLicense("/client/license"); }));
    ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadUpdate("/pack.bin", "", 0, 0); }));
    // A request without an address is refused at once, list or not.
    EXPECT_FALSE(Call([](CDownloader& d) { return d.DownloadUpdateXml(""); }));
    release = true;
    // The list names no address: each held request is reported as one that got no answer.
    const std::vector<NotifyCall> results = notify_.WaitResults(3);
    // The held requests fail in the order they were asked for, each with id, code 0 and status 0:
    // manifest 2, license 1, range 3.
    EXPECT_THAT(Describe(results), ElementsAre("error 2 0 0", "error 1 0 0", "error 3 0 0"));
    EXPECT_EQ(downloader_.BaseUrl(), "");
}

TEST_F(DownloaderTest, ANewAddressWhileTheListIsOnItsWayAsksAgainAndDetachDropsTheWait) {
    std::atomic<bool> release{false};
    ScriptedServer lists;
    ScriptedServer listed;
    listed.Route("/update.xml", Answer{200, "", "<UPDATES/>"});
    // The answer at /hang.xml names an address that must never become the base address.
    lists.Route("/hang.xml", Answer{200, "", "<S><SecondaryUrl>http://old</SecondaryUrl></S>",
                                    std::string::npos, &release});
    lists.Route("/urlxml.xml",
                Answer{200, "", "<S><SecondaryUrl>" + listed.url() + "</SecondaryUrl></S>"});
    SetListLocation(lists.url() + "/hang.xml");
    Start(nginx_.url());
    ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadUpdateXml("/update.xml"); }));
    ASSERT_TRUE(WaitUntil([&] { return lists.Requests().size() == 1; }));
    // The held request waits for the newer list; the older one's answer is not taken.
    SetListLocation(lists.url() + "/urlxml.xml");
    // Setting the base starts a lookup at the new location; the held manifest now waits for that
    // newer list.
    SetBase("http://configured.example");
    const std::vector<NotifyCall> results = notify_.WaitResults(1);
    // The manifest comes from the server named in the newer list.
    EXPECT_THAT(Describe(results), ElementsAre("manifest"));
    release = true;
    // The 200 ms give the older list's late answer time to arrive. The base address still being
    // the listed one shows it was not taken.
    platform::SleepMs(200);
    EXPECT_EQ(downloader_.BaseUrl(), listed.url());

    // A detach ends the wait: nothing held is sent afterwards.
    release = false;
    SetListLocation(lists.url() + "/hang.xml");
    SetBase(nginx_.url());
    ASSERT_TRUE(Call([](CDownloader& d) { return d.DownloadUpdateXml("/update.xml"); }));
    // Detach also ends the pending list lookup, so ServerListPending is false right after it.
    ASSERT_TRUE(Call([](CDownloader& d) { return d.Detach(5000) && !d.ServerListPending(); }));
    release = true;
    platform::SleepMs(200);
    // Still only the first manifest, and the listed server saw one request: the request held at
    // detach was never sent.
    EXPECT_EQ(notify_.Results().size(), 1u);
    EXPECT_EQ(listed.Requests().size(), 1u);
}

TEST(ParseLicenseReply, TakesTheTextWithLineBreaksAndBlanks) {
    const struct {
        const char* reply;
        bool ok;
        const char* text;
    } cases[] = {
        {"<BEGIN><LICENSE>one&lt;br/&gt;two&amp;nbsp;three</LICENSE></BEGIN>", true,
         "one\ntwo three"},
        {"<BEGIN><LICENSE><![CDATA[a<br/><br/>b&nbsp;&nbsp;c]]></LICENSE></BEGIN>", true,
         "a\n\nb  c"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BEGIN><LICENSE>\xc3\xa4 &#x263A;"
         "</LICENSE></BEGIN>",
         true, "\xc3\xa4 \xe2\x98\xba"},
        {"<ROOT><BEGIN><LICENSE>nested</LICENSE></BEGIN></ROOT>", true, "nested"},
        {"<BEGIN><LICENSE></LICENSE></BEGIN>", false, ""},
        {"<BEGIN><TERMS>text</TERMS></BEGIN>", false, ""},
        {"<BEGIN><LICENSE>unclosed</BEGIN>", false, ""},
        {"plain text", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        CBuffer body;
        body.Append(c.reply, static_cast<std::uint32_t>(std::strlen(c.reply)));
        // The sentinel shows that a failed parse leaves the output string untouched.
        std::string text = "unchanged";
        EXPECT_EQ(ParseLicenseReply(body, text), c.ok);
        EXPECT_EQ(text, c.ok ? c.text : "unchanged");
    }
}

TEST(NetworkErrorTexts, NameTheCodeAndLeaveUnknownOnesEmpty) {
    EXPECT_EQ(NetworkErrorText(NetEx::kErrorInternetCannotConnect),
              "A connection with the server could not be established");
    EXPECT_EQ(NetworkErrorText(NetEx::kErrorInternetTimeout), "The operation timed out");
    // Code 0 and unknown codes give an empty text, not a generic message.
    EXPECT_EQ(NetworkErrorText(0), "");
    EXPECT_EQ(NetworkErrorText(54321), "");
    // Five lines: title, request name, system code, the code's text, HTTP status.
    EXPECT_EQ(FormatNetworkError("Network error", "update.rxml", 12029, 0),
              "Network error\nRequest: update.rxml\nSystem error code: 12029\n"
              "A connection with the server could not be established\nHttp error code: 0");
    // With code 0 the text line is empty but kept, so the HTTP status stays on the fifth line.
    EXPECT_EQ(FormatNetworkError("Network error", "License", 0, 404),
              "Network error\nRequest: License\nSystem error code: 0\n\nHttp error code: 404");
}

TEST(AffiliateReport, HasEveryFieldEmptyInAnUnbrandedProgram) {
    // Each field is present but empty, and the report ends with a line break.
    EXPECT_EQ(AffiliateReport(),
              "<BEGIN><LANG></LANG><CAMPAIGNID></CAMPAIGNID><REFERRED_BY></REFERRED_BY>"
              "<PROMOCODE></PROMOCODE></BEGIN>\n");
}

}  // namespace
