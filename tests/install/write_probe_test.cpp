/*
 * Checks WriteTest, which reports whether a folder accepts a new file named $test.bat and leaves
 * none behind; a table covers present, absent, file-blocked and read-only-probe folders, and a
 * second test plants a symbolic link at the probe name.
 */
#include "install/write_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

TEST(WriteProbeTest, ReportsWhetherAFileCanBeMadeAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> prepare;
        bool writable;
    };
    const Case cases[] = {
        {"existing folder", [](const std::string& f) { fs::create_directories(f); }, true},
        {"missing folder", [](const std::string&) {}, false},
        {"a file where the folder should be", [](const std::string& f) { WriteFileOrDie(f, "x"); },
         false},
        // The read-only attribute refuses the file's replacement, as it does on the original
        // file system.
        {"read-only probe left behind",
         [](const std::string& f) {
             fs::create_directories(f);
             WriteFileOrDie(f + "/$test.bat", "");
             platform::SetReadOnly(f + "/$test.bat", true);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh temporary directory, so a probe left by one case never reaches
        // the next.
        testing_support::TempDir dir;
        const std::string folder = dir / "Game";
        c.prepare(folder);
        EXPECT_EQ(WriteTest(folder), c.writable);
        // The probe's absence is checked only on success, since the read-only case leaves its
        // planted file.
        if (c.writable) {
            EXPECT_FALSE(fs::exists(folder + "/$test.bat"));
        }
    }
}

TEST(WriteProbeTest, LinkPlantedAtTheProbeNameIsNotWrittenThrough) {
    testing_support::TempDir dir;
    const std::string folder = dir / "Game";
    fs::create_directories(folder);
    WriteFileOrDie(dir / "precious", "keep me");
    // Any write through the link would change precious, which keeps known content.
    fs::create_symlink(dir / "precious", folder + "/$test.bat");
    EXPECT_TRUE(WriteTest(folder));
    EXPECT_EQ(ReadFileOrEmpty(dir / "precious"), "keep me");
    // symlink_status looks at the link itself rather than its target, so this passes only once the
    // probe name is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/$test.bat")));
}

}  // namespace
