/*
 * Tests CWindowThread, which runs a message loop with its own window on a separately named thread.
 * Start waits for InitInstance on that thread within a start limit. Messages are answered from a
 * table of handlers registered by message number, each either a member function on a target or a
 * plain callback with a void* target. Messages with no entry are left to the default procedure.
 * Stop waits within a stop limit and abandons a thread that does not end. ExitInstance runs once
 * per start, by whichever of Start or Stop gives up. TestThread records what happens on the worker
 * thread into mutex-guarded lists that the test reads.
 */
#include "common/window_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "support/sync.h"
#include "platform/thread_name.h"
#include "platform/window.h"

namespace {

using testing_support::Clock;
using testing_support::Gate;
using testing_support::MsSince;
using testing_support::WaitUntil;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WM_USER;
using platform::WPARAM;

constexpr UINT kRecord = WM_USER;          // member handler: logs wParam
constexpr UINT kSum = WM_USER + 1;         // member handler: wParam + lParam
constexpr UINT kNullMember = WM_USER + 2;  // entry with a null member function
constexpr UINT kNoTarget = WM_USER + 3;    // plain callback without target
constexpr UINT kScale = WM_USER + 4;       // plain callback with target: target * wParam
constexpr UINT kBlock = WM_USER + 5;       // member handler: waits at the gate
constexpr UINT kUnhandled = WM_USER + 6;   // no entry

// Multiplies the int target by wParam: with scale_ 10 and wParam 4 it returns 40.
LRESULT Scale(void* target, WPARAM w, LPARAM) {
    return *static_cast<int*>(target) * static_cast<LRESULT>(w);
}

// Registered without a target. The answer to its message is 0, not 77, so it is never called.
LRESULT NeverCalled(void*, WPARAM, LPARAM) { return 77; }

// A window thread with one handler of each kind. Records what happens on its thread.
class TestThread : public CWindowThread {
public:
    enum class Init { kSucceed, kFail, kWaitAtGate };

    // The default name is the one the first test expects the worker thread to carry.
    explicit TestThread(Init init = Init::kSucceed, std::string name = "CNetTransport thread")
        : CWindowThread(std::move(name)), init_(init) {}

    // Shortens the base's start and stop limits, which otherwise let Start wait 5000 ms and make
    // Stop give up after five seconds.
    void SetLimits(std::uint32_t startMs, std::uint32_t stopMs) {
        startTimeoutMs_ = startMs;
        stopTimeoutMs_ = stopMs;
    }

    struct Answer {
        UINT msg;
        bool handled;
        LRESULT result;
    };

    Gate gate;
    std::atomic<int> exits{0};
    // Atomic because InitInstance stores it on the worker thread and the test reads it.
    std::atomic<std::thread::id> initThread;
    // Kept apart from Window() so the test can see the window of an abandoned start vanish.
    std::atomic<platform::HWND> createdWindow{0};

    std::string InitThreadName() {
        std::lock_guard lock(mutex_);
        return initThreadName_;
    }
    std::vector<std::pair<WPARAM, std::thread::id>> Records() {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::vector<Answer> Answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }

protected:
    // Runs on the worker thread. kFail returns before any window exists. kWaitAtGate blocks after
    // the window is made but before handlers are registered, so the start limit expires with a
    // window already alive.
    bool InitInstance() override {
        initThread = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex_);
            initThreadName_ = platform::CurrentThreadName();
        }
        if (init_ == Init::kFail) return false;
        createdWindow = CreateThreadWindow("TestWindowThreadClass");
        if (init_ == Init::kWaitAtGate) gate.Pass();
        RegisterHandler(kRecord, this, &TestThread::OnRecord);
        RegisterHandler(kSum, this, &TestThread::OnSum);
        // A null member function still counts as handled and answers 0.
        RegisterHandler(kNullMember, this, nullptr);
        RegisterHandler(kNoTarget, nullptr, &NeverCalled);
        RegisterHandler(kScale, &scale_, &Scale);
        RegisterHandler(kBlock, this, &TestThread::OnBlock);
        return CWindowThread::InitInstance();
    }

    // Wraps the table lookup and records each answer. The result is recorded only when handled,
    // otherwise 0.
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
        const bool handled = CWindowThread::OnMessage(msg, w, l, result);
        std::lock_guard lock(mutex_);
        answers_.push_back(Answer{msg, handled, handled ? result : 0});
        return handled;
    }

    void ExitInstance() override {
        ++exits;
        CWindowThread::ExitInstance();
    }

private:
    LRESULT OnRecord(WPARAM w, LPARAM) {
        std::lock_guard lock(mutex_);
        records_.emplace_back(w, std::this_thread::get_id());
        return 0;
    }
    LRESULT OnSum(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w) + l; }
    // Holds the loop inside a handler until the gate opens, so queued messages, even WM_QUIT, wait
    // behind it.
    LRESULT OnBlock(WPARAM, LPARAM) {
        gate.Pass();
        return 0;
    }

    const Init init_;
    int scale_ = 10;
    // Guards the name, records and answers, which are written on the worker thread and copied out
    // on the test thread.
    std::mutex mutex_;  // guards the records below
    std::string initThreadName_;
    std::vector<std::pair<WPARAM, std::thread::id>> records_;
    std::vector<Answer> answers_;
};

TEST(CWindowThreadTest, RunsHandlersOnItsNamedThreadInPostedOrder) {
    TestThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    const platform::HWND window = thread.Window();
    ASSERT_TRUE(platform::IsWindow(window));
    EXPECT_EQ(platform::GetClassName(window), "TestWindowThreadClass");
    EXPECT_EQ(thread.InitThreadName(), "CNetTransport thread");
    // Initialisation ran on the new thread, not the caller's.
    EXPECT_NE(thread.initThread.load(), std::this_thread::get_id());
    EXPECT_FALSE(thread.Start());  // already running

    constexpr int kCount = 200;
    // 200 posts must arrive in order and on the thread that ran InitInstance.
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(platform::PostMessage(window, kRecord, i, 0));
    ASSERT_TRUE(WaitUntil([&] { return thread.Records().size() == kCount; }));
    const auto records = thread.Records();
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(records[i].first, static_cast<WPARAM>(i));
        EXPECT_EQ(records[i].second, thread.initThread.load());
    }

    // WM_QUIT ends the loop, after which Stop succeeds, ExitInstance has run once and the window
    // is gone.
    ASSERT_TRUE(platform::PostMessage(window, platform::WM_QUIT, 0, 0));
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.exits, 1);
    EXPECT_FALSE(platform::IsWindow(window));  // went with its thread

    // Started again after a stop.
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(platform::PostMessage(thread.Window(), platform::WM_QUIT, 0, 0));
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.exits, 2);
}

TEST(CWindowThreadTest, HandlerTableAnswers) {
    struct Case {
        const char* name;
        UINT msg;
        WPARAM w;
        LPARAM l;
        LRESULT result;
        bool handled;  // false: left to the default procedure
    };
    const Case cases[] = {
        {"member function", kSum, 2, 3, 5, true},
        {"plain callback with target", kScale, 4, 0, 40, true},
        {"entry with null member function", kNullMember, 1, 1, 0, true},
        {"callback without target", kNoTarget, 1, 1, 0, true},
        {"no entry", kUnhandled, 1, 1, 0, false},
    };
    TestThread thread;
    ASSERT_TRUE(thread.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded to -1 so a 0 answer shows it was written. An unhandled message gets 0 from the
        // default procedure.
        LRESULT result = -1;
        ASSERT_TRUE(platform::SendMessageTimeout(thread.Window(), c.msg, c.w, c.l, 5000, &result));
        EXPECT_EQ(result, c.result);
        const auto answers = thread.Answers();
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back().msg, c.msg);
        EXPECT_EQ(answers.back().handled, c.handled);
    }
    platform::PostMessage(thread.Window(), platform::WM_QUIT, 0, 0);
    EXPECT_TRUE(thread.Stop());
}

TEST(CWindowThreadTest, FailedInitReturnsAtOnce) {
    TestThread thread(TestThread::Init::kFail);
    const auto start = Clock::now();
    EXPECT_FALSE(thread.Start());
    EXPECT_LT(MsSince(start), 1000);  // the started event ends the wait, not the 5000 ms limit
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Window(), 0);
    EXPECT_EQ(thread.exits, 0);
    // Stop with no thread left is a success.
    EXPECT_TRUE(thread.Stop());
}

TEST(CWindowThreadTest, StopWithoutThreadIsImmediate) {
    TestThread thread;
    const auto start = Clock::now();
    EXPECT_TRUE(thread.Stop());
    EXPECT_LT(MsSince(start), 100);
}

TEST(CWindowThreadTest, StopOfALoopThatIgnoresQuitGivesUpAfterFiveSeconds) {
    auto thread = std::make_unique<TestThread>();
    ASSERT_TRUE(thread->Start());
    const platform::HWND window = thread->Window();
    // kBlock is queued ahead of WM_QUIT, so the loop never reaches the quit.
    ASSERT_TRUE(platform::PostMessage(window, kBlock, 0, 0));  // the loop hangs in this handler
    ASSERT_TRUE(platform::PostMessage(window, platform::WM_QUIT, 0, 0));

    const auto start = Clock::now();
    // Gives up after the five-second stop limit; 7000 ms is slack.
    EXPECT_FALSE(thread->Stop());
    const long long elapsed = MsSince(start);
    EXPECT_GE(elapsed, 5000);
    EXPECT_LT(elapsed, 7000);
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(thread->exits, 1);  // run by Stop
    EXPECT_TRUE(thread->IsAbandonedAndAlive());

    // The abandoned thread goes on unobserved; when it ends it does not exit a second time.
    thread->gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !thread->IsAbandonedAndAlive(); }));
    EXPECT_EQ(thread->exits, 1);
    DestroyUnlessAbandoned(thread);
    EXPECT_EQ(thread, nullptr);
}

TEST(CWindowThreadTest, InitPastTheStartLimitIsAbandonedAndNeverRuns) {
    TestThread thread(TestThread::Init::kWaitAtGate);
    // Init blocks at the gate, so Start gives up after 100 ms and runs ExitInstance itself.
    thread.SetLimits(100, 100);
    const auto start = Clock::now();
    EXPECT_FALSE(thread.Start());
    const long long elapsed = MsSince(start);
    EXPECT_GE(elapsed, 100);
    EXPECT_LT(elapsed, 2000);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.exits, 1);  // run by Start
    EXPECT_TRUE(thread.IsAbandonedAndAlive());

    // Its initialisation completes late: the thread must not turn itself on.
    thread.gate.Open();
    // After Start's give-up, the late InitInstance must not mark the thread running.
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsAbandonedAndAlive(); }));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.exits, 1);
    // The window it made goes when the thread ends.
    EXPECT_TRUE(WaitUntil([&] { return !platform::IsWindow(thread.createdWindow); }));
}

}  // namespace
