// The fake client in a process of its own, driven the way the launcher drives a game client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "client_sdk/launcher_client.h"
#include "common/messages.h"
#include "platform/message_queue.h"
#include "platform/named_event.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/window.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using platform::HWND;
using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::WaitUntil;
using testing_support::WriteFileOrDie;

// TEST_HELPER_DIR is fixed at build time and names the folder of the helper programs.
const std::string kFakeClient = std::string(TEST_HELPER_DIR) + "/fake_client";
const std::string kPrintArgs = std::string(TEST_HELPER_DIR) + "/print_args";
constexpr const char* kClass = "QuestClientWindow";
// The program path is quoted because it contains a space; the launch-argument parser requires this
// quoted lead.
constexpr const char* kCommandLine = "\"/opt/Quest Game/client.exe\" -server http://u.test/";

// Splits on newlines. A trailing newline gives no empty last entry, and empty text gives an empty
// vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the fake client with a configuration and reads its record file.
class FakeClientTest : public testing_support::IsolatedSystemTest {
protected:
    // Points FAKE_CLIENT_CONFIG at fake.conf inside the test's own root_ for as long as the
    // fixture lives, so each client spawned reads the file Start writes.
    FakeClientTest() : configEnv_("FAKE_CLIENT_CONFIG", root_ / "fake.conf") {}

    // A zero-timeout wait returning false means the child still runs. It is then killed and
    // reaped, with up to 5 s allowed, so no client outlives its test.
    ~FakeClientTest() override {
        if (pid_ > 0 && !platform::WaitProcess(pid_, 0, nullptr)) {
            platform::TerminateProcess(pid_);
            platform::WaitProcess(pid_, 5000, nullptr);
        }
    }

    // The short name is "quest" and the class kClass unless `extra` says otherwise.
    void Start(const std::string& extra, const std::string& commandLine = kCommandLine,
               const std::string& folder = {}) {
        // Every configuration first names the record file, the short name and the window class,
        // then appends the test's own lines.
        WriteFileOrDie(root_ / "fake.conf", "record = " + record_ + "\nshort_name = quest\n" +
                                                "window_class = " + kClass + "\n" + extra);
        // commandLine is passed as the exact command-line text, and folder as the working
        // directory the client records.
        pid_ = platform::Spawn(kFakeClient, commandLine, {folder});
        ASSERT_GT(pid_, 0);
    }

    // The client's window, found the way the launcher finds it: by class among all windows.
    HWND FindClientWindow() {
        // Polls until a window of kClass owned by this test's child appears. The process check
        // skips same-class windows of other processes. If none appears before WaitUntil gives up,
        // the result stays 0.
        HWND found = 0;
        WaitUntil([&] {
            for (HWND h : platform::EnumWindows()) {
                if (platform::GetClassName(h) == kClass &&
                    platform::GetWindowProcessId(h) == pid_) {
                    found = h;
                }
            }
            return found != 0;
        });
        return found;
    }

    // Rereads the whole record file on each call, so a missing file yields no lines.
    std::vector<std::string> Records() const { return Lines(ReadFileOrEmpty(record_)); }

    // Matches the whole line anywhere in the file, not only at its end.
    bool WaitForRecord(const std::string& line) {
        return WaitUntil([&] {
            const auto r = Records();
            return std::find(r.begin(), r.end(), line) != r.end();
        });
    }

    // pid_ is reset so the destructor leaves the reaped process alone. If the wait fails, code
    // stays -1.
    int WaitForExit() {
        int code = -1;
        EXPECT_TRUE(platform::WaitProcess(pid_, 5000, &code));
        pid_ = 0;
        return code;
    }

    ScopedEnv configEnv_;
    // Built from root_, which belongs to the base fixture and is ready before this member.
    const std::string record_ = root_ / "record.txt";
    int pid_ = 0;
};

// The client must record the exact text it was given. Argument splitting would lose the double
// space and reinterpret the backslash.
TEST_F(FakeClientTest, RecordsTheExactCommandLineAndItsExitCode) {
    // Two spaces in a row and a backslash survive only in the exact text, not in argv.
    const std::string line =
        "\"/opt/Quest Game/client.exe\" -windowed  -server http://u.test/ -promocode A\\B";
    std::filesystem::create_directories(root_ / "Quest Game");
    Start("exit_at_once = 1\nexit_code = 7\n", line, root_ / "Quest Game");
    const int pid = pid_;
    EXPECT_EQ(WaitForExit(), 7);
    // In the record the single backslash of A\B appears doubled, and cwd shows the folder passed
    // to Start.
    EXPECT_EQ(Records(), (std::vector<std::string>{
                             "start " + std::to_string(pid),
                             "cmdline \"/opt/Quest Game/client.exe\" -windowed  -server "
                             "http://u.test/ -promocode A\\\\B",
                             "cwd " + root_ / "Quest Game",
                             "uid " + std::to_string(getuid()),
                             "exit 7",
                         }));
}

TEST_F(FakeClientTest, RefusesABadConfiguration) {
    // A non-numeric time, an unknown handshake mode, an unknown key, a repeated key, a line
    // without "=" and a task without an id each make the client exit with code 2.
    const char* configs[] = {
        "stay_ms = soon\n",  "handshake = maybe\n",
        "colour = blue\n",   "short_name = a\nshort_name = b\n",
        "just some words\n", "download_task = maps\n",
    };
    for (const char* config : configs) {
        SCOPED_TRACE(config);
        WriteFileOrDie(root_ / "fake.conf", config);
        pid_ = platform::Spawn(kFakeClient, kCommandLine);
        ASSERT_GT(pid_, 0);
        EXPECT_EQ(WaitForExit(), 2);
    }
}

TEST_F(FakeClientTest, AnswersTheHandshakeOnlyForItsOwnShortName) {
    Start("stay_ms = forever\n");
    const HWND window = FindClientWindow();
    ASSERT_NE(window, 0);

    // Each record line reads "identity", then the reply, the byte count sent and the text up to
    // the first zero byte.
    const struct {
        std::string data;
        platform::LRESULT reply;
        const char* record;
    } cases[] = {
        {std::string("quest", 6), 1, "identity 1 6 quest"},
        {std::string("quest\0junk", 10), 1, "identity 1 10 quest"},
        {std::string("Quest", 6), 0, "identity 0 6 Quest"},
        {std::string("ques", 5), 0, "identity 0 5 ques"},
        {std::string("questx", 7), 0, "identity 0 7 questx"},
        {std::string("", 1), 0, "identity 0 1 "},
        {std::string("quest"), 0, "identity 0 5 quest"},  // no terminating zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        platform::LRESULT reply = -1;
        ASSERT_TRUE(platform::SendCopyData(window, 0, LC_IDENTITY_KIND, c.data.data(),
                                           static_cast<std::uint32_t>(c.data.size()), 5000,
                                           &reply));
        EXPECT_EQ(reply, c.reply);
        EXPECT_TRUE(WaitForRecord(c.record));
    }
    // Data of another kind is no handshake.
    platform::LRESULT reply = -1;
    // Kind 7 is not LC_IDENTITY_KIND, so it gets reply 0 and is recorded as an ordinary message
    // line.
    ASSERT_TRUE(platform::SendCopyData(window, 0, 7, "quest", 6, 5000, &reply));
    EXPECT_EQ(reply, 0);
    EXPECT_EQ(Records().back().rfind("message 74 0 ", 0), 0u) << Records().back();
}

TEST_F(FakeClientTest, CanBeToldToDenyItsName) {
    // "handshake = zero" makes the client answer 0 even for its own short name.
    Start("stay_ms = forever\nhandshake = zero\n");
    const HWND window = FindClientWindow();
    ASSERT_NE(window, 0);
    platform::LRESULT reply = -1;
    ASSERT_TRUE(platform::SendCopyData(window, 0, LC_IDENTITY_KIND, "quest", 6, 5000, &reply));
    EXPECT_EQ(reply, 0);
    EXPECT_TRUE(WaitForRecord("identity 0 6 quest"));
}

TEST_F(FakeClientTest, SignalsTheStartEventAfterItsDelay) {
    // The event is created before the client starts so the client has an event to set. The elapsed
    // time must cover the configured delay of 0 or 400 ms.
    for (const int delay : {0, 400}) {
        SCOPED_TRACE(delay);
        platform::NamedEvent started;
        ASSERT_TRUE(started.Create(LC_START_EVENT_NAME));
        const auto begin = testing_support::Clock::now();
        Start("start_delay_ms = " + std::to_string(delay) + "\n");
        EXPECT_TRUE(started.Wait(5000));
        EXPECT_GE(testing_support::MsSince(begin), delay);
        EXPECT_TRUE(WaitForRecord("signal ok"));
        // The window exists before the event is set.
        const auto records = Records();
        // The first "window " record must come before "signal ok", which proves the window existed
        // before the event was set.
        EXPECT_LT(std::find_if(records.begin(), records.end(),
                               [](const std::string& r) { return r.rfind("window ", 0) == 0; }),
                  std::find(records.begin(), records.end(), "signal ok"));
        platform::TerminateProcess(pid_);
        WaitForExit();
        // Deleting the record file lets the next round's searches see only its own lines.
        std::remove(record_.c_str());
    }
}

TEST_F(FakeClientTest, NeverSignalsWhenToldSoAndReportsWhenNobodyWaits) {
    {
        platform::NamedEvent started;
        ASSERT_TRUE(started.Create(LC_START_EVENT_NAME));
        Start("start_delay_ms = never\n");
        ASSERT_NE(FindClientWindow(), 0);
        // With "never", no signal arrives even once the window exists.
        EXPECT_FALSE(started.Wait(500));
        platform::TerminateProcess(pid_);
        WaitForExit();
    }
    // The block above ended, so the event object is gone. A client now told to signal at once
    // finds no event and records "signal failed".
    std::remove(record_.c_str());
    Start("start_delay_ms = 0\n");  // no launcher created the event
    EXPECT_TRUE(WaitForRecord("signal failed"));
}

TEST_F(FakeClientTest, ReportsActivationAndOtherMessagesAndEndsOnQuit) {
    Start("stay_ms = forever\n");
    const HWND window = FindClientWindow();
    ASSERT_NE(window, 0);
    // Activation is recorded as "activate 1", the same flag value WA_ACTIVE gives.
    EXPECT_TRUE(platform::ActivateWindow(window));
    EXPECT_TRUE(WaitForRecord("activate 1"));
    EXPECT_TRUE(platform::PostMessage(window, 3001, 5, -6));
    EXPECT_TRUE(WaitForRecord("message 3001 5 -6"));
    // WM_QUIT's wParam becomes the exit code, 9 here, and is the last line recorded.
    EXPECT_TRUE(platform::PostMessage(window, platform::WM_QUIT, 9, 0));
    EXPECT_EQ(WaitForExit(), 9);
    EXPECT_EQ(Records().back(), "exit 9");
}

TEST_F(FakeClientTest, StaysForTheConfiguredTime) {
    const auto begin = testing_support::Clock::now();
    // With a finite stay the client exits with 0, no earlier than 300 ms after it starts.
    Start("stay_ms = 300\n");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_GE(testing_support::MsSince(begin), 300);
    EXPECT_EQ(Records().back(), "exit 0");
}

// The test plays the launcher of a download request: it is started with "/download <window>",
// opens the client's pipe, says it is ready, reads the tasks and reports on them.
TEST_F(FakeClientTest, RequestsDownloadsThroughThePipe) {
    // print_args writes the arguments it receives to the file named in PRINT_ARGS_OUT, separated
    // by zero bytes.
    ScopedEnv out("PRINT_ARGS_OUT", root_ / "launcher-args");
    // Two tasks go out once the launcher is ready. The follow-up line makes the client send task
    // 13 with text "later" after the result for task 11 arrives.
    Start("stay_ms = forever\ndownload_launcher = " + kPrintArgs +
          "\ndownload_task = 11 maps|voices_en\ndownload_task = 12 extra\n"
          "download_followup = 11 13 later\n");
    const HWND client = FindClientWindow();
    ASSERT_NE(client, 0);
    ASSERT_TRUE(WaitForRecord("download-open ok"));
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileOrEmpty(root_ / "launcher-args").empty(); }));
    const std::string args = ReadFileOrEmpty(root_ / "launcher-args");
    // Only the text up to the first zero byte is compared; it must name the client's window after
    // "/download".
    EXPECT_EQ(args.substr(0, args.find('\0')), "/download " + std::to_string(client));

    platform::NamedPipe pipe;
    // The pipe name is built from the client window handle. The peer check confirms the client
    // process, not some other one, holds the other end.
    ASSERT_TRUE(pipe.Open("launcher_" + std::to_string(client)));
    EXPECT_EQ(pipe.PeerProcessId(), pid_);

    std::vector<platform::Message> tasks;
    // This window stands in for the launcher's and records each message it receives as a task.
    const HWND launcher = platform::CreateWindow(
        "TestLauncher", "", [&](HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
            tasks.push_back({h, m, w, l});
            return platform::LRESULT{0};
        });
    ASSERT_NE(launcher, 0);
    // Publishing with msg::IsFromOtherProcessAllowed is what lets the client process post task
    // messages to this window.
    ASSERT_TRUE(platform::PublishWindow(launcher, msg::IsFromOtherProcessAllowed));
    // Dispatches this thread's queue until at least count task messages have arrived or WaitUntil
    // gives up.
    auto pumpUntil = [&](std::size_t count) {
        return WaitUntil([&] {
            platform::Message msg;
            while (platform::PeekMessage(msg)) platform::DispatchMessage(msg);
            return tasks.size() >= count;
        });
    };

    // "Could not connect": the client asks for nothing.
    ASSERT_TRUE(platform::PostMessage(client, LC_MSG_DOWNLOAD_READY, launcher, 1));
    EXPECT_TRUE(WaitForRecord("ready " + std::to_string(launcher) + " 0"));
    // Ready: both tasks arrive, each text already in the pipe when its message comes.
    ASSERT_TRUE(platform::PostMessage(client, LC_MSG_DOWNLOAD_READY, launcher, 0));
    ASSERT_TRUE(pumpUntil(2));
    const struct {
        platform::WPARAM id;
        std::u16string text;
    } expected[] = {{11, u"maps|voices_en"}, {12, u"extra"}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(tasks[i].message, LC_MSG_DOWNLOAD_TASK);
        EXPECT_EQ(tasks[i].wParam, expected[i].id);
        // lParam is the text size in bytes, two per UTF-16 unit: "maps|voices_en" has 14 units, so
        // 28.
        ASSERT_EQ(tasks[i].lParam, static_cast<platform::LPARAM>(expected[i].text.size() * 2));
        std::u16string text(expected[i].text.size(), u'\0');
        // Reading exactly that many bytes leaves the pipe positioned at the next task's text.
        ASSERT_TRUE(pipe.ReadExact(text.data(), text.size() * 2));
        EXPECT_EQ(text, expected[i].text);  // little-endian, as this machine is
    }
    EXPECT_TRUE(WaitForRecord("request 11 ok maps|voices_en"));
    EXPECT_TRUE(WaitForRecord("request 12 ok extra"));

    ASSERT_TRUE(platform::PostMessage(client, LC_MSG_DOWNLOAD_RESULT, 11, LC_TASK_COMPLETE));
    // The follow-up of task 11 comes once its result arrived.
    ASSERT_TRUE(pumpUntil(3));
    EXPECT_EQ(tasks[2].wParam, 13u);
    // 10 bytes is "later": 5 units of 2 bytes.
    ASSERT_EQ(tasks[2].lParam, 10);
    std::u16string later(5, u'\0');
    ASSERT_TRUE(pipe.ReadExact(later.data(), 10));
    EXPECT_EQ(later, u"later");
    EXPECT_TRUE(WaitForRecord("request 13 ok later"));
    ASSERT_TRUE(platform::PostMessage(client, LC_MSG_DOWNLOAD_RESULT, 12, LC_TASK_UNREADABLE));
    // wParam 0 carries no task id; the record shows "result 0" followed by the code.
    ASSERT_TRUE(platform::PostMessage(client, LC_MSG_DOWNLOAD_RESULT, 0, LC_LAUNCHER_FINISHING));
    EXPECT_TRUE(WaitForRecord("result 0 2"));
    const auto records = Records();
    // The follow-up request is recorded right after task 11's result and before task 12's, and
    // three requests are made in all.
    const auto at = std::find(records.begin(), records.end(), "result 11 3");
    ASSERT_NE(at, records.end());
    EXPECT_EQ(*(at + 1), "request 13 ok later");
    EXPECT_EQ(*(at + 2), "result 12 1");
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const std::string& r) { return r.rfind("request ", 0) == 0; }),
              3);
    platform::DestroyWindow(launcher);
}

}  // namespace
