// The start-up decision of how a launcher runs beside other instances of its executable, with
// real processes standing in for the other instances (they answer no question, like a launcher
// that is busy or not silent).
#include "core/silent_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

class SilentModeTest : public testing_support::IsolatedSystemTest {
protected:
    ~SilentModeTest() override {
        for (const int pid : started_) {
            platform::TerminateProcess(pid);
            platform::WaitProcess(pid, 5000, nullptr);
        }
    }

    // A program at `path` that runs until the test ends.
    std::string Program(const std::string& path) {
        WriteFileOrDie(path, ReadFileOrEmpty("/bin/sleep"));
        platform::SetExecutable(path);
        return path;
    }
    void Run(const std::string& path) {
        const int pid = platform::Spawn(path, "60");
        ASSERT_GT(pid, 0);
        started_.push_back(pid);
    }

    std::vector<int> started_;
};

struct DecisionCase {
    const char* name;
    int othersRunning;        // instances of the same path
    bool otherPathRunning;    // a copy of the program under another path
    bool replacedAfterStart;  // the program at the path was replaced once the others ran
    RunMode mode;
    bool restart;
    bool silentAllowed;
    SilentDownloadMode expected;
};

TEST_F(SilentModeTest, ModeFollowsTheOtherInstancesAndTheRunMode) {
    const DecisionCase cases[] = {
        {"alone", 0, false, false, rmUpdate, false, true, sdmFull},
        {"a copy elsewhere does not count", 0, true, false, rmUpdate, false, true, sdmFull},
        {"one that does not answer", 1, false, false, rmUpdate, false, true, sdmExit},
        {"the installer beside one", 1, false, false, rmInstall, false, true, sdmExit},
        {"several", 2, false, false, rmUpdate, false, true, sdmExit},
        {"the uninstaller never leaves", 1, false, false, rmUninstaller, false, true, sdmFull},
        {"a restart never leaves", 2, false, false, rmUpdate, true, true, sdmFull},
        {"silent downloads not allowed", 1, false, false, rmUpdate, false, false, sdmExit},
        // The old build still ending after a self-update put the new one in its place.
        {"the replaced build does not count", 1, false, true, rmUpdate, false, true, sdmFull},
    };
    int folder = 0;
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = root_ / ("case" + std::to_string(folder++));
        platform::CreateFolderPath(dir + "/a");
        platform::CreateFolderPath(dir + "/b");
        const std::string self = Program(dir + "/a/Launcher.exe");
        for (int i = 0; i < c.othersRunning; ++i) Run(self);
        if (c.otherPathRunning) Run(Program(dir + "/b/Launcher.exe"));
        if (c.replacedAfterStart) {
            ASSERT_TRUE(platform::ReplaceFileDurably(self, ReadFileOrEmpty("/bin/sleep")));
        }

        SilentDecisionInput input;
        input.executablePath = self;
        input.mode = c.mode;
        input.restart = c.restart;
        input.silentDownloadAllowed = c.silentAllowed;
        std::vector<std::string> lines;
        const SilentDecision decision =
            DecideSilentMode(input, [&lines](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(decision.mode, c.expected);
        const bool othersCount = c.othersRunning > 0 && !c.replacedAfterStart;
        EXPECT_EQ(decision.otherNotSilent, othersCount);
        EXPECT_EQ(decision.otherProcess != 0, othersCount);
        ASSERT_FALSE(lines.empty());
        const char* names[] = {"sdmRun", "sdmFull", "sdmExit"};
        EXPECT_EQ(lines.back(), std::string("SilentDownloadMode == ") + names[c.expected]);
        for (const int pid : started_) {
            platform::TerminateProcess(pid);
            platform::WaitProcess(pid, 5000, nullptr);
        }
        started_.clear();
    }
}

}  // namespace
