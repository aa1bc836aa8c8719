#include "platform/elevated_spawn.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";

// The elevation command: the first executable "pkexec" in an absolute folder of PATH, else the
// system's own.
std::string FindPkexec() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = std::string(folder) + "/pkexec";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return kPkexec;
}

}  // namespace

bool IsAdministrator() { return ::geteuid() == 0; }

int SpawnElevated(const std::string& exe, std::string_view commandLine,
                  const SpawnOptions& options) {
    if (IsAdministrator()) return Spawn(exe, commandLine, options);
    const std::string pkexec = FindPkexec();
    if (::access(pkexec.c_str(), X_OK) != 0) return -1;
    std::string line = QuoteArgument(exe);
    if (!commandLine.empty()) line += " " + std::string(commandLine);
    return Spawn(pkexec, line, options);
}

}  // namespace platform
