// Starting a program with administrator rights.
#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"

namespace platform {

// pkexec's own exit codes: the user dismissed the authentication dialog; the user is not
// authorised, no authorisation could be obtained (no authentication agent) or pkexec failed.
inline constexpr int kPkexecDismissed = 126;
inline constexpr int kPkexecNotAuthorized = 127;

// True when this process runs with administrator rights (effective uid 0).
bool IsAdministrator();
// Starts exe with the Windows-style command line: directly when this process is an
// administrator, otherwise through the first pkexec on PATH (/usr/bin:/bin when PATH is unset),
// which asks polkit, and through it the user, for the rights; pkexec then becomes the program,
// so the pid is the program's. Does not wait.
// The pid, or -1 with the reason in *failure (no pkexec, or it cannot be started).
int SpawnElevated(const std::string& exe, std::string_view commandLine,
                  const SpawnOptions& options = {}, std::string* failure = nullptr);
// Whether a program started by SpawnElevated ended with pkexec's refusal rather than its own
// exit status: 126 or 127, which the programs started this way never return themselves.
bool IsRefusedElevation(int exitCode);

}  // namespace platform
