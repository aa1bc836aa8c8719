// The desktop's menu database: after desktop entries were added to or removed from an
// applications folder, the desktop's cache of that folder is rebuilt so the menu shows the change
// at once. Stateless; any thread.
#pragma once

#include <string>

#include "common/log_sink.h"

// Runs "update-desktop-database <applicationsDir>" (no shell) and waits for it when the program
// is on PATH and the folder exists; otherwise nothing (menus that watch the folder catch up by
// themselves). The outcome is logged: "Menu database refreshed: <dir>", or the reason it was not.
void RefreshMenuDatabase(const std::string& applicationsDir, const LogSink& log = {});
