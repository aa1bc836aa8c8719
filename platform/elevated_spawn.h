// Starting a program with administrator rights.
#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"

namespace platform {

// True when this process runs with administrator rights (effective uid 0).
bool IsAdministrator();
// Starts exe with the Windows-style command line: directly when this process is an
// administrator, otherwise through pkexec (the first on PATH, else /usr/bin/pkexec),
// which asks the user for the rights. Does not wait.
// The pid, or -1.
int SpawnElevated(const std::string& exe, std::string_view commandLine,
                  const SpawnOptions& options = {});

}  // namespace platform
