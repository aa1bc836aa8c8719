// Messages another process posts or sends to the launcher's window: only those whose parameters
// are numbers get through; a forged pointer in a worker message never reaches the procedure.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/window.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

constexpr WPARAM kEndOfPosts = 0xE0D;  // tests/helpers/ipc_peer.cpp: the last post of post-each
// Sent as lParam where the procedure would read a Request. The tests pass only if such messages
// never reach it.
constexpr LPARAM kForgedPointer = 0x1234;

// What the procedure reads through the lParam of a finished download.
struct Request {
    int id = 0;
};

// A window of this process with the launcher's filter on a thread of its own. Like the
// controller, its procedure takes the lParam of a finished download for the request object.
class LauncherLikeWindow {
public:
    // Creates the window on its own thread, which then runs the message loop. The handle comes
    // back through a promise, and it is 0 when creation or publishing failed.
    LauncherLikeWindow() {
        std::promise<HWND> created;
        auto window = created.get_future();
        thread_ = std::thread([this, created = std::move(created)]() mutable {
            const HWND hwnd = platform::CreateWindow(
                "LauncherLike", "", [this](HWND, UINT msg, WPARAM w, LPARAM l) {
                    int requestId = 0;
                    if (msg == msg::kDownloaderComplete) {
                        // lParam is read as a Request here, so this message may only come from
                        // this process.
                        requestId = reinterpret_cast<const Request*>(l)->id;
                    }
                    // Locked because Received and Ended read from the test's thread.
                    std::lock_guard lock(mutex_);
                    received_.push_back(msg);
                    // The WM_COMMAND that carries kEndOfPosts marks the peer's last post as
                    // handled.
                    if (msg == platform::WM_COMMAND && w == kEndOfPosts) ended_ = true;
                    return LRESULT{requestId};
                });
            // Publishing with the filter decides which message numbers from other processes are
            // let in.
            created.set_value(hwnd != 0 && platform::PublishWindow(
                                               hwnd, msg::IsFromOtherProcessAllowed)
                                  ? hwnd
                                  : 0);
            platform::Message msg;
            while (platform::GetMessage(msg)) platform::DispatchMessage(msg);
        });
        hwnd_ = window.get();
        if (hwnd_ == 0) ADD_FAILURE() << "no window";
    }
    ~LauncherLikeWindow() {
        platform::PostMessage(hwnd_, platform::WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }
    bool Ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    std::vector<UINT> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::thread thread_;
    HWND hwnd_ = 0;
    std::mutex mutex_;  // guards the members below
    std::vector<UINT> received_;
    bool ended_ = false;
};

// Runs the helper with the given arguments and returns its exit code. It returns -1 if the helper
// cannot be started or does not finish within 20 s; in that case it is killed and waited on for up
// to 10 s more.
int RunPeer(const std::vector<std::string>& args) {
    const int pid =
        platform::Spawn(std::string(TEST_HELPER_DIR) + "/ipc_peer", platform::JoinCommandLine(args));
    if (pid <= 0) return -1;
    int code = -1;
    if (!platform::WaitProcess(pid, 20000, &code)) {
        platform::TerminateProcess(pid);
        platform::WaitProcess(pid, 10000, nullptr);
        return -1;
    }
    return code;
}

class RemoteMessagesTest : public testing_support::IsolatedSystemTest {};

// The peer posts every case's message with the forged lParam and then the end marker. Only the
// allowed messages may arrive, in posting order.
TEST_F(RemoteMessagesTest, OnlyMessagesWithPlainParametersArriveFromAnotherProcess) {
    struct Case {
        UINT message;
        bool allowed;
    };
    const Case cases[] = {
        {platform::WM_COMMAND, true},
        {platform::WM_CLOSE, true},
        {platform::CB_SETCURSEL, true},
        {platform::BM_CLICK, true},
        {platform::WM_KEYDOWN, false},
        {msg::kAssistantInit, true},
        {msg::kAssistantResult, true},
        {msg::kAssistantStartFailed, true},
        {msg::kClientStarted, false},
        {msg::kClientStartFailed, false},
        {LC_MSG_DOWNLOAD_TASK, true},
        {msg::kUnpackFinished, false},
        {msg::kCheckFinished, false},
        {msg::kUninstallResult, false},
        {msg::kUnpackProgress, false},
        {msg::kUninstallProgress, false},
        {LC_MSG_DOWNLOAD_READY, true},
        {LC_MSG_DOWNLOAD_RESULT, true},
        {msg::kDownloaderProgress, false},
        {msg::kDownloaderComplete, false},
        {msg::kTrayNotify, true},
        {msg::kSilentOff, true},
        {msg::kSilentQuery, true},
        {msg::kSilentShowDialog, true},
        {platform::WM_TIMER, false},
        {platform::WM_QUIT, false},
        {platform::WM_ACTIVATE, false},
        {platform::WM_USER, false},
        {msg::kTimerContinueDownload, false},
    };
    LauncherLikeWindow window;
    // The helper's arguments are the mode, the window handle and the lParam, followed by one
    // message number per case.
    std::vector<std::string> args = {"post-each", std::to_string(window.hwnd()),
                                     std::to_string(kForgedPointer)};
    std::vector<UINT> expected;
    for (const Case& c : cases) {
        args.push_back(std::to_string(c.message));
        if (c.allowed) expected.push_back(c.message);
        // The filter is also checked directly, so a wrong table entry shows up even before
        // anything is posted.
        EXPECT_EQ(msg::IsFromOtherProcessAllowed(c.message), c.allowed) << c.message;
    }
    expected.push_back(platform::WM_COMMAND);  // the peer's last post
    ASSERT_EQ(RunPeer(args), 0);
    // Posts are handled on the window's thread, so the test waits for the end marker before
    // reading.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return window.Ended(); }));
    // Exact equality means no refused message reached the procedure and the allowed ones kept
    // their order.
    EXPECT_EQ(window.Received(), expected);
}

// A sent message is refused the same way, and its sender learns that nobody handled it.
TEST_F(RemoteMessagesTest, SentWorkerMessageIsRefusedAndCommandIsHandled) {
    LauncherLikeWindow window;
    const std::string hwnd = std::to_string(window.hwnd());
    const std::string forged = std::to_string(kForgedPointer);
    // The peer exits with 1 when the send is refused and with 0 when the message was handled.
    EXPECT_EQ(RunPeer({"send", hwnd, std::to_string(msg::kDownloaderComplete), forged}), 1);
    EXPECT_EQ(RunPeer({"send", hwnd, std::to_string(platform::WM_COMMAND), forged}), 0);
    // Only the WM_COMMAND reached the procedure. The refused send left no trace.
    EXPECT_EQ(window.Received(), std::vector<UINT>{platform::WM_COMMAND});
}

}  // namespace
