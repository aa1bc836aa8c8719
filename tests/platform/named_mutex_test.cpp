/*
 * Tests a lock that one process at a time can hold by name, kept as a file in the IPC folder.
 * Create takes it only when nobody holds it, and IsHeld reports the instance's own state. Close or
 * the destructor let it go, and ExistsElsewhere probes for a holder without taking the lock. Each
 * test runs in an IsolatedSystemTest fixture whose root_ folder here holds a helper's report.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ipc_folder.h"
#include "platform/process.h"
#include "platform/sysroot.h"
#include "support/temp_dir.h"

namespace {

using platform::NamedMutex;

constexpr const char* kName = "Global\\{420B48D2-AC21-4ec6-8295-BB0C8D8BD72C}";

class NamedMutexTest : public testing_support::IsolatedSystemTest {};

TEST_F(NamedMutexTest, LockFileSitsInTheIpcFolderWithSeparatorsReplaced) {
    EXPECT_EQ(NamedMutex::PathOf("a/b\\c"), platform::IpcFolderPath() + "/mutex-a_b_c");
    NamedMutex mutex;
    ASSERT_TRUE(mutex.Create(kName));
    EXPECT_TRUE(platform::IsRegularFile(platform::IpcFolderPath() +
                                        "/mutex-Global_{420B48D2-AC21-4ec6-8295-BB0C8D8BD72C}"));
}

TEST_F(NamedMutexTest, OnlyOneHolderAtATime) {
    EXPECT_FALSE(NamedMutex::ExistsElsewhere(kName));
    NamedMutex first;
    EXPECT_FALSE(first.IsHeld());
    ASSERT_TRUE(first.Create(kName));
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(NamedMutex::ExistsElsewhere(kName));
    // Probing does not take the mutex away from its holder.
    EXPECT_TRUE(NamedMutex::ExistsElsewhere(kName));

    NamedMutex second;
    EXPECT_FALSE(second.Create(kName));
    EXPECT_FALSE(second.IsHeld());
    EXPECT_FALSE(NamedMutex::ExistsElsewhere("another name"));

    first.Close();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_FALSE(NamedMutex::ExistsElsewhere(kName));
    {
        NamedMutex scoped;
        EXPECT_TRUE(scoped.Create(kName));
    }
    EXPECT_FALSE(NamedMutex::ExistsElsewhere(kName)) << "the destructor releases";
}

// mutex_holder takes kName and writes "held" to the report, and polling 2000 times at 5 ms waits
// up to 10 s for it. Once the holder is killed without closing the lock, the lock is free again.
TEST_F(NamedMutexTest, HeldByAnotherProcessUntilItDies) {
    const std::string report = root_ / "report";
    const int holder = platform::Spawn(std::string(TEST_HELPER_DIR) + "/mutex_holder",
                                       platform::JoinCommandLine({kName, report}));
    ASSERT_GT(holder, 0);
    std::string state;
    for (int i = 0; i < 2000 && (!platform::ReadWholeFile(report, state) || state.empty()); ++i) {
        platform::SleepMs(5);
    }
    ASSERT_EQ(state, "held");

    EXPECT_TRUE(NamedMutex::ExistsElsewhere(kName));
    NamedMutex mine;
    EXPECT_FALSE(mine.Create(kName));

    ASSERT_TRUE(platform::TerminateProcess(holder));
    int code = 0;
    ASSERT_TRUE(platform::WaitProcess(holder, 10000, &code));
    EXPECT_FALSE(NamedMutex::ExistsElsewhere(kName));
    EXPECT_TRUE(mine.Create(kName));
}

}  // namespace
