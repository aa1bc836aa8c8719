// Shortcuts as desktop entry files: on the user's desktop, in the user's or all users' application
// menu, and in a programs submenu (a folder of entries plus a menu-folder file and a merge file
// that make it a real submenu), with icons taken from the hicolor icon theme. The launcher works
// on the user's folders in the user's rights; the assistant on the all-users ones as root.
//
// Every file is replaced whole (a temporary file renamed over it), never written through a link
// planted at its path or at the folder it goes to. Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The system's special folders, by their numbers.
enum class SpecialFolder {
    Desktop = 0x00,
    Programs = 0x02,
    StartMenu = 0x0B,
    DesktopDirectory = 0x10,
    CommonStartMenu = 0x16,
    CommonPrograms = 0x17,
    CommonDesktopDirectory = 0x19,
};

// Desktop and DesktopDirectory: the user's desktop folder; StartMenu and Programs: the user's
// application menu ($XDG_DATA_HOME/applications); the common ones: <sysroot>/usr/local/share/
// applications. There is no all-users desktop: CommonDesktopDirectory has no path.
std::optional<std::string> SpecialFolderPath(SpecialFolder folder);

struct ShortcutRequest {
    std::string subfolder;  // the programs submenu the shortcut goes into; empty: none
    std::string target;     // the program, an absolute path
    std::string arguments;  // a command line's argument text (split by the Windows rules)
    std::string name;       // shown name, and the file's name
    SpecialFolder folder = SpecialFolder::Desktop;
    int iconIndex = 0;
    // The submenu shows the target's icon (index iconIndex) instead of the plain folder icon.
    bool folderIcon = false;
    // When not empty: the entry offers an "Uninstall" action that starts the target with these
    // arguments (the launcher's own entry).
    std::string uninstallArguments;
};

// Writes <base>[/<subfolder>]/<name>.desktop: Exec = target and arguments, Path = the target's
// folder, Icon = the target's icon of that index when it is installed (InstallShortcutIcon),
// otherwise the theme's icon for programs. A shortcut in a subfolder also gets the submenu's
// files. False when target or name is empty, the base folder has no path, or a write fails.
bool CreateShortcut(const ShortcutRequest& request);
// The file CreateShortcut would write; empty when target or name is empty or the base folder has
// no path. Nothing is written.
std::string ShortcutPath(std::string_view subfolder, std::string_view target, std::string_view name,
                         SpecialFolder folder);
// Deletes <base>[/<subfolder>]/<name>.desktop; a subfolder left without entries is removed with
// its submenu files. False when target or name is empty or the base folder has no path.
bool DeleteShortcut(std::string_view target, std::string_view name, SpecialFolder folder,
                    std::string_view subfolder);
// The submenu's "Uninstall <name>" shortcut.
bool DeleteUninstallShortcut(std::string_view target, std::string_view name,
                             std::string_view subfolder, SpecialFolder programsFolder);
// Deletes every shortcut whose program is target (compared without regard to case) on the desktop,
// in both start menus and in both programs submenus named subfolder; emptied submenus go with
// their files. False when target is empty or the desktop folder has no path.
bool RemoveShortcutsOfTarget(std::string_view target, std::string_view subfolder);

// The number a portable installation's shortcuts take: the first n of 0..99 for which no
// shortcut named NumberedName(base, n, portable) exists on the user's desktop, in the user's
// start menu or in the user's programs submenu; -1 when all hundred are taken.
int FreeShortcutNumber(std::string_view base, bool portable, std::string_view subfolder);

// The icon-theme name of the target's icon of that index.
std::string ShortcutIconName(std::string_view target, int iconIndex);
// Installs a PNG image as that icon into the hicolor theme of the user (common = false) or of all
// users, in the folder of its size. False for data that is not a PNG image or a failed write.
bool InstallShortcutIcon(std::string_view target, int iconIndex, std::string_view png, bool common);
// Removes the target's installed icons (every index and size) from that theme.
void RemoveShortcutIcons(std::string_view target, bool common);

// How bringing a menu database up to date went.
enum class MenuRefresh {
    Refreshed,
    NoDatabase,   // the applications folder keeps no database: nothing to bring up to date
    ToolMissing,  // update-desktop-database is not installed
    Failed,       // it could not be started or reported an error
};
// Brings the desktop database of the user's (common = false) or all users' applications folder
// up to date with the entries in it, by running update-desktop-database on that folder directly
// (no shell). Only a folder that keeps one (its "mimeinfo.cache" exists) is refreshed: desktops
// read the entries themselves, and a database made here would outlive the entries it lists.
MenuRefresh RefreshMenuDatabase(bool common);
// What the outcome says, for a log line: "refreshed", "no database", ...
const char* MenuRefreshText(MenuRefresh outcome);

// The submenu's menu-folder file (.directory) and merge file (.menu) for the user or all users.
std::string SubmenuDirectoryFile(std::string_view subfolder, bool common);
std::string SubmenuMergeFile(std::string_view subfolder, bool common);
// The category the submenu's entries carry, which its merge file includes.
std::string SubmenuCategory(std::string_view subfolder);
