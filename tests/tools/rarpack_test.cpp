// rarpack as the build runs it: folder trees, NAME=PATH inputs, both formats and its errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/rar_reader.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using testing::HasSubstr;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// The rarpack executable under TOOLS_DIR; every test in this file runs this one path.
const std::string kRarpack = std::string(TOOLS_DIR) + "/rarpack";

// Wraps text in single quotes for /bin/sh and turns each embedded quote into '\'' (close, escaped
// quote, reopen). Spaces, '=' and backslashes in arguments therefore reach rarpack unchanged. For
// example, it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Outcome of one rarpack run. exitCode starts at -1, so a run whose spawn failed reads as neither
// success (0) nor the tool's failure code (1).
struct RunResult {
    int exitCode = -1;
    std::string stderrText;
};

// Runs rarpack in `dir` with its standard error captured.
RunResult Rarpack(const TempDir& dir, const std::vector<std::string>& args) {
    // The leading exec replaces the shell with rarpack, so the waited pid's exit code is rarpack's
    // own. Standard error is redirected to stderr.txt inside dir and read back after the wait.
    std::string command = "exec " + ShellQuote(kRarpack);
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    command += " 2>" + ShellQuote(dir / "stderr.txt");
    platform::SpawnOptions options;
    // Relative arguments such as "tree/" and "out.rar" resolve against the temporary folder
    // because it is the working directory.
    options.workingDirectory = dir.path();
    const int pid = platform::Spawn("/bin/sh", platform::JoinCommandLine({"-c", command}), options);
    RunResult result;
    EXPECT_GT(pid, 0);
    if (pid > 0) {
        EXPECT_TRUE(platform::WaitProcess(pid, 60000, &result.exitCode));
    }
    // Read only after the wait, so the file holds the whole output. Each run's '>' truncates it,
    // so a later run in the same dir never sees an earlier run's text.
    result.stderrText = ReadFileOrEmpty(dir / "stderr.txt");
    return result;
}

struct Entry {
    std::string name;
    std::string data;
};

// Decodes every entry of the archive at path into name/data pairs, in archive order. Failures are
// recorded as non-fatal test failures, so a broken archive yields a short list instead of stopping
// the test.
std::vector<Entry> ReadArchive(const std::string& path) {
    const std::string archive = ReadFileOrEmpty(path);
    CRarReader reader;
    std::vector<Entry> entries;
    EXPECT_TRUE(reader.Open(archive.data(), archive.size())) << reader.Error();
    // The loop stops when NextEntry returns false or when an entry's name is empty.
    while (reader.NextEntry() && !reader.Name().empty()) {
        Entry entry{reader.Name(), ""};
        EXPECT_TRUE(reader.Extract(entry.data)) << reader.Error();
        entries.push_back(entry);
    }
    // After the loop, the reader must hold no error message. This tells the end of the archive
    // apart from a failure partway through.
    EXPECT_EQ(reader.Error(), "");
    return entries;
}

// Matches an Entry whose name and data both equal the expected strings byte for byte, so embedded
// NULs count.
MATCHER_P2(IsEntry, name, data, "") { return arg.name == name && arg.data == data; }

TEST(Rarpack, PacksAFolderTreeInSortedOrder) {
    TempDir dir;
    ASSERT_TRUE(platform::CreateFolderPath(dir / "tree/a/sub"));
    WriteFileOrDie(dir / "tree/b.txt", "b");
    // The explicit length 2 keeps the leading NUL, which a plain literal would cut off.
    WriteFileOrDie(dir / "tree/a/z.bin", std::string("\0z", 2));
    WriteFileOrDie(dir / "tree/c d.txt", "spaced");
    WriteFileOrDie(dir / "tree/\xC3\xA9t\xC3\xA9.txt", "summer");

    const RunResult run = Rarpack(dir, {"out.rar", "tree/"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string first = ReadFileOrEmpty(dir / "out.rar");
    // Without an option the output starts with the 8-byte RAR 5 signature.
    EXPECT_EQ(first.substr(0, 8), std::string("Rar!\x1A\x07\x01\x00", 8));  // RAR 5 by default
    EXPECT_THAT(ReadArchive(dir / "out.rar"),
                testing::ElementsAre(IsEntry("a\\", ""), IsEntry("a\\sub\\", ""),
                                     IsEntry("a\\z.bin", std::string("\0z", 2)),
                                     IsEntry("b.txt", "b"), IsEntry("c d.txt", "spaced"),
                                     IsEntry("\xC3\xA9t\xC3\xA9.txt", "summer")));

    // The same tree gives the same bytes.
    ASSERT_EQ(Rarpack(dir, {"again.rar", dir / "tree/"}).exitCode, 0);
    // The second run names the tree by an absolute path. Identical bytes show that the output does
    // not depend on how the folder was given.
    EXPECT_TRUE(ReadFileOrEmpty(dir / "again.rar") == first);
}

// Members appear in argument order, not sorted. NAME=PATH stores the file under NAME, a plain path
// keeps only its file name, and skin/ adds what lies below the folder without the folder's own
// name.
TEST(Rarpack, NamedFilesPlainFilesAndFoldersInArgumentOrder) {
    TempDir dir;
    WriteFileOrDie(dir / "config.xml", "<config/>");
    WriteFileOrDie(dir / "plain.txt", "plain");
    ASSERT_TRUE(platform::CreateFolderPath(dir / "skin"));
    WriteFileOrDie(dir / "skin/form.xml", "<form/>");
    WriteFileOrDie(dir / "a=b.txt", "equals");

    // NAME=PATH splits at the first '=', so the path may contain one.
    const RunResult run = Rarpack(dir, {"--rar4", "out.rar", "cfg\\main.xml=config.xml",
                                        dir / "plain.txt", "skin/", "eq.txt=a=b.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    // --rar4 switches to the 7-byte RAR 4 signature instead of RAR 5's 8 bytes.
    EXPECT_EQ(ReadFileOrEmpty(dir / "out.rar").substr(0, 7), std::string("Rar!\x1A\x07\x00", 7));
    EXPECT_THAT(
        ReadArchive(dir / "out.rar"),
        testing::ElementsAre(IsEntry("cfg\\main.xml", "<config/>"), IsEntry("plain.txt", "plain"),
                             IsEntry("form.xml", "<form/>"), IsEntry("eq.txt", "equals")));
}

TEST(Rarpack, FailsClearlyWithExitCodeOne) {
    TempDir dir;
    WriteFileOrDie(dir / "f.txt", "f");
    // This folder serves two cases: "folder/" yields a member f.txt that clashes with the plain
    // f.txt argument, and "name=folder" points at a folder where a file is required.
    ASSERT_TRUE(platform::CreateFolderPath(dir / "folder/f.txt"));  // a folder named f.txt
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "usage: rarpack"},
        {{"out.rar"}, "usage: rarpack"},
        {{"--zip", "out.rar", "f.txt"}, "unknown option --zip"},
        {{"out.rar", "missing.txt"}, "not a file: missing.txt"},
        {{"out.rar", "folder"}, "folder is a folder: write folder/ to pack what is below it"},
        {{"out.rar", "missing/"}, "not a folder: missing/"},
        {{"out.rar", "=f.txt"}, "expected NAME=PATH: =f.txt"},
        {{"out.rar", "name=folder"}, "not a file: folder"},
        {{"out.rar", "f.txt", "folder/"}, "two members named f.txt"},
        {{"out.rar", "dir\\=f.txt"}, "file member name ends in a separator"},
        {{"no-such-dir/out.rar", "f.txt"}, "cannot create no-such-dir/out.rar"},
    };
    // Each case must exit with 1, print "rarpack: " followed by its message, and leave no out.rar
    // behind, including cases that fail after the arguments were parsed.
    for (const auto& c : cases) {
        const RunResult run = Rarpack(dir, c.args);
        EXPECT_EQ(run.exitCode, 1) << c.error;
        EXPECT_THAT(run.stderrText, HasSubstr(std::string("rarpack: ") + c.error));
        EXPECT_FALSE(platform::PathExists(dir / "out.rar")) << c.error;
    }
}

}  // namespace
