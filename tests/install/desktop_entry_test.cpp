#include "install/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

// Texts that each break a naive writer somewhere: blanks, both quotes, the characters the shell
// and the Exec rules treat specially, the string escapes, a field-code look-alike, non-ASCII.
const char* const kTrickyTexts[] = {
    "plain",
    "with blank",
    "double \"quoted\"",
    "single 'quoted'",
    "dollar $HOME and `tick`",
    "back\\slash and \\\\ two",
    "trailing backslash\\",
    "percent %f and %%",
    "Grüße, 世界",
    " leading and trailing ",
    "line\nbreak\ttab",
    "semi;colon & pipe | star * (paren) #hash ~tilde <less >more ?",
    "",
};

TEST(DesktopEntryTextTest, ValuesAndExecArgumentsRoundTrip) {
    for (const char* text : kTrickyTexts) {
        SCOPED_TRACE(text);
        const std::string value = EscapeDesktopValue(text);
        EXPECT_EQ(value.find('\n'), std::string::npos);
        EXPECT_EQ(UnescapeDesktopValue(value), text);
        const std::vector<std::string> argv = {std::string("/opt/My Games/") + text + "/run", text,
                                               "/uninstall"};
        const std::string exec = FormatExec(argv);
        EXPECT_EQ(exec.find('\n'), std::string::npos);
        EXPECT_EQ(SplitExec(exec), argv) << exec;
        EXPECT_EQ(ExecProgramOf("[Desktop Entry]\nName=x\nExec=" + exec + "\n"), argv[0]);
    }
}

TEST(DesktopEntryTextTest, QuotingAndEscapingAsTheFormatWritesThem) {
    struct Case {
        std::vector<std::string> argv;
        const char* exec;
    };
    const Case cases[] = {
        {{"/opt/x/run", "-a"}, "/opt/x/run -a"},
        {{"/opt/my x/run"}, "\"/opt/my x/run\""},
        {{"/x", ""}, "/x \"\""},
        // A backslash is escaped for the quotes, and both then for the string value.
        {{"/x", "a\\b"}, "/x \"a\\\\\\\\b\""},
        {{"/x", "$v`c\""}, "/x \"\\\\$v\\\\`c\\\\\"\""},
        {{"/x", "100%"}, "/x 100%%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatExec(c.argv), c.exec);
        EXPECT_EQ(SplitExec(c.exec), c.argv) << c.exec;
    }
}

TEST(DesktopEntryTextTest, BrokenQuotingHasNoProgram) {
    for (const char* exec : {"\"/opt/x/run", "\"/opt/x\"run", "\"a\\\\qb\""}) {
        EXPECT_FALSE(SplitExec(exec)) << exec;
    }
    EXPECT_FALSE(ExecProgramOf("[Desktop Entry]\nName=x\n"));
    // Only the entry's own group counts, not an action's.
    EXPECT_FALSE(ExecProgramOf("[Desktop Action Uninstall]\nExec=/x\n"));
    EXPECT_EQ(ExecProgramOf("[Desktop Entry]\r\nExec = /a/b c\r\n"), "/a/b");
}

TEST(DesktopEntryTextTest, FileNamesCannotLeaveTheirFolder) {
    EXPECT_EQ(ShortcutFileName("Talvora (2)"), "Talvora (2).desktop");
    EXPECT_EQ(ShortcutFileName("a/../b"), "a_.._b.desktop");
}

}  // namespace
