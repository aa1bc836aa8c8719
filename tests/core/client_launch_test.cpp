// Starting the game client: the command line it gets, recognising a running client, and the
// watcher's reports, with the fake client as the game.
#include "core/client_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ipc_folder.h"
#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/window.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

// Cases with an empty affiliate, referrer or promo code leave that switch out entirely, and a
// value holding a space is quoted, so "aff 1" becomes -affiliateid "aff 1" while ref and PROMO
// stay bare; only the program path is always quoted.
TEST(ClientCommandLine, QuotesTheProgramAndAppendsTheSetValuesInOrder) {
    struct Case {
        const char* name;
        ClientStartInfo info;
        const char* expected;
    };
    // The arguments field is copied into the line as written, so "-safe -x" stays two separate
    // arguments placed before -server.
    const Case cases[] = {
        {"unbranded",
         {"/opt/game/client", "", "http://s.test/", "", "", ""},
         "\"/opt/game/client\" -server http://s.test/"},
        {"arguments and spaces",
         {"/opt/My Game/client", "-safe -x", "http://s.test/", "", "", ""},
         "\"/opt/My Game/client\" -safe -x -server http://s.test/"},
        {"every placeholder",
         {"/g/c", "", "http://s.test/", "aff 1", "ref", "PROMO"},
         "\"/g/c\" -server http://s.test/ -affiliateid \"aff 1\" -referrerid ref -promocode PROMO"},
        {"some placeholders", {"/g/c", "", "u", "", "r", ""}, "\"/g/c\" -server u -referrerid r"},
    };
    // The case name goes into the failure message, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(ClientCommandLine(c.info), c.expected) << c.name;

    // Every value reaches the client as one argument, whatever it holds.
    const ClientStartInfo hostile{"/g/c", "-safe", "http://s.test/ -injected \"two words\"",
                                  "a\\",  "\"",    "x\\\" -evil"};
    // Round trip: splitting what ClientArguments builds must give back each field unchanged,
    // including a trailing backslash, a lone quote and text that looks like another switch; the
    // free arguments come first, then the switch and value pairs in the order server, affiliate,
    // referrer, promo.
    EXPECT_EQ(
        platform::SplitCommandLine(ClientArguments(hostile)),
        (std::vector<std::string>{"-safe", "-server", hostile.serverUrl, "-affiliateid", "a\\",
                                  "-referrerid", "\"", "-promocode", hostile.promoCode}));
    // Backslashes in the relative name become slashes, and the folder's trailing slash is not
    // doubled: "/opt/My Game/" plus "bin\\client.bin" gives "/opt/My Game/bin/client.bin".
    EXPECT_EQ(ClientExecutablePath("/opt/My Game/", "bin\\client.bin"),
              "/opt/My Game/bin/client.bin");
    EXPECT_EQ(ClientExecutablePath("", "client.bin"), "");  // never the root folder
}

// The fake client copied into an installation folder with a space in its name, configured
// through the file that FAKE_CLIENT_CONFIG names (inherited by the processes started here).
class ClientLaunchTest : public testing_support::IsolatedSystemTest {
protected:
    // configEnv_ is set in the initializer list, so FAKE_CLIENT_CONFIG already names
    // root_/fake.conf before any client is spawned. The window's procedure stores each message id
    // in posted_, which is how the watcher's reports are seen.
    ClientLaunchTest() : configEnv_("FAKE_CLIENT_CONFIG", root_ / "fake.conf") {
        install_ = root_ / "Game Folder";
        platform::CreateFolderPath(install_);
        std::string program;
        EXPECT_TRUE(
            platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/fake_client", program));
        info_.executable = install_ + "/client.bin";
        EXPECT_TRUE(platform::WriteWholeFile(info_.executable, program));
        platform::SetExecutable(info_.executable);
        info_.arguments = "-windowed";
        info_.serverUrl = "http://update.test/";
        info_.affiliateId = "7";
        info_.referrerId = "friend";
        info_.promoCode = "WINTER";
        window_ = platform::CreateWindow(
            "ClientLaunchTest", "",
            [this](platform::HWND, platform::UINT m, platform::WPARAM, platform::LPARAM) {
                posted_.push_back(m);
                return platform::LRESULT{0};
            });
        platform::PublishWindow(window_);
    }
    // The watcher is released first, then any client still running from client.bin is ended, and
    // only then is the window that received the reports destroyed.
    ~ClientLaunchTest() override {
        watcher_.reset();
        TerminateClientProcesses(info_.executable);
        platform::DestroyWindow(window_);
    }

    // Each call overwrites the whole file. The short name "quest" and the class "QuestWnd" are the
    // ones Find searches for, and extra adds the per-test behaviour.
    void Configure(const std::string& extra) {
        WriteFileOrDie(
            root_ / "fake.conf",
            "record = " + record_ + "\nshort_name = quest\nwindow_class = QuestWnd\n" + extra);
    }

    // Starts the watcher and handles this thread's messages until it reports (or 10 s pass).
    platform::UINT Launch(std::uint32_t startTimeoutMs = 20000) {
        // The 20000 ms default is the watcher's own limit and is longer than this loop's 10000 ms,
        // so a test that expects a time-out failure must pass a smaller value. The result is the
        // last message id posted, or 0 when nothing arrived.
        watcher_ = std::make_unique<CClientWatcher>(window_, info_, install_, startTimeoutMs);
        EXPECT_TRUE(watcher_->Start());
        const auto start = testing_support::Clock::now();
        while (testing_support::MsSince(start) < 10000) {
            platform::Message message;
            if (!platform::PeekMessage(message)) {
                // With no message waiting, a short sleep keeps the loop from spinning.
                platform::SleepMs(2);
                continue;
            }
            platform::DispatchMessage(message);
            if (!posted_.empty()) return posted_.back();
        }
        return 0;
    }

    // Log text is gathered into log_ so tests can check the match or mismatch lines; the bool
    // passed to the logger is ignored.
    platform::HWND Find(const std::string& shortName = "quest") {
        return FindClientWindow("QuestWnd", shortName, window_,
                                [this](std::string_view t, bool) { log_ += t; });
    }

    testing_support::ScopedEnv configEnv_;
    std::string install_;
    // The fake client writes lines here such as "cmdline", "window", "activate", "signal" and
    // "exit", which the tests search for.
    std::string record_ = root_ / "record.txt";
    ClientStartInfo info_;
    platform::HWND window_ = 0;
    std::vector<platform::UINT> posted_;
    std::unique_ptr<CClientWatcher> watcher_;
    std::string log_;
};

TEST_F(ClientLaunchTest, StartedClientGetsTheExactCommandLineAndIsFoundByItsIdentity) {
    Configure("start_delay_ms = 50\n");
    EXPECT_EQ(Launch(), msg::kClientStarted);
    const std::string record = ReadFileOrEmpty(record_);
    // Finding "cmdline " plus exactly ClientArguments(info_) shows the client received the built
    // arguments unchanged.
    EXPECT_NE(record.find("cmdline " + ClientArguments(info_) + "\n"), std::string::npos) << record;
    EXPECT_TRUE(ClientProcessRunning(info_.executable));
    EXPECT_TRUE(ClientProcessRunning(install_ + "/CLIENT.BIN"));  // letter case ignored

    // The window appears some time after the start report, so the search is retried.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return Find() != 0; }));
    EXPECT_NE(log_.find("Found client window, checking Id... match."), std::string::npos);
    EXPECT_EQ(Find("other"), 0);
    EXPECT_NE(log_.find("doesn't match."), std::string::npos);
    EXPECT_NE(ReadFileOrEmpty(record_).find("identity 1 6 quest"), std::string::npos);

    EXPECT_TRUE(platform::ActivateWindow(Find()));
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return ReadFileOrEmpty(record_).find("activate 1") != std::string::npos; }));

    // Exactly one process matched; it ends asynchronously, so the test waits for it to disappear.
    EXPECT_EQ(TerminateClientProcesses(info_.executable), 1);
    EXPECT_TRUE(
        testing_support::WaitUntil([&] { return !ClientProcessRunning(info_.executable); }));
}

// The start report still arrives even though the identity handshake answers zero, so starting does
// not depend on the identity; only FindClientWindow rejects the window.
TEST_F(ClientLaunchTest, ClientThatAnswersZeroIsNotOurs) {
    Configure("handshake = zero\n");
    EXPECT_EQ(Launch(), msg::kClientStarted);
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return ReadFileOrEmpty(record_).find("window ") != std::string::npos; }));
    EXPECT_EQ(Find(), 0);
    EXPECT_NE(log_.find("doesn't match."), std::string::npos);
}

TEST_F(ClientLaunchTest, SilentClientIsEndedAfterTheTimeOut) {
    Configure("start_delay_ms = never\n");
    const auto start = testing_support::Clock::now();
    EXPECT_EQ(Launch(700), msg::kClientStartFailed);
    // The lower bound shows the failure is not reported before the 700 ms time-out.
    EXPECT_GE(testing_support::MsSince(start), 700);
    EXPECT_TRUE(
        testing_support::WaitUntil([&] { return !ClientProcessRunning(info_.executable); }));
}

TEST_F(ClientLaunchTest, MissingClientFailsAtOnce) {
    info_.executable = install_ + "/missing.bin";
    const auto start = testing_support::Clock::now();
    EXPECT_EQ(Launch(), msg::kClientStartFailed);
    // Far below the 20000 ms limit, which shows a program that cannot be spawned is not waited
    // out.
    EXPECT_LT(testing_support::MsSince(start), 5000);
}

// Names another local user made before the launcher ran: the old machine-wide start event and
// that user's own event of the same name. Neither touches this user's start. Needs root to own
// files as another user.
TEST_F(ClientLaunchTest, StartEventNamesOfAnotherUserDoNotStopTheStart) {
    // Changing a file's owner to another uid needs privilege.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
    const std::string tmp = root_ / "sys/tmp";
    // Both the shared folder and the folder of uid 65534 get an event file holding "0", and both
    // the file and the folder are owned by that uid.
    for (const std::string& folder : {tmp + "/.launcher-ipc", tmp + "/.launcher-ipc-65534"}) {
        ASSERT_TRUE(platform::CreateFolderPath(folder));
        const std::string event = folder + "/event-" + kClientStartEventName;
        WriteFileOrDie(event, "0");
        ASSERT_EQ(chown(event.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    Configure("start_delay_ms = 50\n");
    EXPECT_EQ(Launch(), msg::kClientStarted);
    // "signal ok" shows this user's client could still set its own start event.
    EXPECT_NE(ReadFileOrEmpty(record_).find("signal ok"), std::string::npos)
        << ReadFileOrEmpty(record_);
    EXPECT_TRUE(ClientProcessRunning(info_.executable));
}

// The user's IPC folder is refused: the launcher cannot make the start event, says why in its
// log, and reports the client as started at once instead of killing it after the time-out.
TEST_F(ClientLaunchTest, StartEventThatCannotBeCreatedIsLoggedAndTheClientIsNotKilled) {
    // spoil makes the user's IPC folder unusable and returns the system call's result; reason is
    // the text the log must give.
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<int(const std::string&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"folder of another user", true,
         [](const std::string& folder) { return chown(folder.c_str(), 65534, 65534); },
         "owned by uid 65534"},
        {"folder open to others", false,
         [](const std::string& folder) { return chmod(folder.c_str(), 0755); },
         "not private to its owner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // printf and continue are used instead of GTEST_SKIP, which would end the whole test and
        // skip the other case too.
        if (c.needsRoot && geteuid() != 0) {
            std::printf("skipped \"%s\": needs root to own files as another user\n", c.name);
            continue;
        }
        const std::string folder = platform::IpcFolderPath();
        ASSERT_EQ(c.spoil(folder), 0);
        Configure("start_delay_ms = 50\n");
        std::string log;
        // Cleared so that posted_.back() is this case's report.
        posted_.clear();
        // The watcher is built here rather than through Launch so that a log callback can be
        // passed.
        watcher_ = std::make_unique<CClientWatcher>(window_, info_, install_, 20000,
                                                    [&log](std::string_view t) { log += t; });
        const auto start = testing_support::Clock::now();
        ASSERT_TRUE(watcher_->Start());
        // Reports arrive as window messages, so the queue is drained inside the wait.
        ASSERT_TRUE(testing_support::WaitUntil([&] {
            platform::Message message;
            while (platform::PeekMessage(message)) platform::DispatchMessage(message);
            return !posted_.empty();
        }));
        EXPECT_EQ(posted_.back(), msg::kClientStarted);
        // Under 5000 ms against the 20000 ms time-out shows the watcher did not wait for the
        // event.
        EXPECT_LT(testing_support::MsSince(start), 5000) << "no wait for an event nobody can set";
        watcher_.reset();
        EXPECT_NE(log.find("Cannot create the client start event: the IPC folder \"" + folder +
                           "\" is refused: "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        // The client ran; it could not publish its window in a refused folder either, and the
        // client library says why.
        EXPECT_TRUE(testing_support::WaitUntil(
            [&] { return ReadFileOrEmpty(record_).find("exit 3") != std::string::npos; }));
        EXPECT_NE(ReadFileOrEmpty(record_).find("no-window the window could not be published: "
                                                "the IPC folder \"" +
                                                folder + "\" is refused: "),
                  std::string::npos)
            << ReadFileOrEmpty(record_);
        // Ends any client left over before the next case starts.
        TerminateClientProcesses(info_.executable);
        // Back to a usable folder for the next case.
        ASSERT_EQ(chown(folder.c_str(), geteuid(), getegid()), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
        // Removing the record keeps the next case's "exit 3" search from matching this run.
        std::remove(record_.c_str());
    }
}

}  // namespace
