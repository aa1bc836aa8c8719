#include "platform/elevated_spawn.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

// The folders searched when PATH is not set, as the shell's own default.
constexpr const char* kDefaultPath = "/usr/bin:/bin";

// The elevation command: the first executable "pkexec" in an absolute folder of PATH; empty when
// there is none (a desktop without polkit's pkexec).
std::string FindPkexec() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : kDefaultPath;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = std::string(folder) + "/pkexec";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

bool IsAdministrator() { return ::geteuid() == 0; }

int SpawnElevated(const std::string& exe, std::string_view commandLine,
                  const SpawnOptions& options, std::string* failure) {
    if (IsAdministrator()) {
        const int pid = Spawn(exe, commandLine, options);
        if (pid <= 0 && failure) *failure = "the program cannot be started";
        return pid;
    }
    const std::string pkexec = FindPkexec();
    if (pkexec.empty()) {
        if (failure) *failure = "pkexec is not installed (none on PATH)";
        return -1;
    }
    std::string line = QuoteArgument(exe);
    if (!commandLine.empty()) line += " " + std::string(commandLine);
    const int pid = Spawn(pkexec, line, options);
    if (pid <= 0 && failure) *failure = pkexec + " cannot be started";
    return pid;
}

bool IsRefusedElevation(int exitCode) {
    return exitCode == kPkexecDismissed || exitCode == kPkexecNotAuthorized;
}

}  // namespace platform
