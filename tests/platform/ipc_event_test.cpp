// Named events: set from another process or a shell line, waited for with a time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Clock;
using testing_support::MsSince;

// One event name serves every test in this file; PathOf maps it to the file whose removal is
// checked after Close.
constexpr const char* kName = "{E44BFF50-25BA-49A3-9C71-EBC1AAC8D22E}";

class IpcEventTest : public testing_support::IsolatedSystemTest {};

TEST_F(IpcEventTest, CreatedNotSetStaysSetUntilReset) {
    NamedEvent event;
    // Signal fails while no event of that name has been created.
    EXPECT_FALSE(NamedEvent::Signal(kName)) << "no such event yet";
    ASSERT_TRUE(event.Create(kName));
    EXPECT_FALSE(event.IsSignaled());
    ASSERT_TRUE(NamedEvent::Signal(kName));
    EXPECT_TRUE(event.IsSignaled());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0)) << "manual reset: waiting does not clear it";
    event.Reset();
    EXPECT_FALSE(event.IsSignaled());

    ASSERT_TRUE(NamedEvent::Signal(kName));
    // Creating again over a set event clears it.
    ASSERT_TRUE(event.Create(kName)) << "creating again starts it not set";
    EXPECT_FALSE(event.IsSignaled());
    event.Close();
    // Close removes the event's file, so signalling fails again afterwards.
    EXPECT_FALSE(PathExists(NamedEvent::PathOf(kName)));
    EXPECT_FALSE(NamedEvent::Signal(kName));
    // Empty, ".", ".." and names with a separator are refused.
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(event.Create(bad)) << bad;
}

TEST_F(IpcEventTest, WaitTimesOutWhenNotSignalled) {
    NamedEvent event;
    ASSERT_TRUE(event.Create(kName));
    const auto start = Clock::now();
    EXPECT_FALSE(event.Wait(200));
    const auto elapsed = MsSince(start);
    // The check allows 5 ms below the 200 ms time-out for clock granularity, and up to 1000 ms
    // above it.
    EXPECT_GE(elapsed, 195);
    EXPECT_LT(elapsed, 1000);
}

// Signals from another process wake the waiter quickly: our helper, and a shell line written
// exactly as client authors are told to (the truncation of a redirection must not count as set).
TEST_F(IpcEventTest, SignalFromAnotherProcessWakesTheWait) {
    struct Case {
        const char* what;
        std::string exe;
        std::string commandLine;
    };
    const std::string path = NamedEvent::PathOf(kName);
    // Each case signals from a separate process: the helper's "signal" command, and two shell
    // lines that write to the event's file after a 0.1 s pause, with the path passed as $0 of sh
    // -c.
    const Case cases[] = {
        {"helper", std::string(TEST_HELPER_DIR) + "/ipc_peer", JoinCommandLine({"signal", kName})},
        {"shell", "/bin/sh", JoinCommandLine({"-c", "sleep 0.1; printf 1 > \"$0\"", path})},
        {"shell echo", "/bin/sh", JoinCommandLine({"-c", "sleep 0.1; echo 1 > \"$0\"", path})},
    };
    for (const Case& c : cases) {
        NamedEvent event;
        ASSERT_TRUE(event.Create(kName));
        const auto start = Clock::now();
        const int pid = Spawn(c.exe, c.commandLine);
        ASSERT_GT(pid, 0) << c.what;
        EXPECT_TRUE(event.Wait(10000)) << c.what;
        const auto latency = MsSince(start);
        int code = -1;
        // The signalling process must also exit with code 0 within 10 s.
        ASSERT_TRUE(WaitProcess(pid, 10000, &code));
        EXPECT_EQ(code, 0) << c.what;
        // The measured latency includes process start-up and, in the shell cases, the 0.1 s sleep.
        EXPECT_LT(latency, 2000) << c.what;
        std::printf("[ info ] %s: woken %lld ms after the start of the signalling process\n",
                    c.what, latency);
    }
}

TEST_F(IpcEventTest, WaitWakesOnASignalFromAnotherThreadWithinMilliseconds) {
    NamedEvent event;
    ASSERT_TRUE(event.Create(kName));
    Clock::time_point signalled;
    std::thread signaller([&] {
        SleepMs(50);
        // The time is taken right before Signal, so the latency measures only the wake-up.
        signalled = Clock::now();
        NamedEvent::Signal(kName);
    });
    EXPECT_TRUE(event.Wait(5000));
    const auto woken = Clock::now();
    signaller.join();
    const auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(woken - signalled).count();
    // The waiter must be woken within 100 ms of the signal.
    EXPECT_LT(latency, 100);
    std::printf("[ info ] woken %lld ms after the signal\n", static_cast<long long>(latency));
}

}  // namespace
}  // namespace platform
