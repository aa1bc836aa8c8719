/*
 * Tests CLog, the base log that CCypherLog extends. Open appends to existing content and creates
 * only the last folder level of the path, taking both '\' and '/' as separators; a UTF-16 path
 * overload opens the same file. Write cuts blocks above the maximum write and marks the cut.
 * EntryHeader frames a title around the time from the virtual Now, and EntryEnd calls the virtual
 * FlushFile only when flushing is on. TestLog overrides both of these to fix the time and count
 * flushes.
 */
#include "common/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;

// Entry headers at a fixed local time; counts the flushes of entry ends.
class TestLog : public CLog {
public:
    std::tm time{};
    int flushes = 0;

    TestLog() {
        time.tm_mday = 14;
        // tm_mon counts from zero, so 11 prints as "Dec".
        time.tm_mon = 11;
        time.tm_year = 124;
        time.tm_hour = 13;
        time.tm_min = 10;
        time.tm_sec = 0;
    }

protected:
    std::tm Now() const override { return time; }
    bool FlushFile() override {
        ++flushes;
        // The override counts the flush and still performs the real one.
        return CLog::FlushFile();
    }
};

class LogTest : public ::testing::Test {
protected:
    TempDir dir_;
    std::string path_ = dir_ / "1234.main.log";
};

TEST_F(LogTest, OpenCreatesTheLastFolderLevelOnly) {
    struct Case {
        std::string relative;
        bool opens;
        std::string folder;  // expected to exist afterwards (relative), or empty
    };
    // "logs\\a.log" creates "logs". "a\\b\\c.log" fails, because "a" would also be needed and only
    // the last level is made.
    const std::vector<Case> cases = {
        {"logs\\a.log", true, "logs"}, {"fwd/b.log", true, "fwd"},
        {"mixed/x\\c.log", false, ""},  // the last '\' names "mixed/x"; "mixed" is missing
        {"a\\b\\c.log", false, ""},    {"plain.log", true, ""},
    };
    for (const Case& c : cases) {
        CLog log;
        EXPECT_EQ(log.Open(dir_.path() + "/" + c.relative), c.opens) << c.relative;
        EXPECT_EQ(log.IsOpen(), c.opens) << c.relative;
        if (!c.folder.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(dir_ / c.folder)) << c.relative;
        }
    }
    // The failed open must leave no partial folder behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "logs/a.log"));

    // An existing folder is no error.
    CLog again;
    // The folder already exists, and the backslash is again taken as a separator.
    EXPECT_TRUE(again.Open(dir_.path() + "/logs\\second.log"));
}

TEST_F(LogTest, OpenAppendsToExistingContent) {
    testing_support::WriteFileOrDie(path_, "earlier run\r\n");
    CLog log;
    ASSERT_TRUE(log.Open(path_));
    EXPECT_FALSE(log.Open(path_));
    EXPECT_TRUE(log.Write("more", 4));
    EXPECT_TRUE(log.Close());
    // Close on a closed log, and a write after it, both report false.
    EXPECT_FALSE(log.Close());
    EXPECT_FALSE(log.Write("x", 1));

    ASSERT_TRUE(log.Open(path_));
    EXPECT_TRUE(log.Write("!", 1));
    log.Close();
    EXPECT_EQ(ReadFileOrEmpty(path_), "earlier run\r\nmore!");
}

TEST_F(LogTest, Utf16PathOpensTheSameFile) {
    CLog log;
    const std::u16string path =
        std::u16string(dir_.path().begin(), dir_.path().end()) + u"/журнал\\файл.log";
    ASSERT_TRUE(log.Open(path));
    log.Write("x", 1);
    log.Close();
    // The UTF-16 path reaches the same UTF-8 names, with its backslash turned into a folder level.
    EXPECT_EQ(ReadFileOrEmpty(dir_ / "журнал/файл.log"), "x");
}

TEST_F(LogTest, MaximumWriteCutsAndMarks) {
    const std::string big(5000, 'b');
    struct Case {
        std::uint32_t maxWrite;
        std::uint32_t count;
        std::string expected;
    };
    // Past the maximum, bytes are dropped and the marker is added. Exactly the maximum adds no
    // marker, and 0 disables the limit.
    const std::vector<Case> cases = {
        {4096, 5000, big.substr(0, 4096) + " ...block is too large..."},
        {4096, 4097, big.substr(0, 4096) + " ...block is too large..."},
        {4096, 4096, big.substr(0, 4096)},
        {0, 5000, big},
    };
    for (const Case& c : cases) {
        TempDir dir;
        CLog log;
        log.SetMaxWrite(c.maxWrite);
        ASSERT_TRUE(log.Open(dir / "l.log"));
        EXPECT_TRUE(log.Write(big.data(), c.count));
        log.Close();
        EXPECT_EQ(ReadFileOrEmpty(dir / "l.log"), c.expected)
            << "max " << c.maxWrite << " count " << c.count;
    }
}

TEST_F(LogTest, WriteLine) {
    struct Case {
        const char* text;
        std::uint32_t length;
        int lineEnds;
        bool result;
        std::string stored;
    };
    // A length of 0 means the text runs to its terminator, and lineEnds counts the CRLFs added.
    // Null text fails and writes nothing.
    const std::vector<Case> cases = {
        {"abc", 0, 0, true, "abc"},         {"abc", 0, 1, true, "abc\r\n"},
        {"abc", 0, 2, true, "abc\r\n\r\n"}, {"abcdef", 3, 1, true, "abc\r\n"},
        {nullptr, 3, 1, false, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        CLog log;
        ASSERT_TRUE(log.Open(dir / "l.log"));
        EXPECT_EQ(log.WriteLine(c.text, c.length, c.lineEnds), c.result);
        log.Close();
        EXPECT_EQ(ReadFileOrEmpty(dir / "l.log"), c.stored);
    }
    CLog closed;
    EXPECT_FALSE(closed.WriteLine("abc", 0, 1));
}

TEST_F(LogTest, EntryHeaderLayout) {
    const std::string time = " Dec 14 2024 - 13:10:00";
    const std::string rule25 = " " + std::string(24, '=');
    const std::string rule33 = std::string(33, '=');
    const std::string longTitle(80, 't');
    struct Case {
        const char* title;
        std::uint32_t length;
        std::string expected;
    };
    // A length of 16 cuts the longer title to "Creating context", giving the same output as the
    // first case. An 80-character title leaves room for only single spaces around the time.
    const std::vector<Case> cases = {
        {"Creating context", 0, "\nCreating context" + rule25 + time + rule25 + "\n\r\n"},
        {"Creating context and more", 16, "\nCreating context" + rule25 + time + rule25 + "\n\r\n"},
        {nullptr, 0, "\n" + rule33 + time + rule33 + "\n\r\n"},
        {longTitle.c_str(), 0, "\n" + longTitle + " " + time + " " + "\n\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TestLog log;
        ASSERT_TRUE(log.Open(dir / "l.log"));
        EXPECT_TRUE(log.EntryHeader(c.title, c.length));
        log.Close();
        EXPECT_EQ(ReadFileOrEmpty(dir / "l.log"), c.expected) << (c.title ? c.title : "(none)");
    }
}

TEST_F(LogTest, EntryHeaderPadsTheDayAndUsesEnglishMonths) {
    TestLog log;
    log.time.tm_mday = 5;
    log.time.tm_mon = 0;
    log.time.tm_hour = 7;
    ASSERT_TRUE(log.Open(path_));
    EXPECT_TRUE(log.EntryHeader(nullptr, 0));
    log.Close();
    const std::string rule = std::string(33, '=');
    // The day is zero-padded to two digits, and months use English abbreviations.
    EXPECT_EQ(ReadFileOrEmpty(path_), "\n" + rule + " Jan 05 2024 - 07:10:00" + rule + "\n\r\n");
}

TEST_F(LogTest, EntryEndWritesBlankLineAndFlushesWhenAsked) {
    for (const bool flush : {true, false}) {
        TempDir dir;
        TestLog log;
        log.SetFlush(flush);
        ASSERT_TRUE(log.Open(dir / "l.log"));
        EXPECT_TRUE(log.EntryEnd());
        // FlushFile runs only when SetFlush(true) was called, yet the blank line is written either
        // way.
        EXPECT_EQ(log.flushes, flush ? 1 : 0);
        log.Close();
        EXPECT_EQ(ReadFileOrEmpty(dir / "l.log"), "\r\n");
    }
    TestLog closed;
    EXPECT_FALSE(closed.EntryEnd());
    EXPECT_FALSE(closed.EntryHeader("t", 0));
    // A closed log refuses both calls and never flushes.
    EXPECT_EQ(closed.flushes, 0);
}

}  // namespace
