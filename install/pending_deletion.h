// Files to delete at the next restart of the machine. A process registers a path it cannot delete
// now (a running copy of the launcher, for example); the launcher and the assistant process the
// list when they start, once the machine has restarted since the registration.
//
// The list is the key "System\PendingDeletions" of the machine hive (processes with
// administrator rights) or of the user's hive (everyone else): one value per path, holding the
// boot id of the registration. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/log_sink.h"

inline constexpr const char* kPendingDeletionsKey = "System\\PendingDeletions";

// Registers the path and logs "Register '<path>' for deletion successful." or "... fail.".
void RegisterDeletionAtRestart(const std::string& path, const LogSink& log);

// Deletes every registered path of the process's hive whose registration belongs to another boot
// than bootId (a file or link is removed, a folder only when empty; a path that is gone counts as
// deleted) and drops its registration; registrations of this boot stay. Each deletion is logged
// as "Deleted at restart: '<path>' .. ok" (or ".. fail - <reason>"). Returns how many
// registrations were processed.
int ProcessPendingDeletions(const LogSink& log, std::string_view bootId);
// The same for the current boot; nothing when the boot id cannot be read.
int ProcessPendingDeletions(const LogSink& log);
