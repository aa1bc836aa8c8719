#include "support/launcher_process.h"

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace testing_support {

LauncherProcess::LauncherProcess(const std::string& folder, const std::string& image)
    : folder_(folder), exe_(folder + "/Launcher.exe") {
    platform::CreateFolderPath(folder_);
    WriteFileOrDie(exe_, image);
    platform::SetExecutable(exe_);
}

LauncherProcess::~LauncherProcess() { Kill(); }

bool LauncherProcess::Start(const std::string& commandLine) {
    platform::SpawnOptions options;
    options.workingDirectory = folder_;
    pid_ = platform::Spawn(exe_, commandLine, options);
    return pid_ > 0;
}

bool LauncherProcess::WaitForLog(const std::string& text, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (Log().find(text) != std::string::npos) return true;
        platform::SleepMs(20);
    }
    return Log().find(text) != std::string::npos;
}

bool LauncherProcess::WaitForExit(int timeoutMs, int* exitCode) {
    if (pid_ <= 0) return false;
    if (!platform::WaitProcess(pid_, static_cast<std::uint32_t>(timeoutMs), exitCode)) return false;
    pid_ = -1;
    return true;
}

void LauncherProcess::Kill() {
    if (pid_ <= 0) return;
    platform::TerminateProcess(pid_);
    platform::WaitProcess(pid_, 10000, nullptr);
    pid_ = -1;
}

std::string LauncherProcess::Log() const { return ReadFileOrEmpty(exe_ + ".log"); }

}  // namespace testing_support
