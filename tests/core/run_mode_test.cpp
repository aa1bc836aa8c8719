/*
 * Runs the run-mode decision through a table of requests, executable paths, portable markers and
 * registered folders. It checks each case's mode, portable and network flags, size variant and
 * exact log text, with lambdas standing in for the file probe and the log sink. Further tests
 * cover the argument parser, the C-style number parser and the helpers that build paths by
 * appending fixed names.
 */
#include "core/run_mode.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// One table row: the inputs (request, path, marker, registered), then every expected output
// including the exact log text.
struct ModeCase {
    const char* name;
    RequestCode request;
    const char* exe;   // the executable's path
    bool guestMarker;  // "guest.dat" beside the executable
    bool registered;   // the executable's folder is a registered installation
    RunMode mode;
    bool portable;
    bool network;
    int sizeVariant;
    const char* log;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class DecideRunModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DecideRunModeTest, FollowsTheDecisionTable) {
    const ModeCase& c = GetParam();
    RunModeInput in;
    in.request = c.request;
    in.executablePath = c.exe;
    // The registered folder differs in case from the executable paths, e.g. "/GAMES/talvora"
    // against "/games/Talvora/launcher.EXE", so the registered cases pass only if the comparison
    // ignores case.
    in.registeredFolders = {"/opt/Other", c.registered ? "/GAMES/talvora" : "/opt/x"};
    const std::string marker = ExecutableFolder(c.exe) + "/guest.dat";
    // The probe answers true only for guest.dat in the executable's own folder, and only when the
    // row sets the marker; every other path asked about is reported missing.
    in.fileExists = [&](const std::string& p) { return c.guestMarker && p == marker; };
    in.fast = true;
    std::string log;
    // Text is appended piece by piece, with a newline only when the decision marks a line end, so
    // the expected strings show exactly where lines end.
    const RunModeDecision d = DecideRunMode(in, [&](std::string_view t, bool lineEnd) {
        log += t;
        if (lineEnd) log += "\n";
    });
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(d.portable, c.portable);
    EXPECT_EQ(d.needsNetwork, c.network);
    EXPECT_EQ(d.sizeVariant, c.sizeVariant);
    // fast is requested in every row, yet the decision keeps it only in update mode.
    EXPECT_EQ(d.fast, c.mode == rmUpdate);
    EXPECT_EQ(log, c.log);
}

// Together the rows show several rules. A registered folder gives update whatever the executable
// is called, without portable. Elsewhere the marker makes a copy portable only under the names
// Launcher.exe or Launcher.tmp.exe. Uninstall requests need no network. A download request from
// neither a portable nor a registered launcher gives rmUnknown.
INSTANTIATE_TEST_SUITE_P(
    Table, DecideRunModeTest,
    ::testing::Values(
        ModeCase{"FreshCopyInstalls", rcNone, "/home/u/Downloads/Launcher.exe", false, false,
                 rmInstall, false, true, 0, "Launhcer run mode: rmInstall\n"},
        // The registered list compares without regard to case; so does the file name.
        ModeCase{"RegisteredFolderUpdates", rcNone, "/games/Talvora/launcher.EXE", false, true,
                 rmUpdate, false, true, 1, "Launhcer run mode: rmUpdate\n"},
        ModeCase{"OtherNameInRegisteredFolderStillUpdates", rcNone, "/games/Talvora/setup.exe",
                 true, true, rmUpdate, false, true, 1, "Launhcer run mode: rmUpdate\n"},
        ModeCase{"PortableUpdates", rcNone, "/media/usb/T/Launcher.exe", true, false, rmUpdate,
                 true, true, 1, "Launhcer run mode:   Portable, rmUpdate\n"},
        ModeCase{"TempCopyCountsAsPortable", rcNone, "/media/usb/T/Launcher.tmp.exe", true, false,
                 rmUpdate, true, true, 1, "Launhcer run mode:   Portable, rmUpdate\n"},
        ModeCase{"OtherNameNeverPortable", rcNone, "/media/usb/T/Setup.exe", true, false, rmInstall,
                 false, true, 0, "Launhcer run mode: rmInstall\n"},
        ModeCase{"Uninstall", rcUninstall, "/games/Talvora/Launcher.exe", false, true,
                 rmUninstaller, false, false, 2, "Launhcer run mode: rmUninstaller\n"},
        ModeCase{"UninstallFrom", rcUninstallFrom, "/tmp/UNS.exe", false, false, rmUninstaller,
                 false, false, 2, "Launhcer run mode: rmUninstaller\n"},
        // "/ug" forces portable, whatever the copy is called, after the log decision.
        ModeCase{"UninstallGuestForcesPortable", rcUninstallGuest, "/tmp/UNS.exe", false, false,
                 rmUninstaller, true, false, 2, "Launhcer run mode: rmUninstaller\n"},
        ModeCase{"DownloadInPortable", rcDownload, "/media/usb/T/Launcher.exe", true, false,
                 rmDownload, true, true, 0, "Launhcer run mode:   Portable,   rmDownload\n"},
        ModeCase{"DownloadInRegistered", rcDownload, "/games/Talvora/Launcher.exe", false, true,
                 rmDownload, false, true, 0, "Launhcer run mode:   rmDownload\n"},
        ModeCase{"DownloadElsewhereIsUnknown", rcDownload, "/home/u/Launcher.exe", false, false,
                 rmUnknown, false, false, 0, "Launhcer run mode:   rmUnknown\n"},
        ModeCase{"DownloadWithOtherNameIsUnknown", rcDownload, "/games/Talvora/x.exe", false, true,
                 rmUnknown, false, false, 0, "Launhcer run mode:   rmUnknown\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The marker is sought in the install folder taken from the arguments, not beside /tmp/RNM.exe;
// the set of asked paths proves no other location is probed.
TEST(DecideRunModeSetLongName, UsesTheArgumentFolderForThePortableMarker) {
    RunModeInput in;
    in.request = rcSetLongName;
    in.executablePath = "/tmp/RNM.exe";
    in.installFolder = "/games/Old";
    std::set<std::string> asked;
    in.fileExists = [&](const std::string& p) {
        asked.insert(p);
        return p == "/games/Old/guest.dat";
    };
    std::string log;
    // This sink ignores the line-end flag, so the expected log has no trailing newline.
    const RunModeDecision d = DecideRunMode(in, [&](std::string_view t, bool) { log += t; });
    EXPECT_EQ(d.mode, rmSetLongName);
    EXPECT_TRUE(d.portable);
    EXPECT_FALSE(d.needsNetwork);
    EXPECT_EQ(d.sizeVariant, 1);
    EXPECT_EQ(log, "Launhcer run mode: rmSetLongName");
    EXPECT_EQ(asked, std::set<std::string>{"/games/Old/guest.dat"});
}

TEST(InterpretArgumentsTest, SetsFolderWindowAndCommandArgument) {
    ArgumentState s = InterpretArguments(rcUninstallFrom, "/games/T");
    EXPECT_EQ(s.installFolder, "/games/T");
    EXPECT_EQ(s.commandArgument, "/games/T");

    s = InterpretArguments(rcDownload, "4242 rest");
    EXPECT_EQ(s.requesterWindow, 4242);
    EXPECT_EQ(s.installFolder, "");

    // The first quoted token becomes the folder; everything after the space that follows it is
    // kept verbatim as the command argument.
    s = InterpretArguments(rcSetLongName, "\"/g/Old Name\" \"/g/New\" \"x\" 2");
    EXPECT_EQ(s.installFolder, "/g/Old Name");
    EXPECT_EQ(s.commandArgument, "\"/g/New\" \"x\" 2");

    // The folder is read by the command-line rules: a trailing backslash or a quote in it does
    // not move the values after it.
    s = InterpretArguments(rcSetLongName, R"("/g/Old\\" "/g/New" "x" 2)");
    // Two backslashes before the closing quote collapse to one by the command-line rules, and the
    // quote still ends the folder.
    EXPECT_EQ(s.installFolder, "/g/Old\\");
    EXPECT_EQ(s.commandArgument, R"("/g/New" "x" 2)");
    s = InterpretArguments(rcSetLongName, R"(  "/g/say \"hi\"" "v" 3)");
    EXPECT_EQ(s.installFolder, "/g/say \"hi\"");
    EXPECT_EQ(s.commandArgument, R"("v" 3)");

    // Malformed arguments are not errors.
    s = InterpretArguments(rcSetLongName, "no quotes");
    EXPECT_EQ(s.installFolder, "");
    EXPECT_EQ(s.commandArgument, "");
}

// Parsing stops at the first non-digit, so "12ab" gives 12, and an out-of-range number gives 0.
TEST(ParseRequesterWindowTest, ConvertsLikeTheCRuntime) {
    EXPECT_EQ(ParseRequesterWindow("123"), 123);
    EXPECT_EQ(ParseRequesterWindow("-5 x"), -5);
    EXPECT_EQ(ParseRequesterWindow("abc"), 0);
    EXPECT_EQ(ParseRequesterWindow(""), 0);
    EXPECT_EQ(ParseRequesterWindow("12ab"), 12);
    EXPECT_EQ(ParseRequesterWindow("99999999999"), 0);
}

TEST(DerivedFoldersTest, ArePlainConcatenations) {
    EXPECT_EQ(ExecutableFolder("/games/T/Launcher.exe"), "/games/T");
    EXPECT_EQ(ExecutableFolder("/Launcher.exe"), "");
    EXPECT_EQ(ExecutableFolder("Launcher.exe"), "");
    EXPECT_EQ(ExecutableFileName("/games/T/Launcher.exe"), "Launcher.exe");
    EXPECT_EQ(TemporaryFolderOf("/games/T"), "/games/T/tmp");
    EXPECT_EQ(ExternalAppsFolderOf("/games/T"), "/games/T/ext");
    EXPECT_EQ(PortableMarkerOf("/games/T"), "/games/T/guest.dat");
}

}  // namespace
