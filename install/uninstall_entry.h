// The installation's entry in the machine's list of installed programs: a key of the machine hive
// named "<fullName> <slot>" with seven string values. Written and removed by the assistant with
// administrator rights; the uninstaller reads the desktop shortcut back from it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct UninstallEntry {
    std::string fullName;
    std::string iconName;  // the shortcut's base name; empty: fullName
    int slot = 0;          // the installation's slot in the install-folder list
    std::string installFolder;
    std::string desktopFolder;  // the installing user's desktop folder
    std::string helpLink;
    std::string urlInfoAbout;
    std::string urlUpdateInfo;
};

// The installing user's desktop shortcut of the launcher: desktop folder, '/', the shortcut file
// of the numbered (not portable) icon name.
std::string UninstallDesktopShortcut(const UninstallEntry& entry);
// (value name, text) in the order they are written.
std::vector<std::pair<std::string, std::string>> UninstallEntryValues(const UninstallEntry& entry);
// Replaces the key "<fullName> <slot>" (with all its sub-keys) by one holding the seven values.
// False when the key cannot be created (nothing else is reported).
bool WriteUninstallEntry(const UninstallEntry& entry);
// Deletes the key with its sub-keys; false when it was not there.
bool RemoveUninstallEntry(std::string_view fullName, int slot);
// The desktop shortcut path an "UninstallString" carries (its second quoted part); empty when the
// text is not of that form.
std::string DesktopShortcutOfUninstallString(std::string_view uninstallString);
