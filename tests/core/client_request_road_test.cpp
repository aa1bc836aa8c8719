// Downloads a running game client asks for, end to end: a release with additional packs made by
// the publisher and served by nginx, a portable installation, the fake game client running from
// it, which opens its pipe and starts the installation's launcher with "/download", and the
// launcher as its own process serving the client's tasks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/messages.h"
#include "core/client_launch.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/program_run.h"
#include "platform/window.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/random_bytes.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"
#include "update/record_file.h"

namespace {

using publish_testing::FileSet;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::NginxServer;
using testing_support::RandomBytes;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

constexpr int kRunTimeoutMs = 60000;

// The client, its data and three packs of extra content; c.pkg is installed already. b.pkg does
// not compress, so its download and unpacking take long enough for a follow-up of the first
// task to arrive while it runs.
const FileSet kFiles = {
    {"data\\world.bin", std::string(300000, 'w')},
    {"extra\\a\\forest.map", "forest"},
    {"extra\\a\\lake.map", std::string(200000, 'l')},
    {"extra\\b\\voices.bin", RandomBytes(6 << 20)},
    {"extra\\c\\hd.bin", "hd"},
};

constexpr const char* kDescription =
    "pack full client.pkg\n"
    "pack add a.pkg\n  include extra\\a\\\n"
    "pack add b.pkg format rar\n  include extra\\b\\\n"
    "pack add c.pkg\n  include extra\\c\\\n";

class ClientRequestRoadTest : public testing_support::PortableRoadTest {
protected:
    ~ClientRequestRoadTest() override {
        // Whatever is left of a failed run.
        ::TerminateClientProcesses(install_ + "/GameClient.exe");
        ::TerminateClientProcesses(install_ + "/Launcher.exe");
    }

    // Publishes the release, serves it and makes the portable installation: the branded
    // launcher, the client program, "guest.dat" and c.pkg's file, recorded in "addpkg.dat".
    void SetUp() override {
        ASSERT_FALSE(client_.empty());
        FileSet files = kFiles;
        files["GameClient.exe"] = client_;
        ASSERT_TRUE(Serve(files, kDescription));
        const std::string launcher = Brand(nginx_->url());
        ASSERT_FALSE(launcher.empty());
        platform::CreateFolderPath(install_ + "/extra/c");
        WriteFileOrDie(install_ + "/Launcher.exe", launcher);
        ASSERT_TRUE(platform::SetExecutable(install_ + "/Launcher.exe"));
        WriteFileOrDie(install_ + "/GameClient.exe", client_);
        ASSERT_TRUE(platform::SetExecutable(install_ + "/GameClient.exe"));
        WriteFileOrDie(install_ + "/guest.dat", "");
        WriteFileOrDie(install_ + "/extra/c/hd.bin", "hd");
        CRecordFile recorded(install_ + "/addpkg.dat");
        ASSERT_TRUE(recorded.Add("c.pkg"));
    }

    // Starts the client with these configuration lines after its record and its launcher.
    void StartClient(const std::string& lines) {
        WriteFileOrDie(root_ / "fake.conf", "record = " + record_ +
                                                "\nstay_ms = 60000\ndownload_launcher = " +
                                                install_ + "/Launcher.exe\n" + lines);
        platform::SpawnOptions options;
        options.workingDirectory = install_;
        clientPid_ = platform::Spawn(install_ + "/GameClient.exe", "", options);
        ASSERT_GT(clientPid_, 0);
    }

    std::vector<std::string> Records() const {
        std::vector<std::string> lines;
        const std::string text = ReadFileOrEmpty(record_);
        std::size_t from = 0;
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            lines.push_back(text.substr(from, end - from));
        return lines;
    }

    // The "result" lines, in the order they came.
    std::vector<std::string> Results() const {
        std::vector<std::string> results;
        for (const std::string& line : Records()) {
            if (line.rfind("result ", 0) == 0) results.push_back(line);
        }
        return results;
    }

    bool WaitForRecord(const std::string& line, int timeoutMs = kRunTimeoutMs) const {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            const std::vector<std::string> lines = Records();
            if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
            platform::SleepMs(20);
        }
        return false;
    }

    // The launcher's window, from the client's "ready" line; 0 when it is not ready.
    platform::HWND ReadyLauncher() const {
        for (const std::string& line : Records()) {
            if (line.rfind("ready ", 0) == 0 && line.size() > 2 &&
                line.compare(line.size() - 2, 2, " 1") == 0) {
                return std::stoi(line.substr(6));
            }
        }
        return 0;
    }

    // ReadyLauncher once the client recorded it; 0 when it did not in time.
    platform::HWND WaitForReadyLauncher() const {
        platform::HWND launcher = 0;
        for (int waited = 0; waited < kRunTimeoutMs && launcher == 0; waited += 20) {
            launcher = ReadyLauncher();
            if (launcher == 0) platform::SleepMs(20);
        }
        return launcher;
    }

    // The client's window, as it recorded it.
    std::string ClientWindow() const {
        for (const std::string& line : Records()) {
            if (line.rfind("window ", 0) == 0) return line.substr(7);
        }
        return "(none)";
    }

    // The launcher has ended: its log closed with the end of uninit.
    bool WaitForLauncherEnd() const {
        for (int waited = 0; waited < kRunTimeoutMs; waited += 20) {
            if (LauncherLog().find("--- Uninit finished ---") != std::string::npos &&
                !::ClientProcessRunning(install_ + "/Launcher.exe")) {
                return true;
            }
            platform::SleepMs(20);
        }
        return false;
    }

    std::string LauncherLog() const { return ReadFileOrEmpty(install_ + "/Launcher.exe.log"); }

    void ExpectInstalled(const std::string& prefix) const {
        for (const auto& [path, bytes] : kFiles) {
            if (path.rfind(prefix, 0) != 0) continue;
            EXPECT_TRUE(ReadFileOrEmpty(install_ + "/" + platform::ToPosixPath(path)) == bytes)
                << path;
        }
    }

    std::vector<std::string> RecordedPacks() const {
        CRecordFile recorded(install_ + "/addpkg.dat");
        EXPECT_TRUE(recorded.Read());
        EXPECT_FALSE(recorded.IsCorrupt());
        return recorded.Names();
    }

    int clientPid_ = -1;
};

// Two tasks are downloaded and unpacked in the order they came and recorded as additional packs;
// names fetched before or recorded already are answered at once; the launcher ends when its
// queue is empty and says so.
TEST_F(ClientRequestRoadTest, TasksCompleteInOrderAndWhatIsThereAlreadyIsAnsweredAtOnce) {
    StartClient(
        "download_task = 1 a.pkg\n"
        "download_task = 2 b.pkg||c.pkg\n"
        "download_task = 3 c.pkg\n"
        "download_followup = 1 4 a.pkg\n");
    ASSERT_TRUE(WaitForRecord("result 0 2")) << LauncherLog();
    ASSERT_TRUE(WaitForLauncherEnd()) << LauncherLog();
    EXPECT_NE(ReadyLauncher(), 0);

    const std::vector<std::string> results = Results();
    const auto at = [&results](const std::string& line) {
        return std::find(results.begin(), results.end(), line) - results.begin();
    };
    ASSERT_THAT(results, ::testing::UnorderedElementsAre("result 1 3", "result 2 3", "result 3 3",
                                                         "result 4 3", "result 0 2"))
        << LauncherLog();
    EXPECT_LT(at("result 3 3"), at("result 1 3"));  // c.pkg only: at once, before any download
    EXPECT_LT(at("result 1 3"), at("result 4 3"));
    EXPECT_LT(at("result 1 3"), at("result 2 3"));
    EXPECT_EQ(results.back(), "result 0 2");

    ExpectInstalled("extra\\a\\");
    ExpectInstalled("extra\\b\\");
    EXPECT_THAT(RecordedPacks(), ElementsAre("c.pkg", "a.pkg", "b.pkg"));
    EXPECT_FALSE(platform::PathExists(install_ + "/tmp"));

    const std::string log = LauncherLog();
    EXPECT_THAT(log, HasSubstr("Wait task for download\r\n"));
    EXPECT_THAT(log, HasSubstr("Init pipe: launcher_" + ClientWindow() + " .. ok\r\n"));
    EXPECT_THAT(log, HasSubstr("New task received: a.pkg\r\n"));
    EXPECT_THAT(log, HasSubstr("New task received: b.pkg||c.pkg\r\n"));
    EXPECT_THAT(log, HasSubstr("New task received: c.pkg, (already loaded, skip)\r\n"));
    EXPECT_THAT(log, HasSubstr("New task received: a.pkg, (already loaded, skip)\r\n"));
    EXPECT_THAT(log, HasSubstr("filePartReceived: file: a.pkg"));
    EXPECT_THAT(log, HasSubstr("filePartReceived: file: b.pkg"));
    // Neither the recorded pack nor the client's own files were fetched again.
    EXPECT_THAT(log, Not(HasSubstr("filePartReceived: file: c.pkg")));
    EXPECT_THAT(log, Not(HasSubstr("filePartReceived: file: client.pkg")));
    EXPECT_THAT(log, HasSubstr("Send finish to client\r\n"));
}

// Announcements the launcher cannot take (more than a task may have, an odd byte count) are
// answered with 1 and leave the queue as it was; the launcher then serves the next task.
TEST_F(ClientRequestRoadTest, ARefusedTaskIsAnsweredWithOneAndTheLauncherGoesOn) {
    StartClient("download_followup = 8 9 a.pkg\n");
    ASSERT_TRUE(WaitForRecord("download-open ok"));
    const platform::HWND launcher = WaitForReadyLauncher();
    ASSERT_NE(launcher, 0) << LauncherLog();
    // Posted as the client posts them, but with nothing in the pipe.
    ASSERT_TRUE(platform::PostMessage(launcher, msg::kDownloadTask, 7, 4000));
    ASSERT_TRUE(platform::PostMessage(launcher, msg::kDownloadTask, 8, 5));
    ASSERT_TRUE(WaitForRecord("result 0 2")) << LauncherLog();
    ASSERT_TRUE(WaitForLauncherEnd()) << LauncherLog();
    EXPECT_THAT(Results(), ElementsAre("result 7 1", "result 8 1", "result 9 3", "result 0 2"));
    ExpectInstalled("extra\\a\\");
    EXPECT_THAT(RecordedPacks(), ElementsAre("c.pkg", "a.pkg"));
    const std::string log = LauncherLog();
    EXPECT_THAT(log, HasSubstr("Task 7 refused: 4000 bytes announced, more than the 2046"));
    EXPECT_THAT(log, HasSubstr("Task 8 refused: an odd number of bytes announced (5)"));
}

// "Nothing more" while nothing is queued ends a launcher that waits for tasks.
TEST_F(ClientRequestRoadTest, AnEmptyAnnouncementWithNothingQueuedEndsTheLauncher) {
    StartClient("");
    const platform::HWND launcher = WaitForReadyLauncher();
    ASSERT_NE(launcher, 0) << LauncherLog();
    ASSERT_TRUE(platform::PostMessage(launcher, msg::kDownloadTask, 0, 0));
    ASSERT_TRUE(WaitForRecord("result 0 2")) << LauncherLog();
    ASSERT_TRUE(WaitForLauncherEnd()) << LauncherLog();
    EXPECT_THAT(Results(), ElementsAre("result 0 2"));
    EXPECT_THAT(LauncherLog(), Not(HasSubstr("New task received")));
    EXPECT_THAT(RecordedPacks(), ElementsAre("c.pkg"));
}

// A client that crashes without saying "nothing more" leaves no launcher waiting for it.
TEST_F(ClientRequestRoadTest, ALauncherWhoseClientIsGoneEnds) {
    StartClient("");
    const platform::HWND launcher = WaitForReadyLauncher();
    ASSERT_NE(launcher, 0) << LauncherLog();
    ASSERT_TRUE(platform::TerminateProcess(clientPid_));
    ASSERT_TRUE(platform::WaitProcess(clientPid_, kRunTimeoutMs, nullptr));
    ASSERT_TRUE(WaitForLauncherEnd()) << LauncherLog();
    EXPECT_THAT(LauncherLog(), HasSubstr("The client's window is gone: no more tasks will come"));
}

// A launcher whose client has no pipe says so and ends.
TEST_F(ClientRequestRoadTest, AClientWithoutItsPipeHearsThatTheLauncherCannotConnect) {
    testing_support::LauncherProcess launcher(install_,
                                              ReadFileOrEmpty(install_ + "/Launcher.exe"));
    ASSERT_TRUE(launcher.Start("/download 424242"));
    int exitCode = -1;
    ASSERT_TRUE(launcher.WaitForExit(kRunTimeoutMs, &exitCode)) << launcher.Log();
    EXPECT_EQ(exitCode, 0);
    EXPECT_THAT(launcher.Log(), HasSubstr("Init pipe: launcher_424242 .. fail\r\n"));
}

// The Python example of the client contract, which speaks the wire format without our library,
// gets its tasks done; the contract shows it whole.
TEST_F(ClientRequestRoadTest, ThePythonExampleOfTheContractGetsItsTasksDone) {
    const std::string python = platform::FindProgram("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::string script = std::string(SOURCE_ROOT) + "/docs/examples/download_client.py";
    const std::optional<platform::ProgramOutput> run = platform::RunForOutput(
        {python, script, install_ + "/Launcher.exe", "a.pkg", "b.pkg|c.pkg"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exitCode, 0) << run->out << LauncherLog();
    EXPECT_THAT(run->out, HasSubstr("task 1: complete\n"));
    EXPECT_THAT(run->out, HasSubstr("task 2: complete\n"));
    EXPECT_THAT(run->out, HasSubstr("task 0: launcher finishing\n"));
    ExpectInstalled("extra\\a\\");
    ExpectInstalled("extra\\b\\");
    EXPECT_THAT(RecordedPacks(), ElementsAre("c.pkg", "a.pkg", "b.pkg"));
    EXPECT_THAT(ReadFileOrEmpty(std::string(SOURCE_ROOT) + "/docs/client-contract.md"),
                HasSubstr(ReadFileOrEmpty(script)));
}

}  // namespace
