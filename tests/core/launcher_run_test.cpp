// The built launcher as a separate process, in an empty folder of an isolated machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/file_version.h"
#include "platform/registry.h"
#include "support/launcher_process.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using testing_support::LauncherProcess;
using testing_support::ReadFileOrEmpty;

// Runs the built launcher as a separate process in folders under the isolated root and checks its
// log and the registry. Each test gives a LauncherProcess a folder and the built executable's
// bytes, starts it, then waits either for a log line or for the process to end. The first test
// starts a copy in Downloads and waits until its message loop begins. The second starts a copy
// beside an empty guest.dat, and then a copy elsewhere with a download request, which must end on
// its own.
class LauncherRunTest : public testing_support::IsolatedSystemTest {};

TEST_F(LauncherRunTest, FreshCopyLogsItsStartAndWaitsInItsLoop) {
    // The copy goes into root_/Downloads, and the expected run mode below is the one this folder
    // leads to.
    LauncherProcess launcher(root_ / "Downloads", ReadFileOrEmpty(LAUNCHER_EXE_PATH));
    ASSERT_TRUE(launcher.Start());
    // "Msg cycle - start" is logged once the launcher has entered its message loop; on failure the
    // whole log is printed to show how far it got.
    ASSERT_TRUE(launcher.WaitForLog("Msg cycle - start")) << launcher.Log();
    const std::string log = launcher.Log();
    const std::string banner = std::string(31, '=') + " launcher started " + std::string(31, '=');
    // rfind(…, 0) matches only at position 0, so the log must begin with the banner (31 '=' on
    // each side), CRLF, then "v" and the version of the running build.
    EXPECT_EQ(log.rfind(banner + "\r\nv" + FormatFileVersion(OwnFileVersion()) + "\r\n", 0), 0u);
    EXPECT_THAT(log, HasSubstr("g_rc = CLogic::rcNone\r\n--- Default Language is en ------\r\n"));
    EXPECT_THAT(log, HasSubstr("\r\nBaseURL : https://updates.talvora.example\r\n"));
    EXPECT_THAT(log, HasSubstr("\r\nLaunhcer run mode: rmInstall\r\n"));
    EXPECT_THAT(log, HasSubstr("pLogic->init() succeed\r\n"));
    // The language choice is remembered for the next run.
    EXPECT_EQ(platform::registry::GetString(platform::Hive::CurrentUser,
                                            "Software\\Quennet\\Talvora\\Language", "Language"),
              "en");
    // The launcher stays in its loop until killed, so the test ends it here.
    launcher.Kill();
}

TEST_F(LauncherRunTest, PortableFolderUpdatesAndAnUnknownDownloadRequestFails) {
    LauncherProcess launcher(root_ / "Portable", ReadFileOrEmpty(LAUNCHER_EXE_PATH));
    // The empty guest.dat is written before Start; with it in the folder, the launcher logs
    // "Portable, rmUpdate" instead of an install.
    testing_support::WriteFileOrDie(root_ / "Portable/guest.dat", "");
    ASSERT_TRUE(launcher.Start());
    ASSERT_TRUE(launcher.WaitForLog("Msg cycle - start")) << launcher.Log();
    EXPECT_THAT(launcher.Log(), HasSubstr("Launhcer run mode:   Portable, rmUpdate\r\n"));
    launcher.Kill();

    LauncherProcess stray(root_ / "Elsewhere", ReadFileOrEmpty(LAUNCHER_EXE_PATH));
    // A download request started from a folder without that marker is logged as rmUnknown, and
    // init of the system fails.
    ASSERT_TRUE(stray.Start("/download 1234"));
    int exitCode = -1;
    // Waits up to 30000 ms; the expected exit code is 0 even though the log reports an installer
    // error.
    ASSERT_TRUE(stray.WaitForExit(30000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_THAT(stray.Log(), HasSubstr("Launhcer run mode:   rmUnknown\r\n"
                                       "Installer Error: g_pSystem->init\r\n"));
}

}  // namespace
