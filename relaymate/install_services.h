// The machine-wide traces of an installation that the installation services (install/) own:
// uninstall entries and shortcuts. Relaymate.exe calls them through these five functions.
//
// MERGE SEAM: until those services are wired in, these do nothing and report success; each says
// which services it is meant to call.
#pragma once

#include "relaymate/serve_context.h"

// Install, step "uninstall entry": replaces the uninstall entry named after chFullName and the
// slot with every value of a fresh installation. False when the entry cannot be created (the
// command then fails with CntCreateUninstallRegPath).
bool WriteUninstallEntry(const ServeContext& ctx, int slot);
// Install and shortcut update: creates or removes the all-users start-menu and programs-folder
// entries listed in ctx.icons for the registered folder in slot.
void UpdateShortcuts(const ServeContext& ctx, int slot);
// Uninstall: removes the shortcuts of the application list (applist.dat) of the folder, those of
// the launcher itself, and the installing user's desktop entry named in the uninstall entry.
void RemoveInstallationShortcuts(const ServeContext& ctx, int slot);
// Long-name change: removes the shortcuts whose target is oldFolder's launcher, with the old long
// name as the programs submenu.
void RemoveRenamedShortcuts(const std::string& oldFolder, const std::string& oldLongName);
// Uninstall and long-name change: deletes the uninstall entry named "<fullName> <slot>".
void DeleteUninstallEntry(const std::string& fullName, int slot);
