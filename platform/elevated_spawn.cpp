#include "platform/elevated_spawn.h"

#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";

}  // namespace

bool IsAdministrator() { return ::geteuid() == 0; }

int SpawnElevated(const std::string& exe, std::string_view commandLine,
                  const SpawnOptions& options) {
    if (IsAdministrator()) return Spawn(exe, commandLine, options);
    if (::access(kPkexec, X_OK) != 0) return -1;
    std::string line = QuoteArgument(exe);
    if (!commandLine.empty()) line += " " + std::string(commandLine);
    return Spawn(kPkexec, line, options);
}

}  // namespace platform
