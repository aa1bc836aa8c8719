#include "relaymate/install_services.h"

// MERGE SEAM: wire to the uninstall-entry service of install/ (write every value of the entry).
bool WriteUninstallEntry(const ServeContext&, int) { return true; }

// MERGE SEAM: wire to the shortcut service of install/ (all-users menu entries, the programs
// submenu with its icon and the launcher's "Uninstall" entry).
void UpdateShortcuts(const ServeContext&, int) {}

// MERGE SEAM: wire to the shortcut and application-list services of install/.
void RemoveInstallationShortcuts(const ServeContext&, int) {}

// MERGE SEAM: wire to the shortcut service of install/ (removal by target).
void RemoveRenamedShortcuts(const std::string&, const std::string&) {}

// MERGE SEAM: wire to the uninstall-entry service of install/ (its key name rule).
void DeleteUninstallEntry(const std::string&, int) {}
