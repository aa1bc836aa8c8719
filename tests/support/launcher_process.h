// Runs a copy of the built launcher in a folder of its own and watches its main log.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "support/account_users.h"
#include "support/temp_dir.h"

namespace testing_support {

class LauncherProcess {
public:
    // Copies `image` (the bytes of a launcher) to folder/Launcher.exe.
    LauncherProcess(const std::string& folder, const std::string& image);
    ~LauncherProcess();  // kills the launcher when it still runs

    // Makes Start run the launcher as the account (SpawnAs: its environment from `who` and
    // extraEnv only) instead of as this process. The launcher file and its folder (not the rest
    // of the folder) are given to the account: the launcher writes its log beside itself.
    void RunAs(const AccountHome& who, const std::vector<std::string>& extraEnv = {});
    bool Start(const std::string& commandLine = "");
    // Waits until the main log holds `text`; false after `timeoutMs`.
    bool WaitForLog(const std::string& text, int timeoutMs = 30000);
    // Waits until a message box is logged whole: its heading, its lines and its closing rule
    // (the lines are written after the heading, so the heading alone is too early to read them).
    bool WaitForMessageBox(int timeoutMs = 30000);
    // Waits for the process to end by itself.
    bool WaitForExit(int timeoutMs, int* exitCode);
    void Kill();

    std::string Log() const;
    const std::string& Path() const { return exe_; }
    int Pid() const { return pid_; }

private:
    std::string folder_;
    std::string exe_;
    int pid_ = -1;
    std::optional<AccountHome> runAs_;
    std::vector<std::string> runAsEnv_;
};

// The launcher file at inputPath branded by the brand tool with these options ("--server-url",
// V, ...) into outputPath; the branded bytes, empty (with a test failure) when branding failed.
// The road tests brand through BrandLauncher (support/road_fixture.h).
std::string BrandedCopy(const std::string& inputPath, const std::string& outputPath,
                        const std::vector<std::string>& options);

// The fake game client's configuration for the launcher's built-in settings: it records what it
// was started with to `record` and stays up one second.
std::string FakeClientConfig(const std::string& record);

// The launcher image with the revision of its version record raised by one: another build (empty
// when the image has no version record).
std::string NextLauncherBuild(std::string image);

// How often `what` occurs in text.
std::size_t CountOf(const std::string& text, const std::string& what);

}  // namespace testing_support
