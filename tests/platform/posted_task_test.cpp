// Tasks handed to a window's thread: where and in which order they run, and that a task that
// never runs still lets go of what it owns.
#include "platform/posted_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc_socket.h"
#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/window.h"
#include "platform/window_endpoint.h"
#include "platform/window_frame.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Clock;
using testing_support::Gate;
using testing_support::MsSince;
using testing_support::WaitUntil;

// What became of a task and of what it captured.
struct Fate {
    std::atomic<int> runs{0};
    std::atomic<bool> destroyed{false};
    std::thread::id ranOn;        // written before runs is counted up
    std::thread::id destroyedOn;  // written before destroyed is set
};

// A capture that notes when and where it is destroyed.
class Witness {
public:
    explicit Witness(Fate& fate) : fate_(fate) {}
    ~Witness() {
        fate_.destroyedOn = std::this_thread::get_id();
        fate_.destroyed = true;
    }
    Witness(const Witness&) = delete;
    Witness& operator=(const Witness&) = delete;

private:
    Fate& fate_;
};

// A task owning a Witness, as a task owns the object it hands over.
Task Tracked(Fate& fate) {
    return [&fate, witness = std::make_unique<Witness>(fate)] {
        fate.ranOn = std::this_thread::get_id();
        ++fate.runs;
    };
}

// Notes what a thread's window and tasks see, in order.
class Journal {
public:
    void Add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> Entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;  // guards entries_
    std::vector<std::string> entries_;
};

// A thread that owns one window, whose procedure writes "m<wParam>" for WM_USER to the journal,
// and runs a message loop until WM_QUIT.
class OwnerThread {
public:
    explicit OwnerThread(Journal& journal) {
        std::promise<HWND> created;
        std::future<HWND> window = created.get_future();
        thread_ = std::thread([&journal, created = std::move(created)]() mutable {
            const HWND hwnd =
                CreateWindow("TaskOwner", "", [&journal](HWND, UINT msg, WPARAM w, LPARAM) {
                    if (msg == WM_USER) journal.Add("m" + std::to_string(w));
                    return LRESULT{0};
                });
            created.set_value(hwnd);
            if (hwnd == 0) return;
            Message msg;
            while (GetMessage(msg)) DispatchMessage(msg);
        });
        hwnd_ = window.get();
        id_ = thread_.get_id();
        if (hwnd_ == 0) ADD_FAILURE() << "no window for the owner thread";
    }
    ~OwnerThread() { End(); }
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    HWND hwnd() const { return hwnd_; }
    std::thread::id id() const { return id_; }
    // Holds the loop in a task until the gate opens; returns once the loop is held.
    void Hold(Gate& gate) {
        std::atomic<bool> held{false};
        ASSERT_TRUE(PostTask(hwnd_, [&held, &gate] {
            held = true;
            gate.Pass();
        }));
        ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
    }
    // Ends the loop; once the window is destroyed, a WM_QUIT posted before must do that.
    void End() {
        if (!thread_.joinable()) return;
        PostMessage(hwnd_, WM_QUIT, 0, 0);
        thread_.join();
    }

private:
    std::thread thread_;
    HWND hwnd_ = 0;
    std::thread::id id_;
};

TEST(PostedTaskTest, TasksRunOnTheOwnerThreadInOrderWithPostedMessages) {
    Journal journal;
    OwnerThread owner(journal);
    Gate gate;
    owner.Hold(gate);  // everything below waits in the queue together

    std::thread::id ranOn;
    ASSERT_TRUE(PostMessage(owner.hwnd(), WM_USER, 1, 0));
    ASSERT_TRUE(PostTask(owner.hwnd(), [&] {
        ranOn = std::this_thread::get_id();
        journal.Add("t1");
    }));
    ASSERT_TRUE(PostMessage(owner.hwnd(), WM_USER, 2, 0));
    // From another thread too: one sender's posts and tasks keep their order.
    std::thread other([&] {
        ASSERT_TRUE(PostTask(owner.hwnd(), [&] { journal.Add("t2"); }));
        ASSERT_TRUE(PostMessage(owner.hwnd(), WM_USER, 3, 0));
    });
    other.join();
    gate.Open();
    // A sent task joins the posted ones: it runs after everything above.
    ASSERT_TRUE(SendTask(owner.hwnd(), [&] { journal.Add("sent"); }, kInfinite));

    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"m1", "t1", "m2", "t2", "m3", "sent"}));
    EXPECT_EQ(ranOn, owner.id());
}

TEST(PostedTaskTest, ATaskThatNeverRunsIsDestroyedWithWhatItOwns) {
    struct Case {
        const char* name;
        // Posts the task and makes sure it never runs; the destruction is checked afterwards.
        std::function<void(Task, const Fate&)> lose;
    };
    const Case cases[] = {
        {"its window is destroyed",
         [](Task task, const Fate&) {
             const HWND hwnd = CreateWindow("Lost", "", nullptr);
             ASSERT_TRUE(PostTask(hwnd, std::move(task)));
             DestroyWindow(hwnd);
             Message msg;
             EXPECT_FALSE(PeekMessage(msg)) << "message " << msg.message;
         }},
        {"its window is destroyed from another thread",
         [](Task task, const Fate&) {
             Journal journal;
             OwnerThread owner(journal);
             Gate gate;
             owner.Hold(gate);
             ASSERT_TRUE(PostTask(owner.hwnd(), std::move(task)));
             // The quit request outlives the window; it ends the loop once the gate opens.
             ASSERT_TRUE(PostMessage(owner.hwnd(), WM_QUIT, 0, 0));
             EXPECT_TRUE(DestroyWindow(owner.hwnd()));
             gate.Open();
             owner.End();
         }},
        {"the message is taken by PeekMessage and not dispatched",
         [](Task task, const Fate&) {
             const HWND hwnd = CreateWindow("Lost", "", nullptr);
             ASSERT_TRUE(PostTask(hwnd, std::move(task)));
             {
                 Message msg;
                 ASSERT_TRUE(PeekMessage(msg));
                 EXPECT_EQ(msg.message, WM_TASK);
                 EXPECT_EQ(msg.hwnd, hwnd);
             }
             DestroyWindow(hwnd);
         }},
        {"its window goes between GetMessage and DispatchMessage",
         [](Task task, const Fate& fate) {
             const HWND hwnd = CreateWindow("Lost", "", nullptr);
             ASSERT_TRUE(PostTask(hwnd, std::move(task)));
             Message msg;
             ASSERT_TRUE(GetMessage(msg));
             DestroyWindow(hwnd);
             EXPECT_EQ(DispatchMessage(msg), 0);
             // Gone with the dispatch, not kept until the loop's message is overwritten.
             EXPECT_TRUE(fate.destroyed);
         }},
        {"the owner thread ends before it gets there",
         [](Task task, const Fate&) {
             std::promise<HWND> created;
             Gate posted;
             std::thread owner([&] {
                 created.set_value(CreateWindow("Lost", "", nullptr));
                 posted.Pass();  // ends without reading its queue
             });
             const HWND hwnd = created.get_future().get();
             ASSERT_TRUE(PostTask(hwnd, std::move(task)));
             posted.Open();
             owner.join();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fate fate;
        c.lose(Tracked(fate), fate);
        EXPECT_EQ(fate.runs, 0);
        EXPECT_TRUE(fate.destroyed);
    }
}

TEST(PostedTaskTest, ARefusedTaskIsDestroyedAtOnce) {
    const HWND gone = CreateWindow("Gone", "", nullptr);
    DestroyWindow(gone);
    HWND ended = 0;
    std::thread([&] { ended = CreateWindow("Ended", "", nullptr); }).join();
    // A handle of this layout with another process's id in its low 22 bits.
    const auto otherPid = (static_cast<std::uint32_t>(CurrentProcessId()) + 1) & 0x3FFFFFu;
    const auto otherProcess = static_cast<HWND>((1u << 22) | otherPid);

    struct Case {
        const char* name;
        HWND hwnd;
    };
    const Case cases[] = {
        {"no window", 0},
        {"a destroyed window", gone},
        {"the window of a thread that ended", ended},
        {"a window of another process", otherProcess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fate posted;
        EXPECT_FALSE(PostTask(c.hwnd, Tracked(posted)));
        EXPECT_TRUE(posted.destroyed);
        EXPECT_EQ(posted.runs, 0);
        Fate sent;
        EXPECT_FALSE(SendTask(c.hwnd, Tracked(sent), 1000));
        EXPECT_TRUE(sent.destroyed);
        EXPECT_EQ(sent.runs, 0);
    }
    const HWND hwnd = CreateWindow("Empty", "", nullptr);
    EXPECT_FALSE(PostTask(hwnd, Task())) << "an empty task";
    EXPECT_FALSE(SendTask(hwnd, Task(), 0)) << "an empty task";
    DestroyWindow(hwnd);
}

TEST(PostedTaskTest, ATaskRunsOnceHoweverOftenItsMessageIsDispatched) {
    const HWND hwnd = CreateWindow("Once", "", nullptr);
    Fate fate;
    ASSERT_TRUE(PostTask(hwnd, Tracked(fate)));
    Message peeked;
    ASSERT_TRUE(PeekMessage(peeked, false));
    Message taken;
    ASSERT_TRUE(PeekMessage(taken));
    DispatchMessage(peeked);
    EXPECT_EQ(fate.runs, 1);
    EXPECT_TRUE(fate.destroyed) << "the captures go as soon as the task has run";
    DispatchMessage(taken);
    DispatchMessage(peeked);
    EXPECT_EQ(fate.runs, 1);
    DestroyWindow(hwnd);
}

TEST(PostedTaskTest, TheTaskNumberIsNotAnOrdinaryMessage) {
    int calls = 0;
    const HWND hwnd = CreateWindow("Plain", "", [&](HWND, UINT, WPARAM, LPARAM) {
        ++calls;
        return LRESULT{1};
    });
    LRESULT result = 0;
    EXPECT_FALSE(PostMessage(hwnd, WM_TASK, 1, 2));
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_TASK, 1, 2, 1000, &result));
    EXPECT_FALSE(SendNotifyMessage(hwnd, WM_TASK, 1, 2));
    // Without a task the number reaches no window procedure.
    EXPECT_EQ(DispatchMessage(Message{hwnd, WM_TASK, 1, 2, nullptr}), 0);
    EXPECT_EQ(calls, 0);
    Message msg;
    EXPECT_FALSE(PeekMessage(msg));
    EXPECT_FALSE(IsPlatformRemoteMessage(WM_TASK));
    DestroyWindow(hwnd);
}

// Another process can only name the task number: however a window filters what arrives from
// outside, the number alone is dropped on arrival, and a sent one is answered "not handled".
class TaskFromOutsideTest : public testing_support::IsolatedSystemTest {};

TEST_F(TaskFromOutsideTest, TheTaskNumberFromAnotherProcessIsDropped) {
    Journal journal;
    std::atomic<int> calls{0};
    std::promise<HWND> created;
    std::thread owner([&] {
        const HWND hwnd = CreateWindow("Open", "", [&](HWND, UINT msg, WPARAM w, LPARAM) {
            ++calls;
            journal.Add(std::to_string(msg) + ":" + std::to_string(w));
            return LRESULT{1};
        });
        // A filter that lets every number through.
        created.set_value(hwnd != 0 && PublishWindow(hwnd, [](UINT) { return true; }) ? hwnd : 0);
        Message msg;
        while (GetMessage(msg)) DispatchMessage(msg);
    });
    const HWND hwnd = created.get_future().get();
    ASSERT_NE(hwnd, 0);

    int fd = ipc::ConnectTo(endpoint::SocketPath(hwnd));
    ASSERT_GE(fd, 0);
    struct Case {
        wire::FrameKind kind;
        UINT message;
    };
    const Case cases[] = {
        {wire::FrameKind::kPost, WM_TASK},
        {wire::FrameKind::kNotify, WM_TASK},
        {wire::FrameKind::kSend, WM_TASK},
        {wire::FrameKind::kPost, WM_COMMAND},  // the end of the test's frames
    };
    WPARAM index = 0;
    for (const Case& c : cases) {
        wire::FrameHeader header;
        header.kind = c.kind;
        header.hwnd = hwnd;
        header.message = c.message;
        header.wParam = ++index;
        header.lParam = 0x1234;  // what a forged pointer would look like
        if (c.kind == wire::FrameKind::kSend) header.timeoutMs = 5000;
        const std::string frame = wire::EncodeFrame(header, nullptr);
        ASSERT_TRUE(ipc::WriteAll(fd, frame.data(), frame.size()));
        if (c.kind != wire::FrameKind::kSend) continue;
        unsigned char bytes[wire::kReplySize];
        ASSERT_EQ(ipc::ReadAll(fd, bytes, sizeof bytes, 10000), ipc::ReadStatus::kOk);
        wire::Reply reply;
        ASSERT_TRUE(wire::DecodeReply(bytes, reply));
        EXPECT_FALSE(reply.handled);
    }
    EXPECT_TRUE(WaitUntil([&] { return calls.load() > 0; }));
    ipc::CloseFd(fd);
    PostMessage(hwnd, WM_QUIT, 0, 0);
    owner.join();
    EXPECT_EQ(journal.Entries(), std::vector<std::string>{std::to_string(WM_COMMAND) + ":4"});
}

TEST(SendTaskTest, TheCallerWaitsForTheOwnerThreadToRunIt) {
    Journal journal;
    OwnerThread owner(journal);
    Gate gate;
    owner.Hold(gate);
    ASSERT_TRUE(PostMessage(owner.hwnd(), WM_USER, 1, 0));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.Open();
    });

    // The task writes into the caller's locals: they stay valid, as the caller waits.
    int answer = 0;
    std::thread::id ranOn;
    EXPECT_TRUE(SendTask(
        owner.hwnd(),
        [&] {
            ranOn = std::this_thread::get_id();
            answer = 42;
            journal.Add("sent");
        },
        kInfinite));
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(ranOn, owner.id());
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"m1", "sent"}));
    opener.join();
}

TEST(SendTaskTest, OnTheWindowsOwnThreadItRunsAtOnce) {
    const HWND hwnd = CreateWindow("Own", "", nullptr);
    Fate fate;
    EXPECT_TRUE(SendTask(hwnd, Tracked(fate), 0));
    EXPECT_EQ(fate.runs, 1);
    EXPECT_EQ(fate.ranOn, std::this_thread::get_id());
    EXPECT_TRUE(fate.destroyed);
    Message msg;
    EXPECT_FALSE(PeekMessage(msg));
    DestroyWindow(hwnd);
}

TEST(SendTaskTest, ATaskThatHasNotStartedInTimeIsWithdrawn) {
    Journal journal;
    OwnerThread owner(journal);
    Gate gate;
    owner.Hold(gate);
    Fate fate;
    const auto start = Clock::now();
    EXPECT_FALSE(SendTask(owner.hwnd(), Tracked(fate), 100));
    EXPECT_GE(MsSince(start), 100);
    EXPECT_TRUE(fate.destroyed) << "withdrawn from the queue and destroyed by the caller";
    EXPECT_EQ(fate.destroyedOn, std::this_thread::get_id());
    gate.Open();
    ASSERT_TRUE(SendTask(owner.hwnd(), [] {}, kInfinite));  // the loop has gone past it
    EXPECT_EQ(fate.runs, 0);
}

TEST(SendTaskTest, ATaskThatStartedInTimeIsWaitedForToTheEnd) {
    Journal journal;
    OwnerThread owner(journal);
    int value = 0;
    const auto start = Clock::now();
    EXPECT_TRUE(SendTask(
        owner.hwnd(),
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            value = 1;
        },
        50));
    EXPECT_GE(MsSince(start), 300);
    EXPECT_EQ(value, 1);
}

TEST(SendTaskTest, ATaskDroppedUnrunReleasesTheCaller) {
    struct Case {
        const char* name;
        bool destroyWindow;  // the window goes while the task waits; otherwise the thread ends
    };
    const Case cases[] = {
        {"the window is destroyed", true},
        {"the thread ends", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        OwnerThread owner(journal);
        Gate gate;
        owner.Hold(gate);
        // Queued ahead of the task: once the gate opens, the loop ends before it gets there.
        ASSERT_TRUE(PostMessage(owner.hwnd(), WM_QUIT, 0, 0));
        Fate fate;
        std::thread dropper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (c.destroyWindow) DestroyWindow(owner.hwnd());
            gate.Open();
        });
        const auto start = Clock::now();
        EXPECT_FALSE(SendTask(owner.hwnd(), Tracked(fate), 10000));
        EXPECT_LT(MsSince(start), 5000) << "released by the drop, not by the time-out";
        dropper.join();
        owner.End();
        EXPECT_EQ(fate.runs, 0);
        EXPECT_TRUE(fate.destroyed);
    }
}

TEST(SendTaskTest, TheCallerAnswersMessagesSentToItWhileItWaits) {
    LRESULT seen = 0;
    const HWND caller = CreateWindow("Caller", "", [&](HWND, UINT msg, WPARAM w, LPARAM) {
        if (msg == WM_USER) seen = static_cast<LRESULT>(w);
        return LRESULT{7};
    });
    Journal journal;
    OwnerThread owner(journal);
    LRESULT answer = 0;
    // The task asks the waiting caller something: no deadlock, the caller handles it meanwhile.
    EXPECT_TRUE(SendTask(
        owner.hwnd(), [&] { answer = SendMessage(caller, WM_USER, 5, 0); }, 5000));
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(seen, 5);
    DestroyWindow(caller);
}

}  // namespace
}  // namespace platform
