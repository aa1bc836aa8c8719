/*
 * Starts a private Xvfb through /bin/sh in a new temporary folder. It then polls every 10 ms until
 * Xvfb writes its display number, exits, or runs out of time. Only on success are display_ and
 * pid_ set, so ok() stays false on every failure path while error_ explains why. The destructor
 * terminates and reaps the server and deletes the folder.
 */
#include "support/xvfb_server.h"

#include <cstdlib>
#include <filesystem>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/types.h"

namespace testing_support {
namespace {

// The limit counts only the 10 ms sleeps, so the real wait can run somewhat longer.
constexpr int kStartWaitMs = 10000;

// Tries xvfb-<pid>-0 up to xvfb-<pid>-999 in the temporary directory. create_directory returns
// false for a name that already exists, so the next n is tried. Returns an empty string when none
// could be made.
std::string MakeFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return {};
    const std::string stem = "xvfb-" + std::to_string(platform::CurrentProcessId()) + "-";
    for (int n = 0; n < 1000; ++n) {
        const std::filesystem::path candidate = base / (stem + std::to_string(n));
        if (std::filesystem::create_directory(candidate, error)) return candidate.string();
    }
    return {};
}

}  // namespace

std::string XvfbServer::Executable() {
    const char* configured = std::getenv("XVFB");
    return configured != nullptr && *configured != '\0' ? configured : "/usr/bin/Xvfb";
}

// Tests only the owner's execute bit.
bool XvfbServer::Installed() {
    std::error_code error;
    const auto status = std::filesystem::status(Executable(), error);
    return !error && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_exec) !=
               std::filesystem::perms::none;
}

XvfbServer::XvfbServer(int width, int height) {
    dir_ = MakeFolder();
    if (dir_.empty()) {
        error_ = "cannot create a folder for Xvfb";
        return;
    }
    // Xvfb writes the display number it took to descriptor 3 once it accepts clients; the shell
    // points that descriptor at a file and then becomes Xvfb (same pid). Its messages (one for
    // each display number in use that it tried) go to a log beside it.
    const std::string numberFile = dir_ + "/display";
    // Every path is quoted for the shell. The 24 in the screen size is the depth in bits.
    const std::string script = "exec " + platform::QuoteArgument(Executable(), true) +
                               " -displayfd 3 -screen 0 " + std::to_string(width) + "x" +
                               std::to_string(height) + "x24 -nolisten tcp -noreset 3>" +
                               platform::QuoteArgument(numberFile, true) + " 2>" +
                               platform::QuoteArgument(dir_ + "/log", true);
    const int pid = platform::Spawn("/bin/sh", platform::JoinCommandLine({"-c", script}));
    if (pid <= 0) {
        error_ = "cannot start /bin/sh for " + Executable();
        return;
    }
    for (int waited = 0; waited < kStartWaitMs; waited += 10) {
        int exitCode = 0;
        // A zero timeout only polls. Exiting before the number appears means Xvfb failed, and its
        // log becomes the error.
        if (platform::WaitProcess(pid, 0, &exitCode)) {
            std::string log;
            platform::ReadWholeFile(dir_ + "/log", log);
            error_ = Executable() + " ended at start with " + std::to_string(exitCode) + ": " + log;
            return;
        }
        std::string number;
        // The trailing newline shows the number is complete, so a half-written file is never
        // taken.
        if (platform::ReadWholeFile(numberFile, number) && !number.empty() &&
            number.back() == '\n') {
            number.pop_back();
            display_ = ":" + number;
            pid_ = pid;
            return;
        }
        platform::SleepMs(10);
    }
    // The timeout leaves pid_ at 0, so ok() is false and the destructor does not terminate again.
    platform::TerminateProcess(pid);
    platform::WaitProcess(pid, platform::kInfinite, nullptr);
    error_ = Executable() + " did not name its display in time";
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        platform::TerminateProcess(pid_);
        platform::WaitProcess(pid_, platform::kInfinite, nullptr);
    }
    // dir_ is empty only when MakeFolder failed, in which case nothing was created.
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

}  // namespace testing_support
