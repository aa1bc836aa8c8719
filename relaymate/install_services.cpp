/*
 * Turns the served command's block and icon list into machine-wide traces, and removes them again.
 * These are the uninstall entry in the machine hive, the start-menu and programs-submenu shortcuts
 * named with the slot number, and the installing user's desktop entry. Creation and removal name
 * shortcuts the same way, through NumberedName with the slot, so removal finds what creation made.
 * The desktop entry to remove is found through the UninstallString stored in the uninstall entry,
 * not through the block.
 */
#include "relaymate/install_services.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "install/app_list.h"
#include "install/desktop_entry.h"
#include "install/install_names.h"
#include "install/shortcuts.h"
#include "install/uninstall_entry.h"
#include "platform/fs.h"
#include "platform/path_status.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// Joins the folder and the program path, converted by ToPosixPath, with one '/'.
std::string TargetOf(const std::string& folder, std::string_view exec) {
    return folder + "/" + platform::ToPosixPath(exec);
}

// The installing user's desktop entry of the launcher, as the uninstall entry of the slot names
// it; empty when the entry or its value is missing.
std::string RecordedDesktopShortcut(const std::string& fullName, int slot) {
    // Reads UninstallString from the machine hive's uninstall key named after fullName and the
    // slot.
    const std::optional<std::string> value = platform::registry::GetString(
        platform::Hive::LocalMachine, UninstallKeyPath(UninstallKeyName(fullName, slot)),
        "UninstallString");
    return value ? DesktopShortcutOfUninstallString(*value) : std::string();
}

// The path comes from data an unprivileged process sent: only a plain desktop entry file that
// starts the target is deleted, never a link, a folder or any other file.
void DeleteDesktopFileOfTarget(const std::string& path, std::string_view target) {
    // The suffix is matched ignoring case, and the status is taken without following links, so a
    // link named like a desktop entry is left alone.
    if (path.size() < 4 || !platform::EndsWithNoCase(path, ".desktop") ||
        platform::GetPathStatusNoFollow(path) != platform::PathStatus::File) {
        return;
    }
    std::string text;
    if (!platform::ReadWholeFile(path, text)) return;
    const std::optional<std::string> program = ExecProgramOf(text);
    // The entry's Exec program must equal the target, ignoring case, before the file is deleted.
    if (program && platform::EqualsNoCase(*program, target)) platform::DeleteFile(path);
}

std::string FolderOf(const std::string& path) {
    // "/home/player/Desktop/a.desktop" gives "/home/player/Desktop". A path with no '/', or one
    // directly below "/", gives an empty string, which RemoveInstallationShortcuts treats as no
    // desktop folder.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string UninstallArguments(const ServeContext& ctx) {
    // The uninstall action's arguments quote the desktop folder given in the block.
    return "/uninstall \"" + ctx.data.chLnkDesctopIcon + "\"";
}

}  // namespace

bool WriteUninstallEntry(const ServeContext& ctx, int slot) {
    // Copies the block's values into an UninstallEntry and hands it to the install layer's
    // overload, which writes it.
    UninstallEntry entry;
    entry.fullName = ctx.data.chFullName;
    entry.iconName = ctx.data.chIconName;
    entry.slot = slot;
    entry.installFolder = ctx.data.chInstallFolder;
    entry.desktopFolder = ctx.data.chLnkDesctopIcon;
    entry.helpLink = ctx.data.chHelpLink;
    entry.urlInfoAbout = ctx.data.chUrlInfoAbout;
    entry.urlUpdateInfo = ctx.data.chUrlUpdateInfo;
    return WriteUninstallEntry(entry);
}

void UpdateShortcuts(const ServeContext& ctx, int slot) {
    const assistant::AssistantData& data = ctx.data;
    for (const assistant::IconEntry& icon : ctx.icons) {
        const std::string name = NumberedName(icon.Name, slot, false);
        const std::string target = TargetOf(data.chInstallFolder, icon.Exec);
        // The launcher's own entry is the icon whose name equals chIconName. Only it gets the
        // uninstall arguments, the submenu folder icon and the extra Uninstall entry.
        const bool own = icon.Name == data.chIconName;
        if (data.bIconStartMenu) {
            if (icon.add) {
                ShortcutRequest request;
                request.target = target;
                request.name = name;
                request.folder = SpecialFolder::CommonStartMenu;
                if (own) request.uninstallArguments = UninstallArguments(ctx);
                CreateShortcut(request);
            } else {
                // An icon not marked add is removed from the start menu instead.
                DeleteShortcut(target, name, SpecialFolder::CommonStartMenu, "");
            }
        }
        // Without the programs submenu, the rest of this icon's work is skipped, the Uninstall
        // entry included.
        if (!data.bIconPrograms) continue;
        if (icon.add) {
            ShortcutRequest request;
            request.subfolder = data.chFullName;
            request.target = target;
            request.name = name;
            request.folder = SpecialFolder::CommonPrograms;
            request.folderIcon = data.bIconProgramsFolder && own;
            if (own) request.uninstallArguments = UninstallArguments(ctx);
            CreateShortcut(request);
        } else {
            DeleteShortcut(target, name, SpecialFolder::CommonPrograms, data.chFullName);
        }
        // The Uninstall entry is created for the launcher's own icon whether or not it is marked
        // add, with icon index 1 and the uninstall arguments as its command line.
        if (own) {
            ShortcutRequest request;
            request.subfolder = data.chFullName;
            request.target = target;
            request.arguments = UninstallArguments(ctx);
            request.name = "Uninstall " + name;
            request.folder = SpecialFolder::CommonPrograms;
            request.iconIndex = 1;
            CreateShortcut(request);
        }
    }
    // The menu database is refreshed once, after all icons, rather than per shortcut.
    RefreshCommonMenuDatabase();
}

void RefreshCommonMenuDatabase() {
    // A database the machine keeps for its menus follows the entries.
    const MenuRefresh refresh = RefreshMenuDatabase(true);
    // Only a missing tool or a failed run is logged; every other outcome stays silent.
    if (refresh == MenuRefresh::ToolMissing || refresh == MenuRefresh::Failed) {
        std::fprintf(stderr, "Relaymate: menu database not refreshed: %s\n",
                     MenuRefreshText(refresh));
    }
}

void RemoveInstallationShortcuts(const ServeContext& ctx, int slot) {
    const std::string& folder = ctx.data.chInstallFolder;
    // The desktop folder comes from the recorded uninstall entry, not from the block. It is empty
    // when the entry or its value is missing.
    const std::string desktop = FolderOf(RecordedDesktopShortcut(ctx.data.chFullName, slot));
    std::vector<AppListRecord> records;
    // The application list is read from inside the installation folder, so this must run before
    // the folder is deleted.
    ReadAppList(folder, records);
    for (const AppListRecord& record : records) {
        if (record.name.empty()) continue;  // a started external application has no shortcuts
        const std::string name = NumberedName(record.name, slot, false);
        const std::string target = TargetOf(folder, record.exec);
        if (!desktop.empty())
            DeleteDesktopFileOfTarget(desktop + "/" + ShortcutFileName(name), target);
        DeleteShortcut(target, name, SpecialFolder::CommonStartMenu, "");
        DeleteShortcut(target, name, SpecialFolder::CommonPrograms, ctx.data.chFullName);
    }
}

void RemoveLauncherShortcuts(const ServeContext& ctx, int slot) {
    // Built from the block's folder and launcher name; Uninstall calls this after the folder has
    // been deleted.
    const std::string launcher = ctx.data.chInstallFolder + "/" + ctx.data.chLauncherName;
    const std::string name = NumberedName(ctx.data.chIconName, slot, false);
    const std::string& submenu = ctx.data.chFullName;
    DeleteShortcut(launcher, name, SpecialFolder::CommonStartMenu, "");
    DeleteUninstallShortcut(launcher, name, submenu, SpecialFolder::CommonPrograms);
    DeleteShortcut(launcher, name, SpecialFolder::CommonPrograms, submenu);
    RemoveShortcutIcons(launcher, true);
    DeleteDesktopFileOfTarget(RecordedDesktopShortcut(ctx.data.chFullName, slot), launcher);
}

void RemoveRenamedShortcuts(const std::string& oldFolder, const std::string& oldLongName) {
    // Uses the fixed kLauncherFileName, not the block's chLauncherName.
    const std::string launcher = oldFolder + "/" + kLauncherFileName;
    RemoveShortcutsOfTarget(launcher, oldLongName);
    RemoveShortcutIcons(launcher, true);
}

void DeleteUninstallEntry(const std::string& fullName, int slot) {
    RemoveUninstallEntry(fullName, slot);
}
