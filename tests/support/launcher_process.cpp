/*
 * Manages one copy of a launcher binary written into a test folder. The usual order is: construct,
 * optionally RunAs, Start, poll the log file that sits beside the executable, then WaitForExit or
 * Kill. pid_ is -1 whenever no started process is tracked, so Kill and the destructor do nothing
 * after a clean exit. Free helpers brand a launcher with the external tool, write a fake client
 * configuration, raise a build's revision and count substrings.
 */
#include "support/launcher_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

void LauncherProcess::RunAs(const AccountHome& who, const std::vector<std::string>& extraEnv) {
    runAs_ = who;
    runAsEnv_ = extraEnv;
    GiveToAccount(folder_, who.account);
    GiveToAccount(exe_, who.account);
}

bool LauncherProcess::Start(const std::string& commandLine) {
    // RunAs only takes effect if it is called before Start. Without it, the launcher runs as this
    // process, with its own folder as the working directory.
    if (runAs_) {
        pid_ = SpawnAs(*runAs_, exe_, commandLine, folder_, runAsEnv_);
        return pid_ > 0;
    }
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
    // One last look after the deadline, so that text written during the final 20 ms sleep still
    // counts.
    return Log().find(text) != std::string::npos;
}

bool LauncherProcess::WaitForMessageBox(int timeoutMs) {
    const auto whole = [this] {
        const std::string log = Log();
        const std::size_t heading = log.find("|              MessageBox              |");
        return heading != std::string::npos &&
               log.find("\r\n --------------------------------------\r\n", heading) !=
                   std::string::npos;
    };
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (whole()) return true;
        platform::SleepMs(20);
    }
    return whole();
}

bool LauncherProcess::WaitForExit(int timeoutMs, int* exitCode) {
    if (pid_ <= 0) return false;
    if (!platform::WaitProcess(pid_, static_cast<std::uint32_t>(timeoutMs), exitCode)) return false;
    // pid_ is cleared only when the process really ended, so after a timed-out wait the destructor
    // still kills it.
    pid_ = -1;
    return true;
}

void LauncherProcess::Kill() {
    if (pid_ <= 0) return;
    platform::TerminateProcess(pid_);
    // pid_ is reset even if this wait gives up after 10 s, so later Kill calls do nothing.
    platform::WaitProcess(pid_, 10000, nullptr);
    pid_ = -1;
}

std::string LauncherProcess::Log() const { return ReadFileOrEmpty(exe_ + ".log"); }

std::string BrandedCopy(const std::string& inputPath, const std::string& outputPath,
                        const std::vector<std::string>& options) {
    // Deleting the output first means a failed branding run yields empty bytes rather than an
    // older output file.
    platform::DeleteFile(outputPath);
    std::vector<std::string> args = {inputPath, outputPath};
    args.insert(args.end(), options.begin(), options.end());
    const int pid =
        platform::Spawn(std::string(TOOLS_DIR) + "/brand", platform::JoinCommandLine(args));
    int exitCode = -1;
    EXPECT_TRUE(pid > 0 && platform::WaitProcess(pid, 30000, &exitCode) && exitCode == 0);
    return ReadFileOrEmpty(outputPath);
}

std::string FakeClientConfig(const std::string& record) {
    return "record = " + record +
           "\nshort_name = Talvora\n"
           "window_class = Mirevo Game Client Window Class\n"
           "stay_ms = 1000\n";
}

std::string NextLauncherBuild(std::string image) {
    const std::size_t at = image.rfind("LNCH_FILEVERSION");
    // The 32-bit value sits 20 to 23 bytes after the start of the last "LNCH_FILEVERSION". At
    // least 24 bytes must remain from the marker's start, else the result is empty. The value is
    // raised in host byte order, for example from 7 to 8.
    if (at == std::string::npos || at + 24 > image.size()) return {};
    std::uint32_t least = 0;
    std::memcpy(&least, image.data() + at + 20, 4);
    ++least;
    std::memcpy(image.data() + at + 20, &least, 4);
    return image;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // Each search restarts one byte past the previous match, so overlapping matches count: "aa"
    // occurs 3 times in "aaaa". An empty `what` matches at every position, giving text.size() + 1.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace testing_support
