/*
 * Brands a launcher copy and drives a launcher process to its end. BrandLauncher writes the input
 * image into the folder, builds the brand arguments and passes them to BrandedCopy. RunToEnd polls
 * the process every 50 ms. Whenever the log holds more "Wizard: step 10 page " lines than have
 * been handled, it posts Next to the dialog that LauncherDialogOf finds by owning process and
 * window class.
 */
#include "support/road_fixture.h"

#include "core/dialog_trace.h"
#include "platform/fs.h"
#include "platform/window.h"
#include "skin/control_ids.h"

namespace testing_support {

std::string BrandLauncher(const std::string& serverUrl, const std::string& folder,
                          const BrandOptions& options) {
    std::string image = options.image;
    if (image.empty()) {
        // If reading the built launcher fails, that is a test failure, but branding still goes on
        // with whatever was read.
        EXPECT_TRUE(platform::ReadWholeFile(LAUNCHER_EXE_PATH, image));
    }
    WriteFileOrDie(folder + "/brand-in.exe", image);
    std::vector<std::string> arguments = {"--server-url", serverUrl, "--update-path", "/",
                                          "--language",   "en"};
    // Each key gets its own flag, in the order given.
    for (const std::string& key : options.releaseKeys) {
        arguments.push_back("--release-key");
        arguments.push_back(key);
    }
    if (!options.serverListUrl.empty()) {
        arguments.push_back("--server-list-url");
        arguments.push_back(options.serverListUrl);
    }
    return BrandedCopy(folder + "/brand-in.exe", folder + "/brand-out.exe", arguments);
}

LauncherRun RunToEnd(LauncherProcess& launcher, const std::string& commandLine, int timeoutMs) {
    LauncherRun run;
    // A page count read from the last run's log would click pages this run has not shown.
    platform::DeleteFile(launcher.Path() + ".log");
    if (!launcher.Start(commandLine)) {
        ADD_FAILURE() << "cannot start " << launcher.Path();
        return run;
    }
    std::size_t pagesLeft = 0;
    // At most timeoutMs/50 rounds; for example, 90000 ms gives 1800 waits of 50 ms.
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (launcher.WaitForExit(50, &run.exitCode)) {
            run.ended = true;
            run.log = launcher.Log();
            return run;
        }
        // Counted as left only once Next reached the window: it may not be published yet.
        const std::size_t pages = CountOf(launcher.Log(), "Wizard: step 10 page ");
        // One Next is posted per round. If two new page lines appear between polls, a single Next
        // is posted and both count as left.
        if (pages > pagesLeft && platform::PostMessage(LauncherDialogOf(launcher.Pid()),
                                                       platform::WM_COMMAND, kNextExtapp, 0)) {
            pagesLeft = pages;
        }
    }
    // On time-out the process is not stopped here, and the log is taken as it stands.
    run.log = launcher.Log();
    ADD_FAILURE() << "the launcher did not end within " << timeoutMs << " ms\n" << run.log;
    return run;
}

platform::HWND LauncherDialogOf(int pid) {
    // The first window that matches both owner and class wins.
    for (const platform::HWND window : platform::EnumWindows()) {
        if (platform::GetWindowProcessId(window) == pid &&
            platform::GetClassName(window) == kDialogClassName) {
            return window;
        }
    }
    return 0;
}

}  // namespace testing_support
