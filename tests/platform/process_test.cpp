/*
 * Tests the process layer against Windows command-line rules and real processes. SplitCommandLine
 * and QuoteArgument are checked case by case, and JoinCommandLine by a round trip through
 * SplitCommandLine. The Spawn tests run the print_args helper, which writes the text it got, its
 * working folder and its argv into the file named by PRINT_ARGS_OUT. RunPrintArgs reads that
 * record back. WaitProcess, TerminateProcess and the process-table queries are then checked on a
 * sleeping child, a grandchild, and a copy of sleep that is deleted while it runs.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/types.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using Args = std::vector<std::string>;

// TEST_HELPER_DIR is a macro supplied at build time; the helper is the same one used by the
// descriptor tests.
const std::string kPrintArgs = std::string(TEST_HELPER_DIR) + "/print_args";

TEST(SplitCommandLine, FollowsTheWindowsRules) {
    // Backslashes count only before a quote. Each pair there yields one backslash, and an odd one
    // left over makes the quote literal. So four backslashes and a quote give two backslashes, and
    // the quote opens a part. Blanks and tabs split only outside quotes, and an unterminated quote
    // runs to the end.
    const struct {
        const char* text;
        Args args;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"\ta\t\tb ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"\"\"\"", {"\""}},  // open, close, literal quote, nothing after
        {"x\"y z\"w", {"xy zw"}},
        {"\"a\tb\"", {"a\tb"}},
        {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},  // backslashes not before a quote are literal
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
        {"\\\"", {"\""}},              // 1 backslash + quote: literal quote
        {"\\\\\"a b\"", {"\\a b"}},    // 2: one backslash, quote opens
        {"\\\\\\\"a", {"\\\"a"}},      // 3: one backslash and a literal quote
        {"\\\\\\\\\"x\"", {"\\\\x"}},  // 4: two backslashes, quote opens
        {"\"C:\\dir\\\\\" next", {"C:\\dir\\", "next"}},
        {"\"a\\\"b\" c", {"a\"b", "c"}},
        // A quote right after a closing quote is literal and the part stays closed.
        {"\"a\"\"b c\"", {"a\"b", "c"}},
        {"\"a\"\"\" b", {"a\" b"}},  // the third quote opens a quoted part again
        {"/uninstall \"C:\\Games\\T\\Launcher.exe\" /u",
         {"/uninstall", "C:\\Games\\T\\Launcher.exe", "/u"}},
        {"\"unterminated arg", {"unterminated arg"}},
    };
    for (const auto& c : cases) {
        // The input text is printed on failure because the table has no case names.
        EXPECT_EQ(platform::SplitCommandLine(c.text), c.args) << "text: " << c.text;
    }
}

TEST(QuoteArgument, QuotesOnlyWhenNeeded) {
    // Without the second argument, quoting happens only for an empty argument or one with a blank,
    // tab or quote. Inside quotes, a quote gets a backslash, and backslashes before a quote or the
    // closing quote are doubled. For example, "dir with\" ends in two backslashes and then the
    // quote.
    const struct {
        const char* arg;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"dir with\\", "\"dir with\\\\\""},
        {"q\"", "\"q\\\"\""},
        {"\\\"", "\"\\\\\\\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::QuoteArgument(c.arg), c.quoted) << "arg: " << c.arg;
    }
    // Always quoted: a trailing backslash is doubled so that it cannot escape the closing quote.
    EXPECT_EQ(platform::QuoteArgument("plain", true), "\"plain\"");
    // Forcing quotes turns the one trailing backslash into two. SplitCommandLine then halves them
    // back to one, as the next check shows.
    EXPECT_EQ(platform::QuoteArgument("C:\\dir\\", true), "\"C:\\dir\\\\\"");
    EXPECT_EQ(platform::SplitCommandLine(platform::QuoteArgument("C:\\dir\\", true) + " next"),
              (Args{"C:\\dir\\", "next"}));
}

TEST(JoinCommandLine, SplitsBackToTheSameArguments) {
    // The samples cover an empty list, empty strings, trailing backslashes, runs of quotes,
    // leading and trailing blanks, non-ASCII bytes and a newline. Each one must survive the join
    // and split unchanged.
    const Args samples[] = {
        {},
        {""},
        {"", "", ""},
        {"a", "b c", "\"", "\\", "\\\\\"", "end\\"},
        {"C:\\Program Files\\T\\", "x\"\"y", "\"\"\"", "\t", " lead", "trail "},
        {"a\\\\b\\\"c", "utf-8 \xc3\xa9\xe2\x82\xac", "new\nline"},
    };
    for (const Args& args : samples) {
        const std::string line = platform::JoinCommandLine(args);
        EXPECT_EQ(platform::SplitCommandLine(line), args) << "line: " << line;
    }
}

TEST(CommandLineOf, UsesTheGivenTextOnlyWhenItMatchesArgv) {
    char a0[] = "prog", a1[] = "x y", a2[] = "z";
    char* argv[] = {a0, a1, a2, nullptr};
    {
        // The leading blanks and quoted "z" still split to exactly {"x y", "z"}, so the text is
        // returned as given.
        ScopedEnv env("LAUNCHER_COMMAND_LINE", "  \"x y\"   \"z\"");
        EXPECT_EQ(platform::CommandLineOf(3, argv), "  \"x y\"   \"z\"");
    }
    {
        ScopedEnv env("LAUNCHER_COMMAND_LINE", "something else");
        // The variable splits to other arguments, so argv[1..] is rejoined: "x y" is quoted and z
        // stays plain.
        EXPECT_EQ(platform::CommandLineOf(3, argv), "\"x y\" z");
    }
    // With only argv[0] there are no arguments, so the line is empty.
    EXPECT_EQ(platform::CommandLineOf(1, argv), "");
}

// Runs print_args with the command line and returns its record: text, working folder, argv[1..].
Args RunPrintArgs(const TempDir& dir, const std::string& commandLine,
                  const platform::SpawnOptions& options = {}) {
    const std::string out = dir / "record";
    // The variable is set before the spawn so that the child inherits it. ScopedEnv keeps it only
    // for the rest of this function.
    ScopedEnv env("PRINT_ARGS_OUT", out);
    const int pid = platform::Spawn(kPrintArgs, commandLine, options);
    EXPECT_GT(pid, 0) << "errno " << errno;
    int exitCode = -1;
    EXPECT_TRUE(platform::WaitProcess(pid, 20000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    std::string record;
    EXPECT_TRUE(platform::ReadWholeFile(out, record));
    Args fields;
    std::size_t start = 0;
    // The record's fields are separated by NUL bytes. The text after the last NUL is pushed
    // separately at the end. For example, an empty command line gives the record "\0/w" and so the
    // fields {"", "/w"}.
    for (std::size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1) {
        fields.push_back(record.substr(start, end - start));
    }
    fields.push_back(record.substr(start));
    return fields;
}

TEST(Spawn, ChildSeesTheExactTextAndTheSplitArguments) {
    TempDir dir;
    // Traced: /u; then "C:\Games\My Game\\" where two backslashes before the quote leave one and
    // the quote closes; then say\"hi gives say"hi; then "" gives an empty argument. With the text
    // and the folder, that makes six fields.
    const std::string text = "/u  \"C:\\Games\\My Game\\\\\"  say\\\"hi \"\"";
    const Args record = RunPrintArgs(dir, text);
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ(record[0], text);
    EXPECT_EQ(Args(record.begin() + 2, record.end()),
              (Args{"/u", "C:\\Games\\My Game\\", "say\"hi", ""}));
}

TEST(Spawn, RunsInTheGivenWorkingDirectory) {
    TempDir dir;
    ASSERT_TRUE(platform::CreateFolderPath(dir / "work dir"));
    const Args record = RunPrintArgs(dir, "", {dir / "work dir"});
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0], "");
    // Both sides are made canonical so that differing spellings of the same folder compare equal.
    EXPECT_EQ(std::filesystem::canonical(record[1]), std::filesystem::canonical(dir / "work dir"));
}

TEST(Spawn, FailsWithErrnoForMissingProgramOrFolder) {
    TempDir dir;
    errno = 0;
    EXPECT_EQ(platform::Spawn(dir / "no-such-program", "a"), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(platform::Spawn(kPrintArgs, "", {dir / "no-such-folder"}), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(WaitProcess, ReportsExitCodesAndKills) {
    const struct {
        const char* script;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"kill -TERM $$", 128 + 15}};
    for (const auto& c : cases) {
        const int pid = platform::Spawn("/bin/sh", "-c \"" + std::string(c.script) + "\"");
        ASSERT_GT(pid, 0);
        int exitCode = -1;
        ASSERT_TRUE(platform::WaitProcess(pid, platform::kInfinite, &exitCode)) << c.script;
        EXPECT_EQ(exitCode, c.code) << c.script;
    }
}

TEST(WaitProcess, TimesOutOnARunningProcessAndTerminateEndsIt) {
    const int pid = platform::Spawn("/bin/sleep", "30");
    ASSERT_GT(pid, 0);
    const std::uint32_t start = platform::TickCount();
    int exitCode = 12345;
    EXPECT_FALSE(platform::WaitProcess(pid, 100, &exitCode));
    // The check allows 90 ms rather than 100 to tolerate the granularity of TickCount. A timed-out
    // wait must leave exitCode untouched.
    EXPECT_GE(platform::TickCount() - start, 90u);
    EXPECT_EQ(exitCode, 12345);
    // A zero timeout only polls, and the sleep is still running.
    EXPECT_FALSE(platform::WaitProcess(pid, 0, &exitCode));
    ASSERT_TRUE(platform::TerminateProcess(pid));
    ASSERT_TRUE(platform::WaitProcess(pid, 10000, &exitCode));
    // SIGKILL gives 128 + 9 = 137.
    EXPECT_EQ(exitCode, 128 + 9);
    EXPECT_FALSE(platform::TerminateProcess(pid)) << "reaped: nothing left to kill";
}

TEST(WaitProcess, WaitsForAProcessThatIsNotItsChild) {
    TempDir dir;
    const std::string pidFile = dir / "pid";
    // The shell starts a grandchild, reports its pid and waits for it.
    const int shell =
        platform::Spawn("/bin/sh", "-c \"sleep 0.3 & echo $! > '" + pidFile + "'; wait\"");
    ASSERT_GT(shell, 0);
    std::string text;
    // Polls up to 1000 × 5 ms for the shell to write the pid, since the file may exist before its
    // text does.
    for (int i = 0; i < 1000 && (!platform::ReadWholeFile(pidFile, text) || text.empty()); ++i) {
        platform::SleepMs(5);
    }
    const int grandchild = std::stoi(text);
    int exitCode = 0;
    // A 10 ms wait fails because the grandchild sleeps 0.3 s.
    EXPECT_FALSE(platform::WaitProcess(grandchild, 10, &exitCode));
    EXPECT_TRUE(platform::WaitProcess(grandchild, 10000, &exitCode));
    // The grandchild is not this process's child, so its exit status cannot be collected and -1 is
    // reported.
    EXPECT_EQ(exitCode, -1);
    EXPECT_TRUE(platform::WaitProcess(shell, 10000, &exitCode));
    EXPECT_EQ(exitCode, 0);
}

TEST(ProcessTable, ListsProcessesWithTheirExecutables) {
    TempDir dir;
    // A copy of sleep that is deleted while it runs still reports the path it started from. Its
    // name (the kernel's comm field) holds a blank and a ')' that a reader of /proc/<pid>/stat
    // must not take for the field's end.
    const std::string copy = dir / "my sleep) 1 2";
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile("/bin/sleep", bytes));
    ASSERT_TRUE(platform::WriteWholeFile(copy, bytes));
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    const int pid = platform::Spawn(copy, "30");
    ASSERT_GT(pid, 0);
    // Polls up to 2000 × 5 ms. Until the exec completes, the child's path is still that of this
    // test program.
    for (int i = 0; i < 2000 && platform::ExecutablePathOf(pid) != copy; ++i) {
        platform::SleepMs(5);  // until the child has replaced the forked image
    }
    // The file is deleted only after its path was seen, so the later check shows the path outlives
    // the file.
    ASSERT_TRUE(platform::DeleteFile(copy));

    std::vector<int> ids;
    ASSERT_TRUE(platform::ListProcessIds(ids));
    // ListProcessIds must return sorted ids, because the binary_search calls below depend on it.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), pid));
    EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), platform::CurrentProcessId()));
    EXPECT_EQ(platform::ExecutablePathOf(pid), copy);
    EXPECT_EQ(platform::ExecutablePathOf(platform::CurrentProcessId()),
              platform::OwnExecutablePath());
    EXPECT_EQ(platform::ParentProcessId(pid), platform::CurrentProcessId());

    ASSERT_TRUE(platform::TerminateProcess(pid));
    ASSERT_TRUE(platform::WaitProcess(pid, 10000, nullptr));
    // Once the process is reaped, it has no path and no parent. Pid 0 gets the same answers as a
    // missing process.
    EXPECT_EQ(platform::ExecutablePathOf(pid), "");
    EXPECT_EQ(platform::ExecutablePathOf(0), "");
    EXPECT_EQ(platform::ParentProcessId(pid), -1);
    EXPECT_EQ(platform::ParentProcessId(0), -1);
}

TEST(OwnExecutablePath, NamesThisTestProgram) {
    const std::string path = platform::OwnExecutablePath();
    // The test executable is built under the name platform_tests.
    EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
    EXPECT_TRUE(platform::IsRegularFile(path));
    EXPECT_GT(platform::CurrentProcessId(), 0);
}

}  // namespace
