// The carried stream editor run directly: it repeats the launcher's argument check on its own,
// passes the arguments to the system's sed unchanged, and sed runs sandboxed.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

TEST(SedExeTest, EditsInsideItsFolderAndRefusesEverythingElse) {
    testing_support::TempDir root;
    const std::string folder = root / "install";
    std::filesystem::create_directories(folder + "/sub");
    const std::string outside = root / "outside.txt";
    const std::string made = root / "made.txt";
    struct Case {
        const char* what;
        std::string cmd;
        int exitCode;  // -1: any non-zero code
        std::string edited;
    };
    const Case cases[] = {
        // Quotes and backslashes reach sed as written: the regex matches `"a\b"`.
        {"quoted script", R"(-i "s/\"a\\b\"/x/" sub\q.txt)", 0, "say x now\n"},
        {"grouped options and a backup", "-ni.orig p sub/q.txt", 0, "say \"a\\b\" now\n"},
        {"file outside", "-i s/a/b/ ../outside.txt", 1, ""},
        {"absolute file", "-i s/a/b/ " + outside, 1, ""},
        {"no file", "-i s/a/b/", 1, ""},
        {"unknown option", "--follow-symlinks -i s/a/b/ sub/q.txt", 1, ""},
        {"write command", "-i \"1w " + made + "\" sub/q.txt", -1, ""},
        {"execute flag", "-i \"s|say|touch " + made + "|e\" sub/q.txt", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string original = "say \"a\\b\" now\n";
        WriteFileOrDie(folder + "/sub/q.txt", original);
        WriteFileOrDie(outside, "a\n");
        platform::SpawnOptions options;
        options.workingDirectory = folder;
        const int pid = platform::Spawn(TOOLS_DIR "/sed.exe", c.cmd, options);
        ASSERT_GT(pid, 0);
        int exitCode = 0;
        ASSERT_TRUE(platform::WaitProcess(pid, 20000, &exitCode));
        if (c.exitCode >= 0) {
            EXPECT_EQ(exitCode, c.exitCode);
        } else {
            EXPECT_NE(exitCode, 0);
        }
        EXPECT_EQ(ReadFileOrEmpty(folder + "/sub/q.txt"), c.edited.empty() ? original : c.edited);
        EXPECT_EQ(ReadFileOrEmpty(outside), "a\n");
        EXPECT_FALSE(std::filesystem::exists(made));
    }
    // -n with p printed each line once into the file; the backup holds the original.
    EXPECT_EQ(ReadFileOrEmpty(folder + "/sub/q.txt.orig"), "say \"a\\b\" now\n");
}

}  // namespace
