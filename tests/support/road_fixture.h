// What the road tests share: tests that run the built launcher as its own process against a real
// nginx serving a published release. A launcher copy branded for a server, a run of a launcher to
// its end, its dialog window found the way another program finds it, incompressible file contents
// (support/random_bytes.h), and the release set-up: files published with a description and served
// by nginx, as free functions and as the base fixtures RoadTest and PortableRoadTest.
//
// The launcher-side functions are in road_fixture.cpp (they need the platform library only). The
// release set-up and the fixtures are inline here: they need the publisher and the launcher's core
// libraries, which only the programs of road tests link. Everything here is used from the test's
// own thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/client_launch.h"
#include "platform/fs.h"
#include "platform/types.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"

namespace testing_support {

// How long a launcher may take to run to its end by itself (a release of a few MB over loopback,
// in a sanitizer build on a busy machine).
inline constexpr int kRunToEndMs = 90000;

// What a launcher copy is branded with besides its server, its update path "/" and the language
// "en".
struct BrandOptions {
    std::string image = {};                     // the launcher's bytes; empty: the built launcher
    std::vector<std::string> releaseKeys = {};  // public key files, one "--release-key" each
    std::string serverListUrl = {};             // "--server-list-url" when not empty
};

// The launcher branded by the brand tool for the server at serverUrl with those options, made in
// folder (brand-in.exe, brand-out.exe, overwritten by the next call for that folder). The branded
// bytes; empty, with a test failure, when branding failed. Waits for the brand tool.
std::string BrandLauncher(const std::string& serverUrl, const std::string& folder,
                          const BrandOptions& options = {});

// How a run of a launcher ended.
struct LauncherRun {
    bool ended = false;  // it ended by itself within the time-out
    int exitCode = -1;   // when it ended
    std::string log;     // its main log at the end (or at the time-out)
};

// Starts the launcher with commandLine and waits until it ends by itself, at most timeoutMs; a
// page of optional applications it shows is left with Next, the ticks as the manifest set them.
// The log of an earlier run beside it is removed first, so the log is this run's alone. Adds a
// test failure (with the log) when the launcher does not start or does not end in time, and then
// leaves it running for the caller (LauncherProcess kills it at the end).
LauncherRun RunToEnd(LauncherProcess& launcher, const std::string& commandLine = "",
                     int timeoutMs = kRunToEndMs);

// The published dialog window of the launcher process pid (0 when it has none): what the user's
// clicks are posted to.
platform::HWND LauncherDialogOf(int pid);

// Publishes files with the publisher's description (none when empty) and options into
// outName below the release fixture's folder. Null, with a test failure naming the publisher's
// reason, when publishing failed.
inline std::unique_ptr<publish_testing::PublishedRelease> PublishRelease(
    publish_testing::ReleaseFixture& release, const publish_testing::FileSet& files,
    const std::string& description = "", publish::PublishOptions options = {},
    const std::string& outName = "out") {
    release.WriteFiles(files);
    auto published = release.Publish(description, options, outName);
    EXPECT_TRUE(published) << release.Error();
    return published;
}

// A test with a release to publish and serve and the launcher to brand for it. The fake game
// client records what it was started with to record_ (FAKE_CLIENT_CONFIG names its
// configuration, root_/fake.conf, which a test may rewrite); client_ holds the client program and
// launcher_ the built launcher.
class RoadTest : public IsolatedSystemTest {
protected:
    RoadTest() : configEnv_("FAKE_CLIENT_CONFIG", root_ / "fake.conf") {
        WriteFileOrDie(root_ / "fake.conf", FakeClientConfig(record_));
        EXPECT_TRUE(
            platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/fake_client", client_));
        EXPECT_TRUE(platform::ReadWholeFile(LAUNCHER_EXE_PATH, launcher_));
    }

    // PublishRelease with this test's release fixture.
    std::unique_ptr<publish_testing::PublishedRelease> Publish(
        const publish_testing::FileSet& files, const std::string& description = "",
        publish::PublishOptions options = {}, const std::string& outName = "out") {
        return PublishRelease(release_, files, description, options, outName);
    }

    // Publishes the files (into "out") and serves them with nginx (locationConfig: extra
    // directives for the location that serves them): published_ and nginx_. True when both
    // worked; otherwise false with a test failure.
    bool Serve(const publish_testing::FileSet& files, const std::string& description = "",
               const std::string& locationConfig = "") {
        nginx_.reset();
        published_ = Publish(files, description);
        if (!published_) return false;
        nginx_ = std::make_unique<NginxServer>(published_->outDir, locationConfig);
        EXPECT_TRUE(nginx_->ok()) << nginx_->error();
        return nginx_->ok();
    }

    // BrandLauncher in the test's folder.
    std::string Brand(const std::string& serverUrl, const BrandOptions& options = {}) const {
        return BrandLauncher(serverUrl, root_.path(), options);
    }

    ScopedEnv configEnv_;
    publish_testing::ReleaseFixture release_;
    std::string record_ = root_ / "client.record";
    std::string client_;
    std::string launcher_;
    std::unique_ptr<publish_testing::PublishedRelease> published_;
    std::unique_ptr<NginxServer> nginx_;
};

// A road test of a portable installation: install_, an installation folder that holds only
// "guest.dat". The fake clients started from it are ended with the test.
class PortableRoadTest : public RoadTest {
protected:
    PortableRoadTest() {
        platform::CreateFolderPath(install_);
        WriteFileOrDie(install_ + "/guest.dat", "");
    }
    ~PortableRoadTest() override { ::TerminateClientProcesses(install_ + "/GameClient.exe"); }

    // Runs the launcher image as install_'s launcher to its end (testing_support::RunToEnd); its
    // log.
    std::string RunToEnd(const std::string& image, const std::string& commandLine = "") {
        LauncherProcess launcher(install_, image);
        return testing_support::RunToEnd(launcher, commandLine).log;
    }

    std::string install_ = root_ / "Talvora Game";
};

}  // namespace testing_support
