// The walks over an installation folder that Relaymate.exe runs as root: counting, giving every
// entry the installation rights, deleting. Every walk enters folders through open handles and
// never follows a symbolic link (links are removed as links, and otherwise left alone); the
// cancel flag is tested after each entry. Serving thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rights/installation_rights.h"
#include "relaymate/serve_context.h"

// Entries (files, links, folders) below the folder; stops counting when cancelled.
std::int64_t CountEntries(const std::string& folder, const ServeContext& ctx);
// Gives the folder and everything below it the rights, keeping the accounts (and, unless the
// administrator names the players' group, the group) the folder was given before; per-file
// progress when perFile. False
// with the reason when the folder itself cannot be opened or given the rights; entries below that
// fail are skipped.
bool ApplyRightsTree(const std::string& folder, const platform::InstallationRights& rights,
                     ServeContext& ctx, bool perFile, std::string& error);
// Deletes everything below the folder and then the folder, leaving the launcher file directly in
// it for last; stops between entries when cancelled (the rest stays). Files that resist are
// tried 6 times, 100 ms apart, then skipped. True when the folder is gone.
bool DeleteInstallationFolder(const std::string& folder, ServeContext& ctx);
