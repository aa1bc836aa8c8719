// Worker threads: a handle on one OS thread that can be given up on, and CThread, the base of
// the workers that run one piece of work at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>

#include "platform/types.h"

// Owns at most one OS thread at a time: starts it, waits for it with a time limit and, when the
// limit passes, abandons it: the thread is detached and keeps running unobserved, the handle is
// free again. The thread works on a record it shares with the handle, so it never touches the
// handle's own memory, and an abandoned thread's end changes nothing. Used by the thread that
// owns the worker object (start, join); IsAbandonedAndAlive may be asked from any thread.
class AbandonableThread {
public:
    AbandonableThread();
    // Waits without limit for a held thread that was not abandoned.
    ~AbandonableThread();
    AbandonableThread(const AbandonableThread&) = delete;
    AbandonableThread& operator=(const AbandonableThread&) = delete;

    // Runs body on a new thread, then onEnd on that thread unless the thread was abandoned
    // meanwhile. onEnd runs under the handle's lock: keep it short. False when a thread is
    // still held (finished or not) or when it cannot be created.
    bool Start(std::function<void()> body, std::function<void()> onEnd = {});
    // A thread is held: running, or finished and not yet joined.
    bool Present() const;
    // The held thread's body has returned (false when none is held).
    bool Finished() const;
    // Waits for the held thread to end, at most timeoutMs (platform::kInfinite: no limit).
    // True when it ended in time or none was held; false when the time ran out: the thread is
    // then abandoned. Either way no thread is held afterwards.
    bool Join(std::uint32_t timeoutMs);
    // A thread abandoned by this handle is still running its body.
    bool IsAbandonedAndAlive() const;

    // For code running on a thread started by an AbandonableThread: whether it was abandoned.
    // False on any other thread.
    static bool CurrentThreadAbandoned();
    // Runs action unless the calling thread was abandoned, atomically with the abandonment
    // decision (under the handle's lock: keep it short). True when it ran.
    static bool UnlessCurrentThreadAbandoned(const std::function<void()>& action);

private:
    struct Shared;
    struct Run;
    struct ThreadRecord;
    // The records of the thread started by an AbandonableThread that calls it (empty otherwise).
    static ThreadRecord& CurrentRecord();
    static void Routine(std::shared_ptr<Shared> shared, std::shared_ptr<Run> run,
                        std::function<void()> body, std::function<void()> onEnd);

    const std::shared_ptr<Shared> shared_;
    std::shared_ptr<Run> run_;  // the held thread's record; guarded by the shared lock
    std::thread thread_;        // guarded by the shared lock
};

// Runs Run on a fresh OS thread, one run at a time. Owns the run token (1 while idle, 0 during
// a run) and the handle of the current or last run's thread. Start and Wait are called by the
// owner's thread; Run runs on the worker thread.
//
// A subclass whose Run uses its own members must call Wait(platform::kInfinite) in its own
// destructor: the base destructor waits too, but only after the subclass part is gone.
class CThread {
public:
    CThread();
    virtual ~CThread();  // waits without limit while a run that was not abandoned is under way
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Fails at once, without waiting, while a run is under way. Otherwise starts a thread that
    // calls Run and then gives the token back; true when the thread was created.
    bool Start();
    // Waits for the run's thread to end, at most timeoutMs (platform::kInfinite: no limit);
    // true at once when no run is under way. When a finite wait times out, the thread is
    // abandoned (it keeps running unobserved and will not give the token back), the token is
    // given back and the result is false. In every case the thread handle is released.
    bool Wait(std::uint32_t timeoutMs);
    // A run abandoned by Wait still executes Run on this object.
    bool IsAbandonedAndAlive() const;

protected:
    // The work of the thread; the base does nothing.
    virtual void Run();

private:
    using Token = std::counting_semaphore<0x7fffffff>;

    const std::shared_ptr<Token> token_;  // shared with the running thread
    AbandonableThread thread_;
};

// Deletes a worker (CThread, CWindowThread) unless a thread it abandoned still runs on it; such a
// worker is deliberately leaked, so that thread never runs on freed memory (it happens only when
// the process is shutting down). The pointer is empty afterwards either way.
template <class T>
void DestroyUnlessAbandoned(std::unique_ptr<T>& worker) {
    if (worker && worker->IsAbandonedAndAlive()) {
        static_cast<void>(worker.release());
        return;
    }
    worker.reset();
}
