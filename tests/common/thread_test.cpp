/*
 * Tests CThread, which runs Run on its own thread with only one run holding the start token at a
 * time. GatedWorker blocks in Run at a Gate, so each test decides when a run ends. Its counters
 * are atomic because the worker thread writes them while the test thread reads them. Wait returns
 * true once the run has ended. A Wait that times out abandons the run and hands the token back at
 * once, and IsAbandonedAndAlive then reports that thread until it ends. DestroyUnlessAbandoned
 * nulls the pointer, deleting the worker unless an abandoned run is still alive.
 */
#include "common/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "support/sync.h"

namespace {

using testing_support::Clock;
using testing_support::Gate;
using testing_support::MsSince;
using testing_support::WaitUntil;

// Each run passes the gate; counts runs started and finished, and its own deletion.
class GatedWorker : public CThread {
public:
    // The shared counter outlives the worker, so a test can read it after the unique_ptr is reset.
    explicit GatedWorker(std::shared_ptr<std::atomic<int>> deletions = nullptr)
        : deletions_(std::move(deletions)) {}
    // The wait happens here because Run uses gate and the counters, and those are destroyed before
    // the base destructor runs.
    ~GatedWorker() override {
        Wait(platform::kInfinite);
        if (deletions_) ++*deletions_;
    }

    Gate gate;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};

protected:
    void Run() override {
        ++started;
        gate.Pass();
        ++finished;
    }

private:
    std::shared_ptr<std::atomic<int>> deletions_;
};

TEST(CThreadTest, WaitWithoutRunReturnsAtOnce) {
    GatedWorker worker;
    worker.gate.Open();
    // With no run under way, every timeout, including zero and infinite, returns true within 100
    // ms.
    for (const std::uint32_t timeout : {0u, 1000u, platform::kInfinite}) {
        const auto start = Clock::now();
        EXPECT_TRUE(worker.Wait(timeout)) << timeout;
        EXPECT_LT(MsSince(start), 100) << timeout;
    }
    // Likewise once a run has been waited for.
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Wait(platform::kInfinite));
    const auto start = Clock::now();
    EXPECT_TRUE(worker.Wait(0));
    EXPECT_LT(MsSince(start), 100);
    EXPECT_EQ(worker.finished, 1);
}

TEST(CThreadTest, SecondStartFailsWhileARunIsUnderWay) {
    GatedWorker worker;
    // Start fails both before Run begins and while it is blocked at the gate.
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return worker.started == 1; }));
    EXPECT_FALSE(worker.Start());

    worker.gate.Open();
    EXPECT_TRUE(worker.Wait(platform::kInfinite));
    EXPECT_EQ(worker.started, 1);
    EXPECT_EQ(worker.finished, 1);

    // Restart after the wait.
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Wait(platform::kInfinite));
    EXPECT_EQ(worker.finished, 2);
}

TEST(CThreadTest, StartAfterAFinishedRunSucceedsWithoutWaiting) {
    GatedWorker worker;
    worker.gate.Open();
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return worker.finished == 1; }));
    // Run has returned; the token comes back right after it.
    EXPECT_TRUE(WaitUntil([&] { return worker.Start(); }));
    EXPECT_TRUE(worker.Wait(platform::kInfinite));
    EXPECT_EQ(worker.finished, 2);
}

TEST(CThreadTest, TimedOutWaitAbandonsTheRunAndGivesTheTokenBack) {
    GatedWorker worker;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return worker.started == 1; }));

    const auto start = Clock::now();
    // Times out after at least 100 ms; 2000 ms is slack for a slow machine.
    EXPECT_FALSE(worker.Wait(100));
    const long long elapsed = MsSince(start);
    EXPECT_GE(elapsed, 100);
    EXPECT_LT(elapsed, 2000);
    EXPECT_TRUE(worker.IsAbandonedAndAlive());

    // The token is back: a new run starts while the abandoned one still runs.
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return worker.started == 2; }));

    worker.gate.Open();
    EXPECT_TRUE(worker.Wait(platform::kInfinite));
    ASSERT_TRUE(WaitUntil([&] { return !worker.IsAbandonedAndAlive(); }));
    EXPECT_EQ(worker.finished, 2);

    // The abandoned run's end did not hand out a second token.
    worker.gate.Close();
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    worker.gate.Open();
    EXPECT_TRUE(worker.Wait(platform::kInfinite));
}

// A worker that leaves the waiting to the base destructor (its Run uses no members).
std::atomic<bool> gSleeperStarted{false};
// Globals rather than members, so Run touches nothing of the object and the base destructor may do
// the waiting.
std::atomic<bool> gSleeperDone{false};

class Sleeper : public CThread {
protected:
    void Run() override {
        gSleeperStarted = true;
        platform::SleepMs(100);
        gSleeperDone = true;
    }
};

TEST(CThreadTest, DestructorWaitsForTheRun) {
    {
        Sleeper sleeper;
        ASSERT_TRUE(sleeper.Start());
        ASSERT_TRUE(WaitUntil([] { return gSleeperStarted.load(); }));
    }
    // Leaving the scope could only finish after Run's 100 ms sleep.
    EXPECT_TRUE(gSleeperDone);
}

TEST(CThreadTest, DestroyUnlessAbandonedLeaksOnlyWorkersWithAnAbandonedLiveThread) {
    // DestroyUnlessAbandoned deletes the worker in every state except abandoned-and-running. An
    // empty pointer stays empty with nothing deleted.
    enum class State { kNone, kIdle, kFinished, kAbandonedRunning, kAbandonedEnded };
    struct Case {
        const char* name;
        State state;
        bool deleted;
    };
    const Case cases[] = {
        {"no worker", State::kNone, false},
        {"never started", State::kIdle, true},
        {"finished, not waited for", State::kFinished, true},
        {"abandoned, still running", State::kAbandonedRunning, false},
        {"abandoned, ended since", State::kAbandonedEnded, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto deletions = std::make_shared<std::atomic<int>>(0);
        std::unique_ptr<GatedWorker> worker;
        if (c.state != State::kNone) worker = std::make_unique<GatedWorker>(deletions);
        // Kept because DestroyUnlessAbandoned nulls the unique_ptr, and the leaked case must still
        // reach the worker.
        GatedWorker* const raw = worker.get();
        switch (c.state) {
            case State::kNone:
            case State::kIdle:
                break;
            case State::kFinished:
                worker->gate.Open();
                ASSERT_TRUE(worker->Start());
                ASSERT_TRUE(WaitUntil([&] { return worker->finished == 1; }));
                break;
            case State::kAbandonedRunning:
            case State::kAbandonedEnded:
                ASSERT_TRUE(worker->Start());
                // The gate is closed, so a 10 ms wait times out and abandons the run.
                ASSERT_FALSE(worker->Wait(10));
                if (c.state == State::kAbandonedEnded) {
                    worker->gate.Open();
                    ASSERT_TRUE(WaitUntil([&] { return !worker->IsAbandonedAndAlive(); }));
                }
                break;
        }

        DestroyUnlessAbandoned(worker);
        EXPECT_EQ(worker, nullptr);
        EXPECT_EQ(*deletions, c.deleted ? 1 : 0);

        if (c.state == State::kAbandonedRunning) {
            // The leaked worker is still usable by its thread; clean up once it is done.
            raw->gate.Open();
            ASSERT_TRUE(WaitUntil([&] { return !raw->IsAbandonedAndAlive(); }));
            EXPECT_EQ(raw->finished, 1);
            // Deleted by hand only after its thread has ended.
            delete raw;
        }
    }
}

}  // namespace
