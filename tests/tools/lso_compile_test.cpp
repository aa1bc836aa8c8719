/*
 * Tests the lso_compile tool as a separate process and checks both its stderr text and the table
 * it writes. RunTool starts the tool through /bin/sh so that its stderr lands in a file inside the
 * test's temporary folder. It waits for the exit code and then reads that file back. ReadTable
 * loads a written .lso file and decodes it with ParseLso. The tests cover the shipped English
 * table, the source syntax, numbered rejections that must leave no output, and wrong arguments or
 * unreadable and unwritable paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/languages.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

const std::string kTool = std::string(TOOLS_DIR) + "/lso_compile";

// exitCode stays -1 when the process cannot be started, so no real exit code can be mistaken for
// that case.
struct RunResult {
    int exitCode = -1;
    std::string errors;  // what the tool wrote to stderr
};

// Runs the tool with the arguments; stderr goes to a file in dir.
RunResult RunTool(const TempDir& dir, const std::vector<std::string>& args) {
    // In the script, $0 is the tool and "$@" holds the arguments. The stderr path is read from the
    // ERRORS variable, so no path is ever quoted into the script text. exec makes the waited pid
    // the tool itself, so its exit status is reported unchanged.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>\"$ERRORS\"", kTool};
    shell.insert(shell.end(), args.begin(), args.end());
    const std::string errors = dir / "stderr.txt";
    // This must be set before Spawn, because the child shell reads $ERRORS; errorsVar lives until
    // the function returns.
    testing_support::ScopedEnv errorsVar("ERRORS", errors);
    RunResult result;
    const int pid = platform::Spawn("/bin/sh", platform::JoinCommandLine(shell));
    EXPECT_GT(pid, 0);
    // A failed spawn has already been reported by EXPECT_GT; the result comes back with exitCode
    // -1 and empty errors.
    if (pid <= 0) return result;
    EXPECT_TRUE(platform::WaitProcess(pid, 30000, &result.exitCode));
    result.errors = ReadFileOrEmpty(errors);
    return result;
}

// Read and parse failures are non-fatal, so the caller still gets whatever ParseLso left in
// strings and compares it.
std::vector<std::string> ReadTable(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
    std::vector<std::string> strings;
    std::string error;
    EXPECT_TRUE(ParseLso(bytes, strings, error)) << error;
    return strings;
}

TEST(LsoCompile, CompilesTheShippedEnglishTable) {
    // The source tree's own table (a compiler cache may make __FILE__ relative to the build).
    const std::string source = std::string(SOURCE_ROOT) + "/resources/strings/english.txt";
    TempDir dir;
    const RunResult run = RunTool(dir, {source, dir / "english.lso"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");

    const std::vector<std::string> strings = ReadTable(dir / "english.lso");
    // The table has 101 entries, numbered 0 to 100, and the checks sample the first, the last and
    // texts containing newlines, quotes and printf formats.
    ASSERT_EQ(strings.size(), 101u);
    EXPECT_EQ(strings[0], "Game Launcher");
    EXPECT_EQ(strings[3], "%.1f%%");
    EXPECT_EQ(strings[28],
              "Your local version\nof game client is corrupted,\nyou can not launch client\n"
              "without updates.");
    EXPECT_EQ(strings[30], "STEP %d/%d");
    EXPECT_EQ(strings[50], "?");
    EXPECT_EQ(strings[96],
              "Can't start Relaymate.\nPossible reason:\nit ran without root rights (pkexec or "
              "polkit does not grant them on this system).\nPlease ask your system administrator "
              "to check polkit or use option \"Portable Installation\"");
    EXPECT_EQ(strings[97], "Cant't prepare data for install");
    EXPECT_EQ(strings[99], "uninstall.dat");
    EXPECT_EQ(strings[100], "Launcher");
}

TEST(LsoCompile, ReadsEscapesCommentsEmptyTextsAndCrLfLines) {
    TempDir dir;
    // The C++ literal yields source escapes such as \t, \\, \" and \n, and the first string line
    // ends in CR LF with the CR dropped. A '#' line that contains a tab is still a comment.
    // Spaces, '#' and tabs inside a text are kept, and a last line without a newline is read.
    WriteFileOrDie(dir / "in.txt",
                   "# comment\n"
                   "\n"
                   "0\ta\\tb\\\\c\\\"d\\ne\r\n"
                   "1\t\n"
                   "# 2\tnot a string\n"
                   "2\t  keeps # spaces\tand tabs  \n"
                   "3\tÜmlaut, last line without end");
    const RunResult run = RunTool(dir, {dir / "in.txt", dir / "out.lso"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<std::string> expected = {"a\tb\\c\"d\ne", "", "  keeps # spaces\tand tabs  ",
                                               "Ümlaut, last line without end"};
    EXPECT_EQ(ReadTable(dir / "out.lso"), expected);
}

struct BadSource {
    const char* name;
    std::string text;
    // With "" the prefix checked is "lso_compile: PATH" followed by ": ", as in the OnlyComments
    // and EmptyFile cases.
    const char* where;    // ":line:" part of the message, or "" for the whole source
    const char* message;  // part of the message
};

// This lets gtest print a failing case by its name instead of the raw struct bytes.
void PrintTo(const BadSource& c, std::ostream* os) { *os << c.name; }

class LsoCompileRejectTest : public ::testing::TestWithParam<BadSource> {};

TEST_P(LsoCompileRejectTest, NamesTheLineExitsOneAndWritesNothing) {
    const BadSource& c = GetParam();
    TempDir dir;
    const std::string source = dir / "bad.txt";
    WriteFileOrDie(source, c.text);
    const RunResult run = RunTool(dir, {source, dir / "out.lso"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("lso_compile: " + source + c.where), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // A rejected source must not leave a partial output file.
    EXPECT_FALSE(platform::PathExists(dir / "out.lso"));
}

// Both "-0" and eleven zeros have the value zero and are still refused, so the number's text is
// checked and not only its value.
INSTANTIATE_TEST_SUITE_P(
    Sources, LsoCompileRejectTest,
    ::testing::Values(
        BadSource{"StartsAtOne", "# x\n1\ta\n", ":2:", "string 1 where string 0 was expected"},
        BadSource{"Gap", "0\ta\n2\tb\n", ":2:", "string 2 where string 1"},
        BadSource{"Repeated", "0\ta\n1\tb\n1\tc\n", ":3:", "string 1 where string 2"},
        BadSource{"NoTab", "0\ta\n1 b\n", ":2:", "expected NUMBER<TAB>TEXT"},
        BadSource{"NotANumber", "zero\ta\n", ":1:", "\"zero\" is not a string number"},
        BadSource{"Negative", "-0\ta\n", ":1:", "not a string number"},
        BadSource{"EmptyNumber", "\ta\n", ":1:", "not a string number"},
        BadSource{"HugeNumber", "00000000000\ta\n", ":1:", "not a string number"},
        BadSource{"UnknownEscape", "0\tC:\\path\n", ":1:", "unknown escape \\p"},
        BadSource{"TrailingBackslash", "0\tok\n1\tend\\\n", ":2:", "backslash at the end"},
        BadSource{"InvalidUtf8", "0\tok\n1\tbad \xff\n", ":2:", "not valid UTF-8"},
        BadSource{"OnlyComments", "# nothing\n\n", ": ", "no strings"},
        BadSource{"EmptyFile", "", ": ", "no strings"}),
    [](const auto& info) { return std::string(info.param.name); });

// These three calls cover one argument, a source that does not exist, and an output inside a
// folder that does not exist; each must exit 1.
TEST(LsoCompile, RefusesWrongArgumentsAndMissingSource) {
    TempDir dir;
    RunResult run = RunTool(dir, {dir / "in.txt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("usage: lso_compile SOURCE.txt OUTPUT.lso"), std::string::npos);

    run = RunTool(dir, {dir / "missing.txt", dir / "out.lso"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("cannot read " + (dir / "missing.txt")), std::string::npos)
        << run.errors;

    WriteFileOrDie(dir / "in.txt", "0\ta\n");
    run = RunTool(dir, {dir / "in.txt", dir / "no-such-folder/out.lso"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("cannot write"), std::string::npos) << run.errors;
}

}  // namespace
