// Runs a copy of the built launcher in a folder of its own and watches its main log.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace testing_support {

class LauncherProcess {
public:
    // Copies `image` (the bytes of a launcher) to folder/Launcher.exe.
    LauncherProcess(const std::string& folder, const std::string& image);
    ~LauncherProcess();  // kills the launcher when it still runs

    bool Start(const std::string& commandLine = "");
    // Waits until the main log holds `text`; false after `timeoutMs`.
    bool WaitForLog(const std::string& text, int timeoutMs = 30000);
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
};

}  // namespace testing_support
