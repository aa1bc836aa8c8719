// The controller starting the game client (the fake client stands in for it): the watcher's
// reports, the message for a client that never comes up, and a running client found instead of
// a second start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log_impl.h"
#include "core/logic.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/sysroot.h"
#include "platform/window.h"
#include "recording_dialog.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

// Fixture whose controller is a fresh install started from a Downloads folder, with a copy of the
// fake client program placed where run() expects the game client. The members are built in
// declaration order, so `configEnv_` is set before the controller exists, and every client started
// later inherits FAKE_CLIENT_CONFIG pointing at fake.conf.
class LogicClientTest : public testing_support::IsolatedSystemTest {
protected:
    LogicClientTest() : configEnv_("FAKE_CLIENT_CONFIG", root_ / "fake.conf") {
        LogicEnvironment env;
        env.executablePath = root_ / "Downloads/Launcher.exe";
        env.makeDialog = [this] { return std::make_unique<RecordingDialog>(dialog_); };
        // No file is reported as present, so no marker file is seen and the controller does not
        // treat its folder as a portable installation.
        env.fileExists = [](const std::string&) { return false; };
        logic_ = std::make_unique<CLogic>(env);
        EXPECT_TRUE(logic_->preinit());
        log_.Open(root_ / "main.log");
        log_.SetNarrow(true);
        logic_->SetLog(&log_);
        EXPECT_TRUE(logic_->init(""));

        // The settings are changed after init(), so they replace whatever init() loaded. The
        // window class and short name match the lines Configure() writes for the fake client, so
        // the controller can find the client's window.
        LauncherSettings& settings = logic_->MutableSettings();
        settings.processFile = "client.bin";
        settings.processArgs = "-windowed";
        settings.windowClassName = "QuestWnd";
        settings.shortName = "quest";
        settings.fullName = "Quest";
        // run() picks the installation folder of a fresh install from the full name.
        const std::string folder = platform::MachinePath("/opt") + "/Quest";
        // The machine path has to start with the test's root, so that the folder and file created
        // below stay inside the isolated tree.
        EXPECT_EQ(folder.rfind(root_.path(), 0), 0u);
        executable_ = folder + "/client.bin";
        platform::CreateFolderPath(folder);
        std::string program;
        EXPECT_TRUE(
            platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/fake_client", program));
        EXPECT_TRUE(platform::WriteWholeFile(executable_, program));
        platform::SetExecutable(executable_);
    }
    // The controller is destroyed first, so that its client watcher is gone before any clients
    // still running from `executable_` are terminated; the empty check skips termination when no
    // executable path was set.
    ~LogicClientTest() override {
        logic_.reset();
        if (!executable_.empty()) ::TerminateClientProcesses(executable_);
    }

    // The fake client reads fake.conf: `record` is where it appends lines such as "start",
    // "window", "activate 1" and "signal ok", and the class and name match the controller's
    // settings. `extra` adds per-test keys such as start_delay_ms or handshake.
    void Configure(const std::string& extra) {
        WriteFileOrDie(
            root_ / "fake.conf",
            "record = " + record_ + "\nshort_name = quest\nwindow_class = QuestWnd\n" + extra);
    }

    // Runs the controller; on the first Show it calls RunClient, and a message box, when one is
    // shown, is answered with OK through the message loop.
    bool RunAndLaunch() {
        dialog_.onShow = [this] {
            if (++shows_ == 1) {
                // Before launching, the client path the controller resolved must be the copied
                // fake client.
                EXPECT_EQ(logic_->ClientExecutable(), executable_);
                logic_->RunClient();
            } else {
                platform::PostMessage(logic_->DialogWindow(), platform::WM_COMMAND, kMboxOk, 0);
            }
        };
        return logic_->run();
    }

    // Counts lines of the record that begin with "start ". A match that does not begin a line is
    // skipped. For example, "start a\nrestart b\nstart c" gives 2, because the match inside
    // "restart" is preceded by 'e'.
    int Starts() {
        const std::string record = ReadFileOrEmpty(record_);
        int count = 0;
        for (std::size_t at = record.find("start "); at != std::string::npos;
             at = record.find("start ", at + 1)) {
            // Checking `at == 0` first keeps `record[at - 1]` from reading before the string.
            if (at == 0 || record[at - 1] == '\n') ++count;
        }
        return count;
    }

    std::string LogText() { return ReadFileOrEmpty(root_ / "main.log"); }

    testing_support::ScopedEnv configEnv_;
    std::string record_ = root_ / "record.txt";
    std::string executable_;
    RecordingDialog::Shared dialog_;
    CLogImplW log_;
    std::unique_ptr<CLogic> logic_;
    int shows_ = 0;
};

// With a 20 ms delay the client comes up in time: run() returns with the controller quitting, the
// record shows the settings' arguments plus the server URL, and the log shows the watcher thread
// being created and exiting.
TEST_F(LogicClientTest, ClientThatComesUpEndsTheLauncher) {
    Configure("start_delay_ms = 20\n");
    ASSERT_TRUE(RunAndLaunch());
    EXPECT_TRUE(logic_->Quitting());
    EXPECT_THAT(ReadFileOrEmpty(record_),
                HasSubstr("cmdline  -windowed -server " + logic_->Settings().serverUrl));
    EXPECT_THAT(LogText(), HasSubstr("RunClient()\r\nSearching for client windows...\r\n"
                                     "RunClient() : CreateThread\r\n  .. ok\r\n"));
    EXPECT_THAT(LogText(), HasSubstr("Exit .. runThread\r\n"));
}

// With "never" the client shows no window; after the 500 ms start timeout the controller ends on a
// fatal message box. The message is logged wrapped, the watcher's exit line is missing, and the
// client process must end.
TEST_F(LogicClientTest, ClientThatNeverComesUpIsEndedAndExplained) {
    Configure("start_delay_ms = never\n");
    logic_->SetClientStartTimeout(500);
    ASSERT_TRUE(RunAndLaunch());
    EXPECT_EQ(logic_->Pages().Current().step, step::kMessageBox);
    EXPECT_EQ(logic_->Pages().Current().messageKind, MessageKind::Fatal);
    EXPECT_THAT(LogText(), ::testing::Not(HasSubstr("Exit .. runThread")));
    EXPECT_THAT(LogText(), HasSubstr("Quest Game Client is taking too long to\r\n"
                                     "start and will be closed.\r\n"));
    EXPECT_TRUE(testing_support::WaitUntil([&] { return !logic_->ClientProcessRunning(); }));
}

// The client started by the first run must be found first. While only one client may run,
// RunClient activates it ("activate 1") and starts nothing. Once multiRun is set, a second client
// is started.
TEST_F(LogicClientTest, RunningClientIsBroughtToFrontUnlessSeveralMayRun) {
    Configure("start_delay_ms = 0\n");
    ASSERT_TRUE(RunAndLaunch());
    ASSERT_TRUE(testing_support::WaitUntil([&] { return logic_->FindClientWindow() != 0; }));

    shows_ = 0;
    logic_->RunClient();  // found: activated, nothing started
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return ReadFileOrEmpty(record_).find("activate 1") != std::string::npos; }));
    EXPECT_EQ(Starts(), 1);

    logic_->MutableSettings().multiRun = true;
    logic_->RunClient();
    EXPECT_TRUE(testing_support::WaitUntil([&] { return Starts() == 2; }));
    // The second client comes up too, so its watcher ends.
    EXPECT_TRUE(testing_support::WaitUntil([&] {
        const std::string record = ReadFileOrEmpty(record_);
        // find and rfind differ only when "signal ok" occurs at least twice; with no occurrence
        // both are npos, so the wait keeps going.
        return record.find("signal ok") != record.rfind("signal ok");
    }));
}

// With "handshake = zero" the fake client's window gives a zero answer to the identity check. The
// window is then not taken as the client, so RunClient starts a new one and the log records the
// mismatch.
TEST_F(LogicClientTest, WindowThatDeniesTheIdentityIsNotOursAndANewClientStarts) {
    Configure("handshake = zero\n");
    ASSERT_TRUE(RunAndLaunch());
    // Waiting for the "window " line means the window exists, so the 0 returned next comes from
    // the identity check and not from timing.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return ReadFileOrEmpty(record_).find("window ") != std::string::npos; }));
    EXPECT_EQ(logic_->FindClientWindow(), 0);
    logic_->RunClient();
    EXPECT_TRUE(testing_support::WaitUntil([&] { return Starts() == 2; }));
    EXPECT_THAT(LogText(), HasSubstr("Found client window, checking Id... doesn't match.\r\n"));
    EXPECT_TRUE(testing_support::WaitUntil([&] {
        const std::string record = ReadFileOrEmpty(record_);
        return record.find("signal ok") != record.rfind("signal ok");
    }));
}

TEST_F(LogicClientTest, SecondStartBringsTheRunningGameToTheFrontInsteadOfInstalling) {
    Configure("start_delay_ms = 0\n");
    // The client is started directly, before the controller's run(), so it is already up when
    // run() looks for it.
    const int pid = platform::Spawn(executable_, "");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return logic_->FindClientWindow() != 0; }));

    ASSERT_EQ(logic_->Mode(), rmInstall);
    // If the dialog were shown, it would quit at once; the first run() is expected never to show
    // it.
    dialog_.onShow = [this] { logic_->Quit(); };
    EXPECT_TRUE(logic_->run());
    // An empty call list means the dialog was never even created; the running client is activated
    // instead.
    EXPECT_TRUE(dialog_.calls.empty()) << "no installer window for a running game";
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return ReadFileOrEmpty(record_).find("activate 1") != std::string::npos; }));
    EXPECT_EQ(Starts(), 1);
    EXPECT_THAT(LogText(), ::testing::Not(HasSubstr("Set dialog title")));

    // Several clients may run side by side: then the installer comes up as usual.
    dialog_.calls.clear();
    logic_->MutableSettings().multiRun = true;
    // With multiRun the running client is ignored, and the dialog is created as usual.
    EXPECT_TRUE(logic_->run());
    EXPECT_FALSE(dialog_.calls.empty());
}

TEST_F(LogicClientTest, DownloadForAClientTellsTheClientWhenTheLauncherEnds) {
    Configure("start_delay_ms = 0\n");
    ASSERT_GT(platform::Spawn(executable_, ""), 0);
    platform::HWND client = 0;
    // The handle found is kept through the assignment; any nonzero handle converts to true and
    // ends the wait.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return (client = logic_->FindClientWindow()); }));

    // A client's download request, served by the launcher of a portable installation.
    LogicEnvironment env;
    // Because the marker file guest.dat is reported present, the launcher's folder counts as a
    // portable installation, which a download request needs; compare the failing request outside
    // an installation in logic_test.
    env.executablePath = root_ / "Game/Launcher.exe";
    env.makeDialog = [this] { return std::make_unique<RecordingDialog>(dialog_); };
    env.fileExists = [](const std::string& path) { return path.ends_with("/guest.dat"); };
    // Assigning a new controller destroys the first one; the same log object is reused, so the
    // second controller's lines go to the same main.log.
    logic_ = std::make_unique<CLogic>(env);
    ASSERT_TRUE(logic_->preinit());
    logic_->SetLog(&log_);
    logic_->SetRequest(rcDownload);
    // The client's window handle, as decimal text, is the init argument; the controller keeps it
    // as the requester window.
    ASSERT_TRUE(logic_->init(std::to_string(client)));
    ASSERT_EQ(logic_->Mode(), rmDownload);
    // uninit() sends the finish notice to the requesting client, which records it as "result 0 2".
    logic_->uninit();
    EXPECT_THAT(LogText(), HasSubstr("Send finish to client\r\n"));
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return ReadFileOrEmpty(record_).find("result 0 2") != std::string::npos; }));
}

}  // namespace
