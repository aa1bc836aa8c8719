/*
 * Tests CLogImplW, the launcher's text log. Open truncates the file and shares it for reading
 * only. Lines end in CRLF and come out as UTF-16LE unless narrow output switches them to UTF-8.
 * Banners are centred in 80 columns counted in UTF-16 code units, and time lines put the day
 * first. Now is virtual, so FixedClockLog supplies a fixed time. A closed log fails every write, a
 * muted one succeeds without writing, and writes are unbuffered, so they survive a killed process.
 */
#include "common/log_impl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;

std::string Equals(std::size_t n) { return std::string(n, '='); }

// 14 August 2024, 09:05:03 local time.
class FixedClockLog : public CLogImplW {
protected:
    // Only the fields the time lines print are set.
    std::tm Now() const override {
        std::tm t{};
        t.tm_mday = 14;
        // tm_mon counts from zero, so 7 prints as 8; tm_year counts from 1900.
        t.tm_mon = 7;
        t.tm_year = 124;
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_sec = 3;
        return t;
    }
};

class LogImplTest : public ::testing::Test {
protected:
    // Opened the way the launcher uses it: UTF-8 output, no flush per write.
    void OpenNarrow(CLogImplW& log) {
        ASSERT_TRUE(log.Open(path_));
        // The flush and narrow settings are applied after Open and affect the writes that follow.
        log.SetFlush(false);
        log.SetNarrow(true);
    }
    std::string Content() const { return ReadFileOrEmpty(path_); }

    TempDir dir_;
    std::string path_ = dir_ / "Launcher.exe.log";
};

TEST(LogImplBannerTest, CentresTextOrFramesLongText) {
    const std::string fits75(75, 'x');
    const std::string long76(76, 'x');
    std::string cyrillic75;
    for (int i = 0; i < 75; ++i) cyrillic75 += "ж";  // 150 bytes, 75 UTF-16 units
    const std::string cyrillic76 = cyrillic75 + "ж";
    struct Case {
        std::string text;
        std::string expected;
    };
    // Each banner totals 80 columns. "launcher started" is 31 + 1 + 16 + 1 + 31. For "abc", the
    // odd '=' goes to the right: 37 + 5 + 38. Text of 76 units or more no longer fits and is
    // framed with "===" on each side.
    const std::vector<Case> cases = {
        {"launcher started", Equals(31) + " launcher started " + Equals(31)},
        {"", Equals(39) + "  " + Equals(39)},
        {"abc", Equals(37) + " abc " + Equals(38)},
        {fits75, "= " + fits75 + " " + Equals(2)},
        {long76, "=== " + long76 + " ==="},
        // Widths count UTF-16 code units, not bytes.
        {"Привет", Equals(36) + " Привет " + Equals(36)},
        {"😀", Equals(38) + " 😀 " + Equals(38)},
        {cyrillic75, "= " + cyrillic75 + " " + Equals(2)},
        {cyrillic76, "=== " + cyrillic76 + " ==="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CLogImplW::BannerLine(c.text), c.expected) << c.text;
    }
}

TEST_F(LogImplTest, WritesLinesBannersAndSeparators) {
    CLogImplW log;
    OpenNarrow(log);
    // false omits the line end, so "OK" continues the same line.
    EXPECT_TRUE(log.Write("Downloader uninit .. ", false));
    EXPECT_TRUE(log.Write("OK"));
    EXPECT_TRUE(log.WriteBanner("launcher started"));
    // Without its line end, the banner runs straight into the 80-'=' separator.
    EXPECT_TRUE(log.WriteBanner("x", false));
    EXPECT_TRUE(log.WriteSeparator());
    EXPECT_TRUE(log.Write("Путь: /opt/Игра"));
    EXPECT_EQ(Content(), "Downloader uninit .. OK\r\n" + CLogImplW::BannerLine("launcher started") +
                             "\r\n" + CLogImplW::BannerLine("x") + Equals(80) +
                             "\r\nПуть: /opt/Игра\r\n");
}

TEST_F(LogImplTest, TimeLinesPutTheDayFirst) {
    FixedClockLog log;
    OpenNarrow(log);
    EXPECT_TRUE(log.WriteTimePrefix());
    EXPECT_TRUE(log.Write("x"));
    EXPECT_TRUE(log.WriteTimeBanner());
    // Day and month have no leading zeros, the time fields are zero-padded, and "  :" ends the
    // prefix with no line end.
    EXPECT_EQ(Content(), "14/8/2024 -- 09:05:03  :x\r\n" +
                             CLogImplW::BannerLine("14/8/2024 -- 09:05:03") + "\r\n");
}

TEST_F(LogImplTest, TimePrefixFromTheRealClockHasTheForm) {
    CLogImplW log;
    OpenNarrow(log);
    ASSERT_TRUE(log.WriteTimePrefix());
    // The day and month may have one or two digits, never a leading zero.
    const std::regex form(R"(([1-9]|[12][0-9]|3[01])/([1-9]|1[0-2])/\d{4} -- \d\d:\d\d:\d\d  :)");
    EXPECT_TRUE(std::regex_match(Content(), form)) << Content();
}

TEST_F(LogImplTest, OpenTruncatesThePreviousRun) {
    testing_support::WriteFileOrDie(path_, "a long line from the previous run\r\n");
    CLogImplW log;
    OpenNarrow(log);
    // Open truncates any earlier content.
    EXPECT_EQ(Content(), "");
    log.Write("second run");
    log.Close();
    EXPECT_FALSE(log.IsOpen());

    CLogImplW again;
    // A fresh open after Close truncates again, so only "third" remains.
    OpenNarrow(again);
    again.Write("third");
    EXPECT_EQ(Content(), "third\r\n");
}

TEST_F(LogImplTest, OpenRefusesEmptyPathSecondOpenAndSecondWriter) {
    CLogImplW log;
    EXPECT_FALSE(log.Open(""));
    EXPECT_FALSE(log.IsOpen());
    // Unlike CLog, no folder is created for the path.
    EXPECT_FALSE(log.Open(dir_ / "missing-folder/x.log"));
    ASSERT_TRUE(log.Open(path_));
    // A second open while open is refused.
    EXPECT_FALSE(log.Open(dir_ / "other.log"));
    log.SetNarrow(true);
    log.Write("kept");

    // The file is shared for reading only: another writer is refused and truncates nothing.
    CLogImplW second;
    // The refused writer must not truncate the file it failed to open.
    EXPECT_FALSE(second.Open(path_));
    EXPECT_EQ(Content(), "kept\r\n");
}

TEST_F(LogImplTest, TruncateStartsTheFileOver) {
    CLogImplW log;
    OpenNarrow(log);
    log.Write("before");
    EXPECT_TRUE(log.Truncate());
    log.Write("after");
    EXPECT_EQ(Content(), "after\r\n");
}

TEST_F(LogImplTest, NewLinesAcceptOneToTen) {
    CLogImplW log;
    OpenNarrow(log);
    // A count outside 1 to 10 is refused and writes nothing.
    EXPECT_FALSE(log.WriteNewLines(0));
    EXPECT_FALSE(log.WriteNewLines(11));
    EXPECT_FALSE(log.WriteNewLines(-1));
    EXPECT_EQ(Content(), "");
    EXPECT_TRUE(log.WriteNewLines());
    EXPECT_TRUE(log.WriteNewLines(10));
    std::string expected;
    for (int i = 0; i < 11; ++i) expected += "\r\n";
    // The default writes one line end and the next call writes ten, giving 11.
    EXPECT_EQ(Content(), expected);
}

TEST_F(LogImplTest, ClosedFailsAndMutedSucceedsWithoutWriting) {
    const std::vector<std::pair<const char*, std::function<bool(CLogImplW&)>>> writes = {
        {"WriteBanner", [](CLogImplW& l) { return l.WriteBanner("b"); }},
        {"WriteSeparator", [](CLogImplW& l) { return l.WriteSeparator(); }},
        {"Write", [](CLogImplW& l) { return l.Write("t"); }},
        {"WriteTimePrefix", [](CLogImplW& l) { return l.WriteTimePrefix(); }},
        {"WriteTimeBanner", [](CLogImplW& l) { return l.WriteTimeBanner(); }},
        {"WriteNewLines", [](CLogImplW& l) { return l.WriteNewLines(2); }},
        {"WriteRaw", [](CLogImplW& l) { return l.WriteRaw("r"); }},
    };
    CLogImplW closed;
    CLogImplW muted;
    OpenNarrow(muted);
    EXPECT_FALSE(muted.IsMuted());
    EXPECT_TRUE(muted.SetMuted(true));
    // SetMuted reports true only when the state changes.
    EXPECT_FALSE(muted.SetMuted(true));
    EXPECT_TRUE(muted.IsMuted());
    for (const auto& [name, write] : writes) {
        EXPECT_FALSE(write(closed)) << name;
        EXPECT_TRUE(write(muted)) << name;
    }
    EXPECT_FALSE(closed.Truncate());
    EXPECT_EQ(Content(), "");

    EXPECT_TRUE(muted.SetMuted(false));
    EXPECT_TRUE(muted.Write("audible"));
    EXPECT_EQ(Content(), "audible\r\n");
}

TEST_F(LogImplTest, WritesUtf16WhenNarrowOutputIsOff) {
    CLogImplW log;  // a new log writes UTF-16
    ASSERT_TRUE(log.Open(path_));
    EXPECT_TRUE(log.Write("Aж😀"));
    // Each code unit is stored low byte first, and the CRLF is UTF-16 too.
    const std::string expected("A\0\x36\x04\x3D\xD8\x00\xDE\r\0\n\0", 12);
    EXPECT_EQ(Content(), expected);
}

// Writes go straight to the OS: a process killed without closing leaves every line it wrote.
TEST_F(LogImplTest, KilledWriterLeavesEveryLine) {
    constexpr int kLines = 200;
    int ready[2];
    // The pipe tells the parent when every Write has returned.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        CLogImplW log;
        if (!log.Open(path_)) _exit(1);
        log.SetFlush(false);
        log.SetNarrow(true);
        for (int i = 0; i < kLines; ++i) log.Write("line " + std::to_string(i));
        const char done = 'x';
        if (write(ready[1], &done, 1) != 1) _exit(1);
        // The child never closes the log; it waits to be killed.
        for (;;) pause();
    }
    close(ready[1]);
    char done = 0;
    const ssize_t got = read(ready[0], &done, 1);
    close(ready[0]);
    // SIGKILL runs no destructors or flushes, so the lines must already be in the file.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Checked after waitpid, so the child is reaped even when this fails.
    ASSERT_EQ(got, 1) << "the child did not get to write its lines";
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string expected;
    for (int i = 0; i < kLines; ++i) expected += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(Content(), expected);
}

}  // namespace
