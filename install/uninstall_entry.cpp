/*
 * Builds the installation's entry in the machine hive's list of installed programs, writes or
 * removes its key, and reads the desktop shortcut back from an uninstall string.
 * UninstallEntryValues gives the seven values in write order. Its uninstall string carries the
 * launcher and the shortcut that UninstallDesktopShortcut computes, and
 * DesktopShortcutOfUninstallString takes that string apart again.
 */
#include "install/uninstall_entry.h"

#include "install/desktop_entry.h"
#include "install/install_names.h"
#include "platform/registry.h"

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string UninstallDesktopShortcut(const UninstallEntry& entry) {
    // An empty iconName falls back to fullName, and the numbered name also carries the slot.
    const std::string& base = entry.iconName.empty() ? entry.fullName : entry.iconName;
    return entry.desktopFolder + "/" + ShortcutFileName(NumberedName(base, entry.slot, false));
}

std::vector<std::pair<std::string, std::string>> UninstallEntryValues(const UninstallEntry& entry) {
    const std::string launcher = entry.installFolder + "/" + kLauncherFileName;
    // The uninstall string has the form "<launcher>" /uninstall "<shortcut>", which
    // DesktopShortcutOfUninstallString parses back.
    return {
        {"DisplayName", NumberedName(entry.fullName, entry.slot, false)},
        {"UninstallString",
         Quoted(launcher) + " /uninstall " + Quoted(UninstallDesktopShortcut(entry))},
        {"DisplayIcon", Quoted(launcher) + ",0"},
        {"InstallLocation", entry.installFolder},
        {"HelpLink", entry.helpLink},
        {"URLInfoAbout", entry.urlInfoAbout},
        {"URLUpdateInfo", entry.urlUpdateInfo},
    };
}

bool WriteUninstallEntry(const UninstallEntry& entry) {
    using platform::Hive;
    const std::string key = UninstallKeyPath(UninstallKeyName(entry.fullName, entry.slot));
    // Deleting first drops the values and sub-keys of an earlier write; its result is ignored
    // because the key may not exist yet.
    platform::registry::DeleteKeyTree(Hive::LocalMachine, key);
    if (!platform::registry::CreateKey(Hive::LocalMachine, key)) return false;
    for (const auto& [name, value] : UninstallEntryValues(entry)) {
        // A failed value write is not reported; only creating the key decides the result.
        platform::registry::SetString(Hive::LocalMachine, key, name, value);
    }
    return true;
}

bool RemoveUninstallEntry(std::string_view fullName, int slot) {
    return platform::registry::DeleteKeyTree(platform::Hive::LocalMachine,
                                             UninstallKeyPath(UninstallKeyName(fullName, slot)));
}

std::string DesktopShortcutOfUninstallString(std::string_view text) {
    // "<launcher>" /uninstall "<shortcut>"
    if (text.empty() || text.front() != '"') return {};
    const std::size_t launcherEnd = text.find('"', 1);
    if (launcherEnd == std::string_view::npos) return {};
    const std::size_t open = text.find('"', launcherEnd + 1);
    if (open == std::string_view::npos || text.back() != '"' || open + 1 >= text.size()) return {};
    // This drops both quotes of the second part. For "a" /u "bc" (11 characters) the launcher
    // closes at 2 and the shortcut opens at 7, so substr(8, 11 - 7 - 2) gives bc; the text between
    // the two parts is not checked.
    return std::string(text.substr(open + 1, text.size() - open - 2));
}
