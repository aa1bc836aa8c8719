/*
 * Gives the Relaymate tests a window that records messages and a fixture that runs the assistant
 * executable as a child process. RecordingWindow creates and publishes a window on its own thread
 * and appends each message it receives to a list guarded by a mutex; the test thread copies,
 * clears or polls that list. Run creates the named pipe before it spawns the executable with the
 * window handle as its argument. It writes the command bytes only after an init message with 0 in
 * l, then waits for a non-progress result and for the process to exit. TreeOf turns a folder into
 * sorted lines, so two snapshots can be compared with ==.
 */
#include "relaymate_fixture.h"

#include <algorithm>
#include <filesystem>
#include <future>

#include "common/messages.h"
#include "install/install_folder_list.h"
#include "platform/accounts.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/window.h"
#include "support/sync.h"

namespace relaymate_test {

namespace fs = std::filesystem;
using namespace platform;

// The promise carries the handle from the window thread back to this constructor. get() below
// blocks until that thread has created and published the window, so hwnd() is usable once
// construction returns, or is 0 after an added failure.
RecordingWindow::RecordingWindow() {
    std::promise<HWND> created;
    auto window = created.get_future();
    thread_ = std::thread([this, created = std::move(created)]() mutable {
        const HWND hwnd =
            CreateWindow("LauncherClass", "Launcher", [this](HWND, UINT msg, WPARAM w, LPARAM l) {
                std::lock_guard lock(mutex_);
                received_.push_back({msg, w, l});
                return LRESULT{0};
            });
        const auto accepts = [](UINT msg) { return msg >= 2324 && msg <= 2326; };
        // A failed creation or publication still sets the promise, with 0, so the constructor
        // never waits forever. Only message numbers 2324 to 2326 pass the filter given to
        // PublishWindow.
        created.set_value(hwnd != 0 && PublishWindow(hwnd, accepts) ? hwnd : 0);
        Message msg;
        while (GetMessage(msg)) DispatchMessage(msg);
    });
    hwnd_ = window.get();
    if (hwnd_ == 0) ADD_FAILURE() << "no window";
}

RecordingWindow::~RecordingWindow() {
    // The destructor relies on WM_QUIT ending the GetMessage loop; without it, join would block.
    PostMessage(hwnd_, WM_QUIT, 0, 0);
    thread_.join();
}

std::vector<Received> RecordingWindow::All() {
    std::lock_guard lock(mutex_);
    return received_;
}

void RecordingWindow::Clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

// Polls every 5 ms, and the counter adds up nominal sleeps, so 4000 rounds give at least 20 s.
// Each round rescans the list from the start, so a message that arrived earlier, even in an
// earlier run, matches at once.
bool RecordingWindow::WaitFor(const std::function<bool(const Received&)>& match, Received* found) {
    for (int waited = 0; waited < 20000; waited += 5) {
        for (const Received& r : All()) {
            if (match(r)) {
                if (found) *found = r;
                return true;
            }
        }
        SleepMs(5);
    }
    return false;
}

assistant::AssistantData RelaymateTest::Block(std::uint32_t command,
                                              const std::string& folder) const {
    assistant::AssistantData data;
    data.command = command;
    data.chInstallFolder = folder;
    // The account the test runs as: the helper gives rights only to the launcher's own user.
    data.chUserName = platform::AccountName();
    data.chShortName = "TO";
    data.chFullName = "Talvora Online";
    data.chIconName = "Talvora";
    data.chRegPath = "Software\\Quennet\\Talvora";
    data.chHelpLink = data.chUrlInfoAbout = data.chUrlUpdateInfo = "empty";
    data.chLnkDesctopIcon = root_ / "home/Desktop";
    data.chLauncherName = "Launcher.exe";
    data.chTemp = folder + "/GameClient.exe";
    return data;
}

void RelaymateTest::Register(const std::string& folder) const {
    CInstallFolderList list;
    list.Open(Hive::LocalMachine, "Software\\Quennet\\Talvora");
    list.Load();
    ASSERT_TRUE(list.Add(folder)) << folder;
}

void RelaymateTest::MakeInstallation(const std::string& folder) const {
    fs::create_directories(folder + "/data/maps");
    testing_support::WriteFileOrDie(folder + "/Launcher.exe", "launcher");
    testing_support::WriteFileOrDie(folder + "/GameClient.exe", "client");
    testing_support::WriteFileOrDie(folder + "/data/a.pak", "aaaa");
    testing_support::WriteFileOrDie(folder + "/data/maps/m1.map", "m1");
    // A file named like the launcher below the top folder is an ordinary file.
    testing_support::WriteFileOrDie(folder + "/data/Launcher.exe", "copy");
}

std::vector<Received> RelaymateTest::Run(
    const std::string& bytes, const std::function<void(platform::NamedPipe&)>& afterSend) {
    NamedPipe pipe;
    EXPECT_TRUE(pipe.Create(assistant::PipeNameFor(Exe()))) << pipe.Error();
    const int pid = Spawn(Exe(), std::to_string(window_.hwnd()));
    EXPECT_GT(pid, 0);
    // A nonzero l in the init message reports a failure (kCntOpenPipe in the pipe tests). In that
    // case nothing is written and only the process exit is awaited.
    Received init{};
    if (!window_.WaitFor([](const Received& r) { return r.message == msg::kAssistantInit; },
                         &init)) {
        ADD_FAILURE() << "no init message";
    } else if (init.l == 0) {
        EXPECT_TRUE(pipe.WaitForClient(10000));
        EXPECT_TRUE(pipe.Write(bytes.data(), bytes.size()));
        if (afterSend) afterSend(pipe);
        window_.WaitFor([](const Received& r) {
            return r.message == msg::kAssistantResult && r.w != assistant::kProgressCode;
        });
    }
    // -1 survives a failed wait, so a hung process also fails the exit-code check.
    int exitCode = -1;
    EXPECT_TRUE(WaitProcess(pid, 20000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    pipe.Close();
    return window_.All();
}

std::vector<Received> RelaymateTest::RunCommand(const assistant::AssistantData& data,
                                                const std::vector<assistant::IconEntry>& entries) {
    std::string message;
    std::string error;
    EXPECT_TRUE(assistant::WriteCommandMessage(data, entries, message, error)) << error;
    return Run(message);
}

// Example: init, then results (kProgressCode, 0) and (kProgressCode, 100), then (3, 0) give {3,
// 0}.
std::pair<WPARAM, LPARAM> RelaymateTest::WorkResult(const std::vector<Received>& all) {
    for (const Received& r : all) {
        if (r.message == msg::kAssistantResult && r.w != assistant::kProgressCode) {
            return {r.w, r.l};
        }
    }
    return {0, -1};
}

std::vector<std::string> TreeOf(const std::string& root, const std::vector<std::string>& skip) {
    std::vector<std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), root).string();
        bool skipped = false;
        for (const std::string& s : skip) {
            // A plain prefix test on the relative path: skip "tmp" drops tmp/a and also tmpfile.
            if (relative.rfind(s, 0) == 0) skipped = true;
        }
        if (skipped) {
            // Keeps the iterator out of a skipped real folder. A link to a folder also reports
            // is_directory, but it is not entered anyway.
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        std::string line = relative;
        // Tested first because is_regular_file and is_directory follow the link; a dangling link
        // still yields its target text.
        if (it->is_symlink()) {
            line += " -> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            line += " = " + testing_support::ReadFileOrEmpty(it->path().string());
        } else if (it->is_directory()) {
            line += "/";
        }
        tree.push_back(line);
    }
    // Directory order is unspecified; sorting makes two snapshots equal whenever their contents
    // are.
    std::sort(tree.begin(), tree.end());
    return tree;
}

}  // namespace relaymate_test
