/*
 * Tests a per-thread message queue modelled on window messaging. Each window belongs to the thread
 * that created it. Posts and timer ticks wait in that thread's queue until GetMessage or
 * PeekMessage takes them and DispatchMessage calls the window procedure. A send from another
 * thread runs the procedure on the owner and blocks for its result. PumpThread and ScopedWindow
 * give windows on another thread or the current one, CountingWaiter records where a thread sleeps,
 * and PumpTimerTicks bounds timer waits; a last test checks thread names.
 */
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/sync.h"
#include "platform/thread_name.h"
#include "platform/window.h"

namespace platform {
namespace {

using testing_support::Clock;
using testing_support::Gate;
using testing_support::MsSince;
using testing_support::WaitUntil;
using std::chrono::milliseconds;

// A thread that owns one window and runs a message loop until WM_QUIT reaches it.
class PumpThread {
public:
    // Blocks on the future until the new thread has made its window, so hwnd() is ready when the
    // constructor returns. The window is created inside the thread because that thread is the one
    // whose loop reads and dispatches its messages.
    explicit PumpThread(WindowProc proc) {
        std::promise<HWND> created;
        std::future<HWND> window = created.get_future();
        thread_ = std::thread([created = std::move(created), proc = std::move(proc)]() mutable {
            const HWND hwnd = CreateWindow("PumpThread", "", std::move(proc));
            created.set_value(hwnd);
            // Without a window the thread returns at once, and the destructor's post to handle 0
            // fails before the join.
            if (hwnd == 0) return;
            Message msg;
            while (GetMessage(msg)) DispatchMessage(msg);
        });
        hwnd_ = window.get();
        if (hwnd_ == 0) ADD_FAILURE() << "no window for the pump thread";
    }
    // WM_QUIT to the window makes GetMessage return false and ends the loop; without it the join
    // would never return.
    ~PumpThread() {
        PostMessage(hwnd_, WM_QUIT, 0, 0);
        thread_.join();
    }

    HWND hwnd() const { return hwnd_; }
    // Compared with the thread a procedure reports it ran on.
    std::thread::id id() const { return thread_.get_id(); }

private:
    std::thread thread_;
    HWND hwnd_ = 0;
};

// A window of the calling thread, destroyed at the end of the scope.
class ScopedWindow {
public:
    // With no procedure, sends get the default answer 0.
    explicit ScopedWindow(WindowProc proc = nullptr, std::string className = "Test",
                          std::string title = "")
        : hwnd_(CreateWindow(std::move(className), std::move(title), std::move(proc))) {}
    ~ScopedWindow() { DestroyWindow(hwnd_); }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;

    HWND get() const { return hwnd_; }

private:
    HWND hwnd_;
};

// A waiter that counts how often the queue sleeps in it and how often it is woken.
class CountingWaiter : public QueueWaiter {
public:
    // The predicate checks woken_, so a Wake that comes before Wait is not lost. Resetting woken_
    // afterwards makes the next Wait sleep until a fresh Wake. A deadline that passes returns
    // without a wake.
    void Wait(std::optional<Clock::time_point> deadline) override {
        std::unique_lock lock(mutex_);
        ++waits_;
        if (deadline) {
            cv_.wait_until(lock, *deadline, [this] { return woken_; });
        } else {
            cv_.wait(lock, [this] { return woken_; });
        }
        woken_ = false;
    }
    // Sets the flag under the mutex before notifying, so a Wait about to check woken_ cannot miss
    // it.
    void Wake() override {
        std::lock_guard lock(mutex_);
        ++wakes_;
        woken_ = true;
        cv_.notify_one();
    }
    int Waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    int Wakes() {
        std::lock_guard lock(mutex_);
        return wakes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    int waits_ = 0;
    int wakes_ = 0;
};

// Four threads post 500 messages each, with wParam the producer and lParam the sequence number.
// Only the order within one sender is checked; how senders interleave is left open. The procedure
// runs on this thread, so received needs no lock.
TEST(MessageQueueTest, PostsFromManyThreadsKeepEachSendersOrder) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 500;
    std::map<WPARAM, std::vector<LPARAM>> received;
    const ScopedWindow window(
        [&](HWND, UINT, WPARAM w, LPARAM l) {
            received[w].push_back(l);
            return 0;
        },
        "Sink");
    const HWND hwnd = window.get();
    ASSERT_GT(hwnd, 0);

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([hwnd, p] {
            for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(PostMessage(hwnd, WM_USER, p, i));
        });
    }
    Message msg;
    // Reads exactly 2000 messages before joining; posting never waits for the reader, so producers
    // may finish first.
    for (int n = 0; n < kProducers * kPerProducer; ++n) {
        ASSERT_TRUE(GetMessage(msg));
        ASSERT_EQ(msg.hwnd, hwnd);
        DispatchMessage(msg);
    }
    for (auto& producer : producers) producer.join();

    ASSERT_EQ(received.size(), static_cast<size_t>(kProducers));
    for (const auto& [producer, values] : received) {
        ASSERT_EQ(values.size(), static_cast<size_t>(kPerProducer)) << "producer " << producer;
        for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(values[i], i) << "producer " << producer;
    }
    // Nothing is left over once all 2000 were read.
    EXPECT_FALSE(PeekMessage(msg));
}

// In the first case 1, a quit with 7 and then 2 are posted: GetMessage gives 1, then false with
// code 7, and 2 stays queued. In the second, PostQuitMessage(3) between the same posts still lets
// both 1 and 2 come first.
TEST(MessageQueueTest, QuitEndsTheLoopInItsPlace) {
    struct Case {
        const char* name;
        bool postToWindow;  // WM_QUIT posted to the window, or PostQuitMessage
        std::vector<WPARAM> beforeQuit;
        WPARAM exitCode;
        std::vector<WPARAM> afterQuit;  // still in the queue once GetMessage returned false
    };
    // A quit posted to a window takes its place among the posts; PostQuitMessage waits until
    // every posted message has been read.
    const Case cases[] = {
        {"posted to the window", true, {1}, 7, {2}},
        {"PostQuitMessage", false, {1, 2}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND hwnd = CreateWindow("Quit", "", nullptr);
        ASSERT_TRUE(PostMessage(hwnd, WM_USER, 1, 0));
        if (c.postToWindow) {
            ASSERT_TRUE(PostMessage(hwnd, WM_QUIT, c.exitCode, 0));
        } else {
            PostQuitMessage(static_cast<int>(c.exitCode));
        }
        ASSERT_TRUE(PostMessage(hwnd, WM_USER, 2, 0));

        Message msg;
        for (WPARAM expected : c.beforeQuit) {
            ASSERT_TRUE(GetMessage(msg));
            EXPECT_EQ(msg.message, WM_USER);
            EXPECT_EQ(msg.wParam, expected);
        }
        // GetMessage returns false for the quit yet still fills msg, with the exit code in wParam.
        EXPECT_FALSE(GetMessage(msg));
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, c.exitCode);
        for (WPARAM expected : c.afterQuit) {
            ASSERT_TRUE(PeekMessage(msg));
            EXPECT_EQ(msg.wParam, expected);
        }
        EXPECT_FALSE(PeekMessage(msg));
        DestroyWindow(hwnd);
    }
}

// Passing false copies the message and leaves it queued; passing true removes it, and the
// one-argument form finds nothing left afterwards.
TEST(MessageQueueTest, PeekWithoutRemoveLeavesTheMessage) {
    const ScopedWindow window;
    const HWND hwnd = window.get();
    ASSERT_TRUE(PostMessage(hwnd, WM_USER, 4, 5));
    Message msg;
    ASSERT_TRUE(PeekMessage(msg, false));
    ASSERT_TRUE(PeekMessage(msg, true));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.wParam, 4u);
    EXPECT_EQ(msg.lParam, 5);
    EXPECT_FALSE(PeekMessage(msg));
}

// The procedure records its thread and returns w + l: 2 + 3 = 5, then 10 + 20 = 30 through
// SendMessageTimeout's out parameter.
TEST(MessageQueueTest, SendFromAnotherThreadRunsOnTheOwnerAndReturnsItsResult) {
    std::atomic<std::thread::id> handledOn;
    PumpThread owner([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        handledOn = std::this_thread::get_id();
        return msg == WM_USER ? static_cast<LRESULT>(w) + l : -1;
    });

    EXPECT_EQ(SendMessage(owner.hwnd(), WM_USER, 2, 3), 5);
    EXPECT_EQ(handledOn.load(), owner.id());
    LRESULT result = 0;
    EXPECT_TRUE(SendMessageTimeout(owner.hwnd(), WM_USER, 10, 20, 5000, &result));
    EXPECT_EQ(result, 30);
}

// A send to a window of the calling thread skips the queue: 21 * 2 = 42 comes back after exactly
// one call.
TEST(MessageQueueTest, SendToOwnWindowCallsTheProcedureDirectly) {
    int calls = 0;
    const ScopedWindow window(
        [&](HWND, UINT, WPARAM w, LPARAM) -> LRESULT {
            ++calls;
            return static_cast<LRESULT>(w) * 2;
        },
        "Self");
    const HWND hwnd = window.get();
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 21, 0), 42);
    EXPECT_EQ(calls, 1);
    Message msg;
    EXPECT_FALSE(PeekMessage(msg));  // nothing went through the queue
}

// The waiter's wake count is taken after this thread's own post. It rises only when the other
// thread's send arrives, which tells the test the send is queued before GetMessage runs.
TEST(MessageQueueTest, SentMessagesAreHandledBeforePostedOnes) {
    auto waiter = std::make_shared<CountingWaiter>();
    SetCurrentThreadWaiter(waiter);
    std::vector<std::string> log;  // procedures run on this thread only
    const ScopedWindow window(
        [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
            log.push_back(msg == WM_USER ? "posted" : "sent");
            return 42;
        },
        "Order");
    const HWND hwnd = window.get();
    ASSERT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
    const int wakes = waiter->Wakes();

    std::atomic<bool> sent{false};
    LRESULT result = 0;
    std::thread sender([&] { sent = SendMessageTimeout(hwnd, WM_USER + 1, 0, 0, 5000, &result); });
    // The send has reached this thread's queue once it woke the waiter.
    ASSERT_TRUE(WaitUntil([&] { return waiter->Wakes() > wakes; }));

    Message msg;
    // GetMessage first runs the pending send's procedure and only then returns the posted message,
    // so sent messages overtake posted ones.
    ASSERT_TRUE(GetMessage(msg));
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_EQ(log, std::vector<std::string>{"sent"});  // handled inside GetMessage, not returned
    DispatchMessage(msg);
    EXPECT_EQ(log, (std::vector<std::string>{"sent", "posted"}));
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(result, 42);
    // Uninstalls the waiter so this thread stops sleeping in it afterwards.
    SetCurrentThreadWaiter(nullptr);
}

// The owner creates its window and then waits on released, so no send can be answered yet. A 200
// ms timeout must return false after at least 200 ms and well under 2000, leaving result at -1.
TEST(MessageQueueTest, SendToAHungThreadGivesUpInTimeAndIsWithdrawn) {
    std::promise<HWND> created;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<WPARAM> handled;  // written by the owner, read after join
    std::thread owner([&] {
        created.set_value(CreateWindow("Hung", "", [&](HWND, UINT, WPARAM w, LPARAM) -> LRESULT {
            handled.push_back(w);
            return 1;
        }));
        released.wait();  // does not read its queue until released
        Message msg;
        while (GetMessage(msg)) DispatchMessage(msg);
    });
    const HWND hwnd = created.get_future().get();

    const auto start = Clock::now();
    LRESULT result = -1;
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 1, 0, 200, &result));
    const long long elapsed = MsSince(start);
    EXPECT_GE(elapsed, 200);
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(result, -1);

    release.set_value();
    // Once released, a plain send with 2 is answered with 1; the timed-out send with 1 was
    // withdrawn, so the procedure sees only 2.
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 2, 0), 1);
    PostMessage(hwnd, WM_QUIT, 0, 0);
    owner.join();
    // The timed-out message never reached the window (its parameters may have been stale).
    EXPECT_EQ(handled, std::vector<WPARAM>{2});
}

TEST(MessageQueueTest, ThreadsSendingToEachOtherDoNotDeadlock) {
    // Each thread sends to the other at the same moment; the handler of that message sends
    // back to the first thread, which is itself waiting in its own send.
    std::atomic<HWND> windows[2] = {0, 0};
    LRESULT results[2] = {0, 0};
    bool ok[2] = {false, false};
    std::latch ready(2);
    std::latch done(2);
    // windows holds atomics because each procedure reads the other thread's handle, and the ready
    // latch makes both windows exist before either send. The test passes only if a thread waiting
    // in its own send runs procedures for sends that arrive meanwhile.
    auto body = [&](int self) {
        const int other = 1 - self;
        windows[self] = CreateWindow("Peer", "", [&, other](HWND, UINT msg, WPARAM w, LPARAM) {
            if (msg == WM_USER) {
                LRESULT answer = 0;
                SendMessageTimeout(windows[other], WM_USER + 1, w, 0, 5000, &answer);
                return answer + 1;
            }
            return static_cast<LRESULT>(w) * 2;
        });
        ready.arrive_and_wait();
        ok[self] = SendMessageTimeout(windows[other], WM_USER, self + 1, 0, 5000, &results[self]);
        // done lets the main thread post the quits only after both sends returned; the loops keep
        // answering until then.
        done.count_down();
        Message msg;  // keep answering until both are done
        while (GetMessage(msg)) DispatchMessage(msg);
    };
    std::thread a(body, 0);
    std::thread b(body, 1);
    done.wait();
    PostMessage(windows[0], WM_QUIT, 0, 0);
    PostMessage(windows[1], WM_QUIT, 0, 0);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    EXPECT_EQ(results[0], 3);  // 1 * 2 + 1
    EXPECT_EQ(results[1], 5);  // 2 * 2 + 1
}

// The owner sleeps 200 ms and exits without reading its queue. Its window goes with the thread, so
// the pending 10 s send must return false long before 5 s.
TEST(MessageQueueTest, EndingThreadTakesItsWindowsAndReleasesWaitingSenders) {
    std::promise<HWND> created;
    std::thread owner([&] {
        created.set_value(CreateWindow("Leaving", "", nullptr));
        SleepMs(200);  // ends without ever reading its queue
    });
    const HWND hwnd = created.get_future().get();
    const auto start = Clock::now();
    LRESULT result = 0;
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 0, 0, 10000, &result));
    EXPECT_LT(MsSince(start), 5000);
    owner.join();
    // After the join the handle is no longer a window, and posts to it are refused.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
}

// Both posts arrive about 50 ms apart while GetMessage waits, so the thread sleeps in Wait at
// least twice and each post calls Wake.
TEST(MessageQueueTest, InstalledWaiterIsWhereTheThreadSleepsAndWhatOthersWake) {
    auto waiter = std::make_shared<CountingWaiter>();
    SetCurrentThreadWaiter(waiter);
    const ScopedWindow window;
    const HWND hwnd = window.get();

    std::thread poster([hwnd] {
        SleepMs(50);
        PostMessage(hwnd, WM_USER, 5, 0);
        SleepMs(50);
        PostMessage(hwnd, WM_QUIT, 9, 0);
    });
    Message msg;
    ASSERT_TRUE(GetMessage(msg));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_FALSE(GetMessage(msg));
    EXPECT_EQ(msg.wParam, 9u);
    poster.join();
    EXPECT_GE(waiter->Waits(), 2);
    EXPECT_GE(waiter->Wakes(), 2);

    // Once removed, posts no longer go to it.
    SetCurrentThreadWaiter(nullptr);
    // After removal the wake count stays put, yet message 6 still arrives, so the thread now
    // sleeps somewhere other than this waiter.
    const int wakes = waiter->Wakes();
    std::thread late([hwnd] {
        SleepMs(20);
        PostMessage(hwnd, WM_USER, 6, 0);
    });
    ASSERT_TRUE(GetMessage(msg));
    EXPECT_EQ(msg.wParam, 6u);
    late.join();
    EXPECT_EQ(waiter->Wakes(), wakes);
}

// Runs the calling thread's loop until the watchdog message arrives or `count` timer ticks of
// `id` were seen; returns the ticks seen.
int PumpTimerTicks(HWND hwnd, std::uintptr_t id, int count) {
    // If no tick arrives, the watchdog posts kWatchdog after 3 s, so a broken timer fails the
    // count instead of hanging. set_value stops the watchdog early.
    constexpr UINT kWatchdog = WM_USER + 99;
    std::promise<void> stop;
    std::thread watchdog([hwnd, stopped = stop.get_future()] {
        if (stopped.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
            PostMessage(hwnd, kWatchdog, 0, 0);
        }
    });
    int ticks = 0;
    Message msg;
    // ticks < count is checked first, so no GetMessage runs after the last tick; messages are only
    // counted, never dispatched.
    while (ticks < count && GetMessage(msg) && msg.message != kWatchdog) {
        if (msg.message == WM_TIMER && msg.hwnd == hwnd && msg.wParam == id) ++ticks;
    }
    stop.set_value();
    watchdog.join();
    return ticks;
}

// With a 20 ms period, three ticks take about 60 ms, and 55 leaves 5 ms for clock rounding.
// KillTimer succeeds once and then reports no timer. 60 ms later no tick is queued.
TEST(MessageQueueTest, TimerRepeatsUntilKilled) {
    const ScopedWindow window;
    const HWND hwnd = window.get();
    ASSERT_TRUE(SetTimer(hwnd, 7, 20));
    const auto start = Clock::now();
    EXPECT_EQ(PumpTimerTicks(hwnd, 7, 3), 3);
    EXPECT_GE(MsSince(start), 55);  // three periods of 20 ms, give or take the clock

    EXPECT_TRUE(KillTimer(hwnd, 7));
    EXPECT_FALSE(KillTimer(hwnd, 7));
    SleepMs(60);
    Message msg;
    EXPECT_FALSE(PeekMessage(msg));
}

// Ten 10 ms periods pass unread, yet only one WM_TIMER waits. SetTimer with the same id swaps in a
// 60 s period, so nothing comes within 50 ms. A timer of a destroyed window queues nothing.
TEST(MessageQueueTest, LateTimerTicksOnceAndResettingReplacesThePeriod) {
    const HWND hwnd = CreateWindow("Timer", "", nullptr);
    ASSERT_TRUE(SetTimer(hwnd, 1, 10));
    SleepMs(100);  // ten periods pass unread
    Message msg;
    ASSERT_TRUE(PeekMessage(msg));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessage(msg));  // coalesced: no burst of the missed ticks

    ASSERT_TRUE(SetTimer(hwnd, 1, 60000));
    SleepMs(50);
    EXPECT_FALSE(PeekMessage(msg));

    // A destroyed window's timers go with it.
    ASSERT_TRUE(SetTimer(hwnd, 2, 10));
    ASSERT_TRUE(DestroyWindow(hwnd));
    SleepMs(30);
    EXPECT_FALSE(PeekMessage(msg));
}

// Class name and title are kept as given, and the title can be changed.
TEST(MessageQueueTest, WindowKeepsClassAndTitle) {
    const ScopedWindow window(nullptr, "NetTransportWndClass", "first");
    const HWND hwnd = window.get();
    ASSERT_GT(hwnd, 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(GetClassName(hwnd), "NetTransportWndClass");
    EXPECT_EQ(GetWindowText(hwnd), "first");
    EXPECT_TRUE(SetWindowText(hwnd, "second"));
    EXPECT_EQ(GetWindowText(hwnd), "second");
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 1, 2), 0);  // no procedure: the default answer
}

TEST(MessageQueueTest, DestroyedAndUnknownWindowsAreRefused) {
    const HWND destroyed = CreateWindow("Gone", "title", nullptr);
    ASSERT_TRUE(PostMessage(destroyed, WM_USER, 0, 0));
    ASSERT_TRUE(PostMessage(destroyed, WM_QUIT, 0, 0));
    ASSERT_TRUE(DestroyWindow(destroyed));
    Message msg;
    // Destroying the window drops its posted WM_USER, but the quit posted to it stays in the
    // thread's queue.
    ASSERT_TRUE(PeekMessage(msg));  // its posted messages are dropped; the quit stays
    EXPECT_EQ(msg.message, WM_QUIT);

    // Handle 0, a negative handle and a destroyed one are refused alike: every call fails and the
    // name getters return empty strings.
    for (const HWND hwnd : {HWND{0}, HWND{-5}, destroyed}) {
        SCOPED_TRACE(hwnd);
        LRESULT result = 0;
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_FALSE(DestroyWindow(hwnd));
        EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
        EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 0, 0, 100, &result));
        EXPECT_FALSE(SetTimer(hwnd, 1, 10));
        EXPECT_FALSE(KillTimer(hwnd, 1));
        EXPECT_FALSE(SetWindowText(hwnd, "x"));
        EXPECT_EQ(GetClassName(hwnd), "");
        EXPECT_EQ(GetWindowText(hwnd), "");
    }
}

// 100 live windows get distinct positive handles, and 2000 more create-and-destroy rounds must
// never hand out one of those still alive.
TEST(MessageQueueTest, HandlesAreDistinctAndFreedHandlesAreReused) {
    std::set<HWND> live;
    std::vector<std::unique_ptr<ScopedWindow>> kept;
    for (int i = 0; i < 100; ++i) {
        kept.push_back(std::make_unique<ScopedWindow>());
        const HWND hwnd = kept.back()->get();
        ASSERT_GT(hwnd, 0);
        EXPECT_TRUE(live.insert(hwnd).second);
    }
    // Far more windows over time than can live at once.
    for (int i = 0; i < 2000; ++i) {
        const HWND hwnd = CreateWindow("Churn", "", nullptr);
        ASSERT_GT(hwnd, 0) << "after " << i << " windows";
        EXPECT_EQ(live.count(hwnd), 0u);
        ASSERT_TRUE(DestroyWindow(hwnd));
    }
}

// Reads the calling thread's kernel name from /proc; the result is empty if the file can't be
// read.
std::string OsThreadName() {
    std::ifstream comm("/proc/thread-self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The full name is kept as set, while the kernel name is cut to 15 bytes, so "CNetTransport
// thread" keeps its first 15. A new thread starts with an empty name.
TEST(ThreadNameTest, FullNameKeptAndOsNameCutToFifteenBytes) {
    struct Case {
        std::string name;
        std::string osName;
    };
    const Case cases[] = {
        {"short", "short"},
        {"CNetTransport thread", "CNetTransport t"},
        // "é" takes bytes 15 and 16: the cut moves before it rather than split it.
        {"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"},
    };
    for (const Case& c : cases) {
        std::string full;
        std::string os;
        std::thread([&] {
            EXPECT_EQ(CurrentThreadName(), "");
            SetCurrentThreadName(c.name);
            full = CurrentThreadName();
            os = OsThreadName();
        }).join();
        EXPECT_EQ(full, c.name);
        EXPECT_EQ(os, c.osName);
    }
}

}  // namespace
}  // namespace platform
