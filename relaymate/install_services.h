// The machine-wide traces of an installation, made and removed through the installation services
// (install/): the uninstall entry and the all-users shortcuts. The user's own desktop entry is
// the launcher's; the assistant only removes it on uninstall, when it still starts the launcher.
#pragma once

#include "relaymate/serve_context.h"

// Install, step "uninstall entry": replaces the uninstall entry named after chFullName and the
// slot with every value of a fresh installation. False when the entry cannot be created (the
// command then fails with CntCreateUninstallRegPath).
bool WriteUninstallEntry(const ServeContext& ctx, int slot);
// Install and shortcut update: creates or removes the all-users start-menu and programs-submenu
// entries listed in ctx.icons for the registered folder in slot. The launcher's own entry (named
// chIconName) offers an "Uninstall" action and gets an "Uninstall <name>" entry in the submenu.
void UpdateShortcuts(const ServeContext& ctx, int slot);
// Uninstall, before the folder goes: removes the shortcuts of the folder's application list
// (applist.dat) from the all-users menus and from the installing user's desktop named in the
// uninstall entry.
void RemoveInstallationShortcuts(const ServeContext& ctx, int slot);
// Uninstall, once the folder is gone: removes the launcher's own shortcuts, its icons and the
// installing user's desktop entry named in the uninstall entry.
void RemoveLauncherShortcuts(const ServeContext& ctx, int slot);
// Refreshes the all-users menu database when the machine keeps one; a failure goes to stderr.
void RefreshCommonMenuDatabase();
// Long-name change: removes the shortcuts whose target is oldFolder's launcher, with the old long
// name as the programs submenu.
void RemoveRenamedShortcuts(const std::string& oldFolder, const std::string& oldLongName);
// Uninstall and long-name change: deletes the uninstall entry named "<fullName> <slot>".
void DeleteUninstallEntry(const std::string& fullName, int slot);
