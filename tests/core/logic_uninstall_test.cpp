// The uninstalling copy's controller with a recording dialog: what the assistant's result of the
// uninstall command and the uninstaller thread's reports lead to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "assistant/protocol.h"
#include "common/log_impl.h"
#include "common/messages.h"
#include "core/logic.h"
#include "recording_dialog.h"
#include "support/temp_dir.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ReadFileOrEmpty;

// One report the controller gets after the uninstall command has started, with what the wizard and
// the log must show for it. The suite below runs each case as its own test.
struct ReportCase {
    const char* what;
    platform::UINT message;
    // The message number and both parameters go to OnUserMessage unchanged, so a case states
    // exactly what the controller receives.
    platform::WPARAM w;
    platform::LPARAM l;
    const char* resultLine;  // added to the result list of step 7; empty: no result page
    const char* box;         // the first line of a message box; empty: none
};

// The case's name stands for it in test lists.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.what; }

class LogicUninstallTest : public testing_support::IsolatedSystemTest,
                           public ::testing::WithParamInterface<ReportCase> {};
class LogicUninstallCopyTest : public testing_support::IsolatedSystemTest {};

// Each case starts the uninstall command, delivers one report and quits. It then checks the
// dialog's calls for the result page and the log for a message box.
TEST_P(LogicUninstallTest, ReportLeadsToTheResultPageOrTheMessage) {
    const ReportCase& c = GetParam();
    RecordingDialog::Shared dialog;
    LogicEnvironment env;
    // The executable lies in tmp under a name that starts with UNS, the prefix the copy test below
    // looks for.
    env.executablePath = root_ / "tmp/UNSabcdef.exe";
    env.makeDialog = [&dialog] { return std::make_unique<RecordingDialog>(dialog); };
    // No file the controller asks about exists.
    env.fileExists = [](const std::string&) { return false; };
    // Launching the assistant starts nothing and returns this test's own process id, so the launch
    // looks successful.
    env.spawnAssistant = [](const std::string&, const std::string&, const std::string&,
                             std::string&) {
        return getpid();
    };
    CLogic logic(env);
    ASSERT_TRUE(logic.preinit());
    CLogImplW log;
    log.Open(root_ / "main.log");
    log.SetNarrow(true);
    logic.SetLog(&log);
    // The request and the folder given to init make the controller uninstall the game in that
    // folder.
    logic.SetRequest(rcUninstallFrom);
    ASSERT_TRUE(logic.init("/games/Talvora"));

    // A message box shows the dialog again, so the guard lets the body run only on the first Show.
    bool ran = false;
    dialog.onShow = [&] {
        if (ran) return;
        ran = true;
        // The command must be started before the report arrives. The calls are cleared so that
        // only what the report causes is checked.
        ASSERT_TRUE(logic.StartAssistantCommand(assistant::eLauncherCmd_Uninstall));
        dialog.calls.clear();
        logic.OnUserMessage(c.message, c.w, c.l);
        // If the report did not already end the run, quitting here lets run() return.
        if (!logic.Quitting()) logic.Quit();
    };
    ASSERT_TRUE(logic.run());
    dialog.onShow = nullptr;
    // The log is closed before it is read back.
    log.Close();

    const std::string trace = ReadFileOrEmpty(root_ / "main.log");
    // An empty string in the case means no result page is expected, so only its first character is
    // tested.
    if (*c.resultLine) {
        // RecordingDialog writes ShowStep(7, 2) as this line.
        EXPECT_THAT(dialog.calls, Contains("ShowStep 7 2")) << c.what;
        EXPECT_THAT(dialog.calls, Contains(std::string("ListAdd errors ") + c.resultLine))
            << c.what;
    } else {
        EXPECT_THAT(dialog.calls, Not(Contains("ShowStep 7 2"))) << c.what;
    }
    if (*c.box) {
        // The log writes a message box as a dashed rule followed by its first line.
        EXPECT_THAT(trace,
                    HasSubstr("|--------------------------------------|\r\n" + std::string(c.box)))
            << c.what;
    } else {
        // With no box expected, the log must not name a MessageBox at all.
        EXPECT_THAT(trace, Not(HasSubstr("MessageBox"))) << c.what;
    }
}

// The name generator turns spaces into underscores, so "thread failed" becomes thread_failed,
// which is a valid test name.
INSTANTIATE_TEST_SUITE_P(
    Reports, LogicUninstallTest,
    ::testing::Values(
        ReportCase{"assistant done", msg::kAssistantResult, 3, 0, "Uninstall completed.", ""},
        ReportCase{"assistant failed", msg::kAssistantResult, 3, assistant::kCntDelInstDirFromReg,
                   "Uninstall completed with errors.", ""},
        // The client could not be stopped: nothing was removed, so there is no result page.
        ReportCase{"client not stopped", msg::kAssistantResult, 3, 14, "",
                   "Cant't prepare destination directory"},
        ReportCase{"thread done", msg::kUninstallResult, 0, 0, "Uninstall completed.", ""},
        ReportCase{"thread failed", msg::kUninstallResult, 0, 1, "Uninstall completed with errors.",
                   ""}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// The launcher file cannot be read, so no temporary copy can be made. The controller must show its
// message and leave no file starting with UNS in tmp.
TEST_F(LogicUninstallCopyTest, UnreadableLauncherShowsTheCopyMessageAndLeavesNothingBehind) {
    RecordingDialog::Shared dialog;
    LogicEnvironment env;
    env.executablePath = root_ / "games/Talvora/Launcher.exe";  // not there to be copied
    env.makeDialog = [&dialog] { return std::make_unique<RecordingDialog>(dialog); };
    env.fileExists = [](const std::string&) { return false; };
    CLogic logic(env);
    ASSERT_TRUE(logic.preinit());
    CLogImplW log;
    log.Open(root_ / "main.log");
    log.SetNarrow(true);
    logic.SetLog(&log);
    // The plain uninstall request with no folder, unlike the request the suite above uses.
    logic.SetRequest(rcUninstall);
    ASSERT_TRUE(logic.init(""));
    // The dialog is shown once when it is made and again for the message box.
    int shown = 0;
    dialog.onShow = [&] {
        // Quitting on the second Show ends the run as soon as the message box is up.
        if (++shown == 2) logic.Quit();
    };
    ASSERT_TRUE(logic.run());
    dialog.onShow = nullptr;
    log.Close();

    const std::string trace = ReadFileOrEmpty(root_ / "main.log");
    // The log names the path that could not be read.
    EXPECT_THAT(trace,
                HasSubstr("Temporary uninstaller not written: cannot read " + env.executablePath));
    EXPECT_THAT(trace, HasSubstr("|--------------------------------------|\r\n"
                                 "Can't create temporary installer copy."));
    // No command line was logged, so no uninstaller was started.
    EXPECT_THAT(trace, Not(HasSubstr("Command line to run temporary uninstaller")));
    // rfind with position 0 returns 0 only for names that start with UNS. For example,
    // UNSabcdef.exe gives 0 and fails the check.
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "tmp")) {
        EXPECT_NE(entry.path().filename().string().rfind("UNS", 0), 0u) << entry.path();
    }
}

}  // namespace
