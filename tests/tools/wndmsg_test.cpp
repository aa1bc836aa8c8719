// wndmsg as scripts/demo runs it: the click or command reaches the published window of the named
// process with the control id where that message carries it; a process without a window, or with
// more than one, and a wrong command line fail with their cause.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/types.h"
#include "platform/window.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using testing::HasSubstr;
using testing_support::ReadFileOrEmpty;

const std::string kWndmsg = std::string(TOOLS_DIR) + "/wndmsg";

struct Received {
    platform::UINT msg;
    platform::WPARAM w;
    platform::LPARAM l;
    bool operator==(const Received&) const = default;
};

// A published window of this process on a thread of its own that records the clicks and
// commands it receives.
class RecordingWindow {
public:
    // The window is created, published and pumped on a thread of its own. The promise hands the
    // handle back. get() blocks the constructor until that thread has either published the window
    // or given up, so no test runs wndmsg before the window exists. A zero handle means creation
    // or publishing failed, and it is reported as a test failure.
    RecordingWindow() {
        std::promise<platform::HWND> created;
        auto window = created.get_future();
        thread_ = std::thread([this, created = std::move(created)]() mutable {
            const platform::HWND hwnd = platform::CreateWindow(
                "RecordingClass", "Recording",
                [this](platform::HWND, platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
                    // The window procedure runs on the window's thread while All() is called from
                    // the test thread, so both sides take mutex_.
                    std::lock_guard lock(mutex_);
                    received_.push_back({msg, w, l});
                    return platform::LRESULT{0};
                });
            // PublishWindow is reached only when creation returned a handle, because of the
            // short-circuit. Its predicate returns true for BM_CLICK and WM_COMMAND alone, the two
            // messages wndmsg is asked to send.
            const bool published =
                hwnd != 0 && platform::PublishWindow(hwnd, [](platform::UINT msg) {
                    return msg == platform::BM_CLICK || msg == platform::WM_COMMAND;
                });
            created.set_value(published ? hwnd : 0);
            // The loop runs until GetMessage returns false, which the destructor brings about by
            // posting WM_QUIT.
            platform::Message msg;
            while (platform::GetMessage(msg)) platform::DispatchMessage(msg);
        });
        hwnd_ = window.get();
        if (hwnd_ == 0) ADD_FAILURE() << "no published window";
    }
    ~RecordingWindow() {
        // WM_QUIT has to be posted before the join; without it the thread stays in its message
        // loop and join() never returns.
        platform::PostMessage(hwnd_, platform::WM_QUIT, 0, 0);
        thread_.join();
    }
    // Returns a copy taken under the lock, so the caller can inspect it while later messages are
    // still being appended.
    std::vector<Received> All() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::thread thread_;
    platform::HWND hwnd_ = 0;
    std::mutex mutex_;
    std::vector<Received> received_;
};

struct RunResult {
    int exitCode = -1;
    std::string stderrText;
};

class WndmsgTest : public testing_support::IsolatedSystemTest {
protected:
    // The tool runs through /bin/sh so that its standard error lands in a file. In the script, $0
    // is the tool path and "$@" the arguments. exec replaces the shell, so the exit code
    // WaitProcess reports is wndmsg's own. The file path travels in the environment variable
    // WNDMSG_ERRORS rather than in the script text. exitCode stays -1 when Spawn fails.
    RunResult Wndmsg(const std::vector<std::string>& args) {
        const std::string errors = root_ / "stderr.txt";
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>\"$WNDMSG_ERRORS\"", kWndmsg};
        shell.insert(shell.end(), args.begin(), args.end());
        testing_support::ScopedEnv errorsEnv("WNDMSG_ERRORS", errors);
        const int pid = platform::Spawn("/bin/sh", platform::JoinCommandLine(shell), {});
        RunResult result;
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            EXPECT_TRUE(platform::WaitProcess(pid, 30000, &result.exitCode));
        }
        result.stderrText = ReadFileOrEmpty(errors);
        return result;
    }

    // The target is the test process itself, whose RecordingWindow objects are the published
    // windows.
    std::string OwnPid() const { return std::to_string(getpid()); }
};

// BM_CLICK carries the control id in l and WM_COMMAND carries it in w. The id on the command line
// is whichever of the two is non-zero: 12348 for BM_CLICK, 12391 for WM_COMMAND. ElementsAre then
// proves that the id arrived in its own parameter and the other one is 0.
TEST_F(WndmsgTest, MessageArrivesWithTheControlIdInItsPlace) {
    const struct {
        const char* message;
        Received expected;
    } cases[] = {
        {"BM_CLICK", {platform::BM_CLICK, 0, 12348}},
        {"WM_COMMAND", {platform::WM_COMMAND, 12391, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case gets a fresh window, so its record holds only that case's message.
        RecordingWindow window;
        const RunResult run =
            Wndmsg({"--pid", OwnPid(), c.message,
                    std::to_string(c.expected.l != 0 ? c.expected.l : c.expected.w)});
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        // Delivery is asynchronous, and wndmsg may exit before the window thread dispatches the
        // message. The test therefore waits for the first record before checking that exactly one
        // arrived.
        EXPECT_TRUE(testing_support::WaitUntil([&] { return !window.All().empty(); }));
        EXPECT_THAT(window.All(), testing::ElementsAre(c.expected));
    }
}

// The first run has no RecordingWindow alive; the second has two. Both must exit with code 1 and
// name the cause, and with two windows neither of them may receive anything.
TEST_F(WndmsgTest, ProcessWithoutOneWindowIsNamed) {
    {
        const RunResult run = Wndmsg({"--pid", OwnPid(), "BM_CLICK", "12348"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.stderrText, HasSubstr("process " + OwnPid() + " has no published window"));
    }
    RecordingWindow first;
    RecordingWindow second;
    const RunResult run = Wndmsg({"--pid", OwnPid(), "WM_COMMAND", "12391"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.stderrText, HasSubstr("has 2 published windows"));
    EXPECT_TRUE(first.All().empty());
    EXPECT_TRUE(second.All().empty());
}

// The cases are no arguments, a missing id, an unaccepted message name, a non-numeric id, a zero
// id, a negative pid, an unknown option and an extra argument. Each must exit with code 2 and
// print the usage, unlike code 1 for a process without exactly one window. The live window must
// receive nothing from any of them.
TEST_F(WndmsgTest, WrongCommandLineShowsTheUsage) {
    RecordingWindow window;
    const std::string pid = OwnPid();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--pid", pid, "BM_CLICK"},
        {"--pid", pid, "WM_CLOSE", "12348"},
        {"--pid", pid, "BM_CLICK", "12x"},
        {"--pid", pid, "BM_CLICK", "0"},
        {"--pid", "-5", "BM_CLICK", "12348"},
        {"--window", pid, "BM_CLICK", "12348"},
        {"--pid", pid, "BM_CLICK", "12348", "extra"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult run = Wndmsg(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_THAT(run.stderrText, HasSubstr("usage: wndmsg --pid PID"));
    }
    EXPECT_TRUE(window.All().empty());
}

}  // namespace
