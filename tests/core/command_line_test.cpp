#include "core/command_line.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* line;
    RequestCode request;
    bool fast;
    bool restart;
    const char* first;
    const char* second;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.line; }

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, DecidesRequestFlagsAndArguments) {
    const ParseCase& c = GetParam();
    const ParsedCommandLine p = ParseCommandLine(c.line);
    EXPECT_EQ(p.request, c.request);
    EXPECT_EQ(p.fast, c.fast);
    EXPECT_EQ(p.restart, c.restart);
    EXPECT_EQ(p.firstArgument, c.first);
    EXPECT_EQ(p.secondArgument, c.second);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"", rcNone, false, false, "", ""},
        ParseCase{"/skiptest", rcNone, false, false, "", ""},
        // "/fast" is examined first: a fast run, not an uninstall.
        ParseCase{"/uninstall \"/home/u/Desktop\" /fast", rcNone, true, false, "", ""},
        ParseCase{"/restart /u /games/x", rcNone, false, true, "", ""},
        ParseCase{"/setlongname \"/g/old\" \"a\" \"b\" 3", rcSetLongName, false, false, "",
                  "\"/g/old\" \"a\" \"b\" 3"},
        ParseCase{"/download 12345 extra", rcDownload, false, false, "", "12345 extra"},
        // The argument starts 10 characters after the switch, wherever the switch is.
        ParseCase{"xx /download 77", rcDownload, false, false, "", "77"},
        ParseCase{"/download", rcDownload, false, false, "", ""},
        // "/crc" wins over the uninstall switches, not over "/download".
        ParseCase{"/uninstall \"x\" /crc", rcCrc, false, false, "", ""},
        ParseCase{"/ug /crc", rcCrc, false, false, "", ""},
        ParseCase{"/download 5 /crc", rcDownload, false, false, "", "5 /crc"},
        ParseCase{"/uninstall \"/home/u/Desktop\"", rcUninstall, false, false,
                  "\"/home/u/Desktop\"", ""},
        // Without quotes the whole command line, switch included, is the first argument.
        ParseCase{"/uninstall /home/u/Desktop", rcUninstall, false, false,
                  "/uninstall /home/u/Desktop", ""},
        // A single quote keeps the rest of the text.
        ParseCase{"/uninstall \"/home/u", rcUninstall, false, false, "\"/home/u", ""},
        // "/ug": quoted part, then the folder 5 + its length characters after the switch.
        ParseCase{"/ug \"/home/u/Desktop\" /games/Talvora", rcUninstallGuest, false, false,
                  "\"/home/u/Desktop\"", "/games/Talvora"},
        // Lengths count UTF-16 units, so non-ASCII text does not shift the folder.
        ParseCase{"/ug \"/home/Юля/Рабочий стол\" /игры/Talvora", rcUninstallGuest, false, false,
                  "\"/home/Юля/Рабочий стол\"", "/игры/Talvora"},
        ParseCase{"/u /games/Talvora", rcUninstallFrom, false, false, "", "/games/Talvora"},
        ParseCase{"/u", rcUninstallFrom, false, false, "", ""}));

// Linux paths hold the text of every switch; only an argument of its own is a switch.
INSTANTIATE_TEST_SUITE_P(
    PathsHoldingSwitchNames, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"\"/opt/fast/Launcher.exe\"", rcNone, false, false, "", ""},
        ParseCase{"\"/home/a/fastgames/Launcher.exe\"", rcNone, false, false, "", ""},
        ParseCase{"\"/var/restart/Launcher.exe\"", rcNone, false, false, "", ""},
        ParseCase{"\"/games/setlongname/x\"", rcNone, false, false, "", ""},
        ParseCase{"\"/srv/downloads/x\"", rcNone, false, false, "", ""},
        ParseCase{"\"/srv/crc/\"", rcNone, false, false, "", ""},
        ParseCase{"\"/mnt/uninstaller/\"", rcNone, false, false, "", ""},
        ParseCase{"\"/data/ug/\"", rcNone, false, false, "", ""},
        ParseCase{"\"/home/u/x\"", rcNone, false, false, "", ""},
        // Unquoted paths too, at the start of an argument or not.
        ParseCase{"/usr/games/Launcher.exe", rcNone, false, false, "", ""},
        ParseCase{"/fastgames/x /ugly /crcs /u2", rcNone, false, false, "", ""},
        ParseCase{"-x/fast -y/u", rcNone, false, false, "", ""},
        // The real switches after such paths still decide, with their arguments where they were.
        ParseCase{"\"/opt/fast/Launcher.exe\" /fast", rcNone, true, false, "", ""},
        ParseCase{"\"/var/restart/x\" /restart", rcNone, false, true, "", ""},
        ParseCase{"\"/srv/downloads/x\" /download 77", rcDownload, false, false, "", "77"},
        ParseCase{"\"/srv/crc/x\" /crc", rcCrc, false, false, "", ""},
        ParseCase{"/uninstall \"/mnt/uninstaller/Desktop\"", rcUninstall, false, false,
                  "\"/mnt/uninstaller/Desktop\"", ""},
        ParseCase{"/ug \"/home/u/Desktop\" /data/ug/Talvora", rcUninstallGuest, false, false,
                  "\"/home/u/Desktop\"", "/data/ug/Talvora"},
        ParseCase{"/u /usr/games/Talvora", rcUninstallFrom, false, false, "", "/usr/games/Talvora"},
        ParseCase{"/u /uninstaller/ug/fast", rcUninstallFrom, false, false, "",
                  "/uninstaller/ug/fast"},
        ParseCase{"/download\t5", rcDownload, false, false, "", "5"}));

TEST(QuotedPartTest, FollowsTheQuoteRule) {
    EXPECT_EQ(QuotedPart(""), "");
    EXPECT_EQ(QuotedPart("no quotes"), "no quotes");
    EXPECT_EQ(QuotedPart("a \"b c\" d"), "\"b c\"");
    EXPECT_EQ(QuotedPart("a \""), "\"");
    EXPECT_EQ(QuotedPart("a \"\" b"), "\"\"");
}

TEST(RequestCodeLogNameTest, NamesOnlyTheTwoUninstallCodes) {
    EXPECT_STREQ(RequestCodeLogName(rcUninstall), "CLogic::rcUninstall");
    EXPECT_STREQ(RequestCodeLogName(rcUninstallFrom), "CLogic::rcUninstallFrom");
    EXPECT_STREQ(RequestCodeLogName(rcUninstallGuest), "CLogic::rcNone");
    EXPECT_STREQ(RequestCodeLogName(rcDownload), "CLogic::rcNone");
}

}  // namespace
