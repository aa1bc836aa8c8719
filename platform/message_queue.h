// Per-thread message queues: what a thread that owns windows receives and waits on.
//
// Every thread gets its own queue the first time it uses one (creating a window, reading or
// sending messages). A queue holds the messages sent to the thread's windows by other threads,
// the messages posted to them, the quit request and the thread's timers. It is closed when the
// thread ends: the thread's windows are destroyed, its pending posts are dropped and every
// thread still waiting for an answer to a sent message gets a failure instead of waiting on.
//
// Order of delivery: sent messages first (they are handled inside GetMessage/PeekMessage and
// never returned), then posted messages and tasks (PostTask, SendTask) in the order they were
// posted, then the quit request of PostQuitMessage, then WM_TIMER of a due timer (at most one
// pending tick per timer, however late the thread is).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/posted_task.h"
#include "platform/types.h"

namespace platform {

class TaskCall;

struct Message {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // The task of a WM_TASK message (null for every other message). Copies of the message share
    // it; it runs at most once, when the message is dispatched, and a task that never runs is
    // destroyed with the last copy of its message.
    std::shared_ptr<TaskCall> task;
};

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// How a thread sleeps while its queue is empty. Wake is called from any thread on every post,
// send, quit request, timer change and answer to a message the thread sent; a wake that comes
// before Wait must make that Wait return at once (it is never lost). Wait is called only by the
// queue's own thread and may return early. The default waits on a condition variable; the
// dialog thread installs one that waits on its window system's events instead.
class QueueWaiter {
public:
    virtual ~QueueWaiter() = default;
    // Returns when woken or at the deadline (none: no limit), or earlier.
    virtual void Wait(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
    virtual void Wake() = 0;
};

// Waits for the next message of the calling thread's queue, handling sent messages meanwhile.
// False when the message is WM_QUIT (msg then holds it, wParam = exit code).
bool GetMessage(Message& msg);
// Handles pending sent messages, then returns the next message without waiting; false when
// there is none. With remove = false the message stays in the queue.
bool PeekMessage(Message& msg, bool remove = true);
// Calls the window procedure of msg.hwnd on the calling thread; 0 when there is no such window.
// For WM_TASK it runs the message's task instead when the window still exists, and otherwise
// destroys the task unrun; the answer is 0.
LRESULT DispatchMessage(const Message& msg);
// Asks the calling thread's message loop to end: GetMessage returns false with wParam = exitCode
// once the messages posted before have been returned.
void PostQuitMessage(int exitCode);
// Installs how the calling thread waits for its queue; nullptr restores the condition variable.
void SetCurrentThreadWaiter(std::shared_ptr<QueueWaiter> waiter);

struct SentMessage;
struct TaskWait;

// The message queue of one thread. Owned by that thread (and shared with the window table and
// with threads that are posting to it at the moment); every member is thread-safe. The free
// functions above and the window functions of window.h are the interface for other code.
class MessageQueue {
public:
    using Clock = std::chrono::steady_clock;

    MessageQueue();
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // The calling thread's queue, created on first use and closed when the thread ends.
    static std::shared_ptr<MessageQueue> Current();

    // False once the queue is closed.
    bool Post(Message msg);
    void PostQuit(int exitCode);
    // Queues task for hwnd as a WM_TASK message; false (the task destroyed) once closed.
    bool PostTask(HWND hwnd, Task task);
    // Called by another thread: hands msg to this queue's thread and waits for its answer, at
    // most timeoutMs (kInfinite: no limit), handling the messages sent to the calling thread
    // meanwhile. A message that times out before this queue's thread took it is withdrawn.
    // False on time-out, when the queue is closed or when the window is gone.
    bool Send(const Message& msg, std::uint32_t timeoutMs, LRESULT* result);
    // Called by another thread: posts task for hwnd and waits for this queue's thread to run it
    // (see SendTask in window.h). True when it ran.
    bool SendTask(HWND hwnd, Task task, std::uint32_t timeoutMs);

    // Starts or replaces timer (hwnd, id); false once the queue is closed.
    bool SetTimer(HWND hwnd, std::uintptr_t id, std::chrono::milliseconds elapse);
    bool KillTimer(HWND hwnd, std::uintptr_t id);
    // A window of this queue was destroyed: drops its timers, its posted messages and tasks (a
    // posted WM_QUIT stays: it is meant for the thread) and fails the messages sent to it. The
    // dropped tasks are destroyed on the calling thread.
    void ForgetWindow(HWND hwnd);

    void SetWaiter(std::shared_ptr<QueueWaiter> waiter);
    // The waiter in use (the condition variable one unless another was installed).
    std::shared_ptr<QueueWaiter> Waiter();
    // Wakes the queue's thread if it is waiting, so that it looks at its queue again.
    void Wake();

    // Owner thread only: handles every pending sent message; true when there was one.
    bool DispatchSent();
    // Owner thread only: the next posted message, quit request or due timer.
    bool Take(Message& msg, bool remove);
    // Owner thread only: sleeps until woken, the deadline or the next timer is due.
    void WaitForWork(std::optional<Clock::time_point> deadline, bool withTimers);

    // Ends the queue (its thread is ending): later posts fail, waiting senders are released,
    // the tasks still queued are destroyed unrun.
    void Close();

private:
    struct Timer {
        HWND hwnd;
        std::uintptr_t id;
        std::chrono::milliseconds elapse;
        Clock::time_point due;
    };

    bool Withdraw(const std::shared_ptr<SentMessage>& sent);
    // Takes the task of a SendTask that timed out out of the queue, if it is still there, and
    // destroys it on the calling thread.
    void WithdrawTask(const TaskWait& wait);
    static void Fail(const std::vector<std::shared_ptr<SentMessage>>& sent);

    const std::shared_ptr<QueueWaiter> defaultWaiter_;

    std::mutex mutex_;  // guards every member below
    std::shared_ptr<QueueWaiter> waiter_;
    std::deque<std::shared_ptr<SentMessage>> sent_;
    std::deque<Message> posted_;
    std::optional<int> quitCode_;
    std::vector<Timer> timers_;
    bool closed_ = false;
};

}  // namespace platform
