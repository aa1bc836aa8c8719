#include "platform/message_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>

#include "platform/window.h"

namespace platform {

// A message handed to another thread by SendMessage(Timeout). The sender keeps one reference and
// polls done; the target thread takes it from its queue, writes ok and result, then sets done.
struct SentMessage {
    Message msg;
    std::weak_ptr<MessageQueue> sender;
    bool ok = false;     // written by the target thread before done is set
    LRESULT result = 0;  // likewise
    std::atomic<bool> done{false};
};

// How far the task of a SendTask has come. The sender waits for Ran or Dropped; it may turn
// Queued into Cancelled when its time runs out, after which the task never runs.
enum class TaskState { Queued, Running, Ran, Dropped, Cancelled };

// What the sender of a task and the task's message share.
struct TaskWait {
    std::weak_ptr<MessageQueue> sender;
    std::atomic<TaskState> state{TaskState::Queued};

    // Moves the state on from Queued; false when it had already left Queued.
    bool Leave(TaskState next) {
        TaskState expected = TaskState::Queued;
        return state.compare_exchange_strong(expected, next, std::memory_order_acq_rel);
    }
    void Finish(TaskState last) {
        state.store(last, std::memory_order_release);
        if (auto queue = sender.lock()) queue->Wake();
    }
};

// The task a WM_TASK message carries, shared by the copies of the message. Run and Discard are
// called by the queue's own thread (DispatchMessage); the destructor runs wherever the last copy
// of the message goes (a dropped message: the thread that dropped it).
class TaskCall {
public:
    explicit TaskCall(Task task, std::shared_ptr<TaskWait> wait = nullptr)
        : task_(std::move(task)), wait_(std::move(wait)) {}
    ~TaskCall() { Discard(); }
    TaskCall(const TaskCall&) = delete;
    TaskCall& operator=(const TaskCall&) = delete;

    const TaskWait* Wait() const { return wait_.get(); }

    // Runs the task unless it has run, was discarded, or its sender gave up on it.
    void Run() {
        if (!wait_) {
            task_.Run();
            return;
        }
        if (!wait_->Leave(TaskState::Running)) {
            Discard();
            return;
        }
        // The sender learns of the end however the task leaves, after its captures are gone.
        struct Finisher {
            std::shared_ptr<TaskWait> wait;
            ~Finisher() { wait->Finish(TaskState::Ran); }
        } finisher{std::move(wait_)};
        task_.Run();
    }

    // Destroys the task unrun (nothing once it has run) and tells a sender still waiting.
    void Discard() {
        static_cast<void>(Task(std::move(task_)));
        if (!wait_) return;
        const std::shared_ptr<TaskWait> wait = std::move(wait_);
        if (wait->Leave(TaskState::Dropped)) wait->Finish(TaskState::Dropped);
    }

private:
    Task task_;
    std::shared_ptr<TaskWait> wait_;  // null for a posted task
};

namespace {

using Clock = MessageQueue::Clock;

// The default waiter: an auto-reset flag under a condition variable, so a wake that arrives
// before Wait is kept until Wait consumes it.
class ConditionWaiter final : public QueueWaiter {
public:
    void Wait(std::optional<Clock::time_point> deadline) override {
        std::unique_lock lock(mutex_);
        if (deadline) {
            cv_.wait_until(lock, *deadline, [this] { return woken_; });
        } else {
            cv_.wait(lock, [this] { return woken_; });
        }
        woken_ = false;
    }

    void Wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        cv_.notify_one();
    }

private:
    std::mutex mutex_;  // guards woken_
    std::condition_variable cv_;
    bool woken_ = false;
};

void Complete(SentMessage& sent, bool ok, LRESULT result) {
    sent.ok = ok;
    sent.result = result;
    sent.done.store(true, std::memory_order_release);
    if (auto sender = sent.sender.lock()) sender->Wake();
}

// The calling thread's queue. When the thread ends, its windows go and the queue is closed.
struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~QueueHolder() {
        if (!queue) return;
        DestroyWindowsOfQueue(queue.get());
        queue->Close();
    }
};

thread_local QueueHolder tQueue;

}  // namespace

MessageQueue::MessageQueue()
    : defaultWaiter_(std::make_shared<ConditionWaiter>()), waiter_(defaultWaiter_) {}

MessageQueue::~MessageQueue() = default;

std::shared_ptr<MessageQueue> MessageQueue::Current() {
    if (!tQueue.queue) tQueue.queue = std::make_shared<MessageQueue>();
    return tQueue.queue;
}

void MessageQueue::Wake() {
    std::shared_ptr<QueueWaiter> waiter;
    {
        std::lock_guard lock(mutex_);
        waiter = waiter_;
    }
    waiter->Wake();
}

bool MessageQueue::Post(Message msg) {
    std::shared_ptr<QueueWaiter> waiter;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        posted_.push_back(std::move(msg));
        // Taken under the same lock as the push: a waiter installed later is woken by SetWaiter.
        waiter = waiter_;
    }
    waiter->Wake();
    return true;
}

void MessageQueue::PostQuit(int exitCode) {
    std::shared_ptr<QueueWaiter> waiter;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        quitCode_ = exitCode;
        waiter = waiter_;
    }
    waiter->Wake();
}

bool MessageQueue::Send(const Message& msg, std::uint32_t timeoutMs, LRESULT* result) {
    const std::shared_ptr<MessageQueue> self = Current();
    if (self.get() == this) {
        const auto proc = FindWindowProc(msg.hwnd);
        if (!proc) return false;
        const LRESULT answer = (*proc)(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        if (result) *result = answer;
        return true;
    }

    auto sent = std::make_shared<SentMessage>();
    sent->msg = msg;
    sent->sender = self;
    std::shared_ptr<QueueWaiter> waiter;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        sent_.push_back(sent);
        waiter = waiter_;
    }
    waiter->Wake();

    std::optional<Clock::time_point> deadline;
    if (timeoutMs != kInfinite) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Serve the messages other threads send to us, or a thread we wait for that is itself
        // waiting for us would never answer.
        self->DispatchSent();
        if (sent->done.load(std::memory_order_acquire)) break;
        if (deadline && Clock::now() >= *deadline) {
            // Withdrawn: the target never sees it (its parameters may point into our stack).
            // Otherwise it is being handled; take the answer if it has just arrived.
            if (Withdraw(sent) || !sent->done.load(std::memory_order_acquire)) return false;
            break;
        }
        self->WaitForWork(deadline, false);
    }
    if (sent->ok && result) *result = sent->result;
    return sent->ok;
}

bool MessageQueue::PostTask(HWND hwnd, Task task) {
    return Post(Message{hwnd, WM_TASK, 0, 0, std::make_shared<TaskCall>(std::move(task))});
}

bool MessageQueue::SendTask(HWND hwnd, Task task, std::uint32_t timeoutMs) {
    const std::shared_ptr<MessageQueue> self = Current();
    auto wait = std::make_shared<TaskWait>();
    wait->sender = self;
    // Only the queue holds the call: when its message is dropped, the call goes and tells us.
    if (!Post(Message{hwnd, WM_TASK, 0, 0, std::make_shared<TaskCall>(std::move(task), wait)})) {
        return false;
    }

    std::optional<Clock::time_point> deadline;
    if (timeoutMs != kInfinite) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // As in Send: the thread we wait for may be sending to us meanwhile.
        self->DispatchSent();
        const TaskState state = wait->state.load(std::memory_order_acquire);
        if (state == TaskState::Ran) return true;
        if (state == TaskState::Dropped) return false;
        if (state == TaskState::Queued && deadline && Clock::now() >= *deadline) {
            if (wait->Leave(TaskState::Cancelled)) {
                WithdrawTask(*wait);
                return false;
            }
            continue;  // it has just been taken
        }
        // Once it runs, the task may use what the caller lent it: wait for its end.
        self->WaitForWork(state == TaskState::Running ? std::nullopt : deadline, false);
    }
}

void MessageQueue::WithdrawTask(const TaskWait& wait) {
    Message withdrawn;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(posted_.begin(), posted_.end(), [&](const Message& m) {
            return m.task && m.task->Wait() == &wait;
        });
        if (it == posted_.end()) return;
        withdrawn = std::move(*it);
        posted_.erase(it);
    }
}

bool MessageQueue::Withdraw(const std::shared_ptr<SentMessage>& sent) {
    std::lock_guard lock(mutex_);
    const auto it = std::find(sent_.begin(), sent_.end(), sent);
    if (it == sent_.end()) return false;
    sent_.erase(it);
    return true;
}

bool MessageQueue::SetTimer(HWND hwnd, std::uintptr_t id, std::chrono::milliseconds elapse) {
    std::shared_ptr<QueueWaiter> waiter;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        const auto due = Clock::now() + elapse;
        const auto it = std::find_if(timers_.begin(), timers_.end(),
                                     [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it != timers_.end()) {
            it->elapse = elapse;
            it->due = due;
        } else {
            timers_.push_back(Timer{hwnd, id, elapse, due});
        }
        waiter = waiter_;
    }
    // The thread may be asleep until a later deadline; let it pick up the new one.
    waiter->Wake();
    return true;
}

bool MessageQueue::KillTimer(HWND hwnd, std::uintptr_t id) {
    std::lock_guard lock(mutex_);
    return std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

void MessageQueue::ForgetWindow(HWND hwnd) {
    std::vector<std::shared_ptr<SentMessage>> orphans;
    // Destroyed after the lock is released: a task's captures may post or destroy windows.
    std::deque<Message> dropped;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
        std::deque<Message> kept;
        for (Message& m : posted_) {
            (m.hwnd == hwnd && m.message != WM_QUIT ? dropped : kept).push_back(std::move(m));
        }
        posted_.swap(kept);
        for (auto it = sent_.begin(); it != sent_.end();) {
            if ((*it)->msg.hwnd == hwnd) {
                orphans.push_back(*it);
                it = sent_.erase(it);
            } else {
                ++it;
            }
        }
    }
    Fail(orphans);
}

void MessageQueue::SetWaiter(std::shared_ptr<QueueWaiter> waiter) {
    std::shared_ptr<QueueWaiter> installed;
    {
        std::lock_guard lock(mutex_);
        waiter_ = waiter ? std::move(waiter) : defaultWaiter_;
        installed = waiter_;
    }
    // Wakes that went to the previous waiter are not lost: the next Wait returns at once and
    // the thread looks at its queue again.
    installed->Wake();
}

std::shared_ptr<QueueWaiter> MessageQueue::Waiter() {
    std::lock_guard lock(mutex_);
    return waiter_;
}

bool MessageQueue::DispatchSent() {
    bool any = false;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard lock(mutex_);
            if (sent_.empty()) return any;
            sent = sent_.front();
            sent_.pop_front();
        }
        any = true;
        const auto proc = FindWindowProc(sent->msg.hwnd);
        if (!proc) {
            Complete(*sent, false, 0);
            continue;
        }
        LRESULT answer = 0;
        try {
            answer = (*proc)(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam);
        } catch (...) {
            Complete(*sent, false, 0);  // do not leave the sender waiting
            throw;
        }
        Complete(*sent, true, answer);
    }
}

bool MessageQueue::Take(Message& msg, bool remove) {
    std::lock_guard lock(mutex_);
    if (!posted_.empty()) {
        if (remove) {
            msg = std::move(posted_.front());
            posted_.pop_front();
        } else {
            msg = posted_.front();
        }
        return true;
    }
    if (quitCode_) {
        msg = Message{0, WM_QUIT, static_cast<WPARAM>(*quitCode_), 0, nullptr};
        if (remove) quitCode_.reset();
        return true;
    }
    // Timers come last, one tick per timer at most: a late thread gets one WM_TIMER, not a burst.
    const auto now = Clock::now();
    Timer* next = nullptr;
    for (Timer& timer : timers_) {
        if (timer.due <= now && (!next || timer.due < next->due)) next = &timer;
    }
    if (!next) return false;
    msg = Message{next->hwnd, WM_TIMER, next->id, 0, nullptr};
    if (remove) next->due = now + next->elapse;
    return true;
}

void MessageQueue::WaitForWork(std::optional<Clock::time_point> deadline, bool withTimers) {
    std::shared_ptr<QueueWaiter> waiter;
    {
        std::lock_guard lock(mutex_);
        waiter = waiter_;
        if (withTimers) {
            for (const Timer& timer : timers_) {
                if (!deadline || timer.due < *deadline) deadline = timer.due;
            }
        }
    }
    waiter->Wait(deadline);
}

void MessageQueue::Close() {
    std::vector<std::shared_ptr<SentMessage>> orphans;
    std::deque<Message> dropped;  // destroyed after the lock is released, as in ForgetWindow
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        orphans.assign(sent_.begin(), sent_.end());
        sent_.clear();
        dropped.swap(posted_);
        timers_.clear();
        quitCode_.reset();
    }
    Fail(orphans);
}

void MessageQueue::Fail(const std::vector<std::shared_ptr<SentMessage>>& sent) {
    for (const auto& message : sent) Complete(*message, false, 0);
}

bool GetMessage(Message& msg) {
    const std::shared_ptr<MessageQueue> queue = MessageQueue::Current();
    for (;;) {
        queue->DispatchSent();
        if (queue->Take(msg, true)) return msg.message != WM_QUIT;
        queue->WaitForWork(std::nullopt, true);
    }
}

bool PeekMessage(Message& msg, bool remove) {
    const std::shared_ptr<MessageQueue> queue = MessageQueue::Current();
    queue->DispatchSent();
    return queue->Take(msg, remove);
}

LRESULT DispatchMessage(const Message& msg) {
    const auto proc = FindWindowProc(msg.hwnd);
    if (msg.task) {
        if (proc) {
            msg.task->Run();
        } else {
            msg.task->Discard();  // the window is gone: so is the work for it
        }
        return 0;
    }
    if (msg.message == WM_TASK) return 0;
    return proc ? (*proc)(msg.hwnd, msg.message, msg.wParam, msg.lParam) : 0;
}

void PostQuitMessage(int exitCode) { MessageQueue::Current()->PostQuit(exitCode); }

void SetCurrentThreadWaiter(std::shared_ptr<QueueWaiter> waiter) {
    MessageQueue::Current()->SetWaiter(std::move(waiter));
}

}  // namespace platform
