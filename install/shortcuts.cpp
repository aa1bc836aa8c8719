/*
 * Writes and removes freedesktop desktop entries, their submenus and hicolor theme icons, choosing
 * user or all-users locations by the SpecialFolder requested. Every per-target and per-submenu
 * file name is derived from an eight-digit Crc32 hex of the target path or submenu name. Creation
 * and removal therefore compute the same names independently, with no stored state. A submenu ties
 * three pieces together through that hash: the category placed in each entry, a merge file that
 * includes that category, and a .directory file that names the submenu. Writes go through
 * WriteInFolder, which refuses a folder that is a link and replaces files through
 * ReplaceFileDurably.
 */
#include "install/shortcuts.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/crc32.h"
#include "install/desktop_entry.h"
#include "install/install_names.h"
#include "platform/durable_file.h"
#include "platform/folder_list.h"
#include "platform/fs.h"
#include "platform/path_status.h"
#include "platform/process.h"
#include "platform/program_run.h"
#include "platform/sysroot.h"
#include "platform/text.h"

namespace {

// These theme icon names are used when no icon was installed for the target.
constexpr const char* kProgramIcon = "application-x-executable";
constexpr const char* kFolderIcon = "folder";

// These are the all-users folders; their menu and icon files go under machine paths instead of the
// user's own.
bool IsCommon(SpecialFolder folder) {
    return folder == SpecialFolder::CommonStartMenu || folder == SpecialFolder::CommonPrograms ||
           folder == SpecialFolder::CommonDesktopDirectory;
}

std::string Hex8(std::string_view text) {
    // The buffer holds eight zero-padded lowercase hex digits plus the terminator; for example, a
    // checksum of 0x1a2b becomes "00001a2b".
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", Crc32(0, text.data(), text.size()));
    return hex;
}

// A name as one file-name component: '/' cannot be part of it.
std::string FileComponent(std::string_view name) {
    // Example: "Tools/Extra" becomes the single folder name "Tools_Extra".
    std::string out(name);
    for (char& c : out) {
        if (c == '/') c = '_';
    }
    return out;
}

std::string ThemeRoot(bool common) {
    // Each theme root holds one folder per icon size, each with an apps folder of images.
    return common ? platform::MachinePath("/usr/local/share/icons/hicolor")
                  : platform::UserDataDirectory() + "/icons/hicolor";
}

// The folder exists afterwards as a real folder, not as a link to one elsewhere.
bool PrepareFolder(const std::string& folder) {
    // The status is read without following links, so a link at that path fails even when folder
    // creation reported success.
    return platform::CreateFolderPath(folder) &&
           platform::GetPathStatusNoFollow(folder) == platform::PathStatus::Folder;
}

bool WriteInFolder(const std::string& folder, const std::string& fileName, std::string_view text,
                   bool executable) {
    if (!PrepareFolder(folder)) return false;
    const std::string path = folder + "/" + fileName;
    if (!platform::ReplaceFileDurably(path, text)) return false;
    // The executable bit is set only after the replacement, so a failure there still leaves the
    // new file in place.
    return !executable || platform::SetExecutable(path);
}

// The installed image of that icon name in the theme (any size); none when there is none.
std::optional<std::string> InstalledIcon(const std::string& name, bool common) {
    std::vector<platform::FolderEntry> sizes;
    // A theme that cannot be listed leaves sizes empty and yields no icon; otherwise the first
    // size folder holding a regular file of that name wins.
    platform::ListFolder(ThemeRoot(common), sizes);
    for (const auto& size : sizes) {
        if (size.kind != platform::PathStatus::Folder) continue;
        const std::string path = ThemeRoot(common) + "/" + size.name + "/apps/" + name + ".png";
        if (platform::GetPathStatusNoFollow(path) == platform::PathStatus::File) return path;
    }
    return std::nullopt;
}

// The icon name for the target's icon: installed for these shortcuts' users (a user's shortcut
// may show an icon installed for all users), otherwise the fallback.
std::string IconFor(std::string_view target, int index, bool common, const char* fallback) {
    const std::string name = ShortcutIconName(target, index);
    if (InstalledIcon(name, common) || (!common && InstalledIcon(name, true))) return name;
    return fallback;
}

std::string WorkingFolder(std::string_view target) {
    // Example: "/opt/app/run" gives "/opt/app", while "/run" and "run" both give an empty string,
    // which leaves the entry's Path empty.
    const std::size_t slash = target.rfind('/');
    return slash == std::string_view::npos || slash == 0 ? std::string()
                                                         : std::string(target.substr(0, slash));
}

std::string SubfolderPath(const std::string& base, std::string_view subfolder) {
    return subfolder.empty() ? base : base + "/" + FileComponent(subfolder);
}

bool WriteSubmenu(std::string_view subfolder, bool common, const ShortcutRequest& request) {
    const std::string directoryFile = SubmenuDirectoryFile(subfolder, common);
    // The menu folder keeps the icon it was given until it is asked for another one.
    if (request.folderIcon || !platform::PathExists(directoryFile)) {
        DesktopEntry directory;
        directory.type = DesktopEntry::Type::Directory;
        directory.name = std::string(subfolder);
        directory.icon = request.folderIcon
                             ? IconFor(request.target, request.iconIndex, common, kFolderIcon)
                             : std::string(kFolderIcon);
        if (!WriteInFolder(platform::FolderOfPath(directoryFile),
                           directoryFile.substr(directoryFile.rfind('/') + 1),
                           FormatDesktopEntry(directory), false)) {
            return false;
        }
    }
    // The id and the category share the submenu's hash, and "<id>.directory" is the name
    // SubmenuDirectoryFile gives, which ties the three files together.
    const std::string id = "launcher-" + Hex8(subfolder);
    // The merge file nests a submenu under Applications that collects every entry carrying the
    // submenu's category.
    const std::string merge =
        "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
        "<Menu>\n"
        "  <Name>Applications</Name>\n"
        "  <Menu>\n"
        "    <Name>" +
        id +
        "</Name>\n"
        "    <Directory>" +
        id +
        ".directory</Directory>\n"
        "    <Include>\n"
        "      <Category>" +
        SubmenuCategory(subfolder) +
        "</Category>\n"
        "    </Include>\n"
        "  </Menu>\n"
        "</Menu>\n";
    const std::string mergeFile = SubmenuMergeFile(subfolder, common);
    // The merge file is rewritten on every call, unlike the directory file.
    return WriteInFolder(platform::FolderOfPath(mergeFile),
                         mergeFile.substr(mergeFile.rfind('/') + 1), merge, false);
}

// A submenu folder without entries goes, with its menu files.
void RemoveSubmenuWhenEmpty(const std::string& base, std::string_view subfolder, bool common) {
    const std::string folder = SubfolderPath(base, subfolder);
    if (!platform::FolderIsEmpty(folder)) return;
    // The folder itself is removed only when it is a real folder, not a link; the two menu files
    // are deleted in either case, and delete failures are ignored.
    if (platform::GetPathStatusNoFollow(folder) == platform::PathStatus::Folder) {
        platform::RemoveEmptyFolder(folder);
    }
    platform::DeleteFile(SubmenuDirectoryFile(subfolder, common));
    platform::DeleteFile(SubmenuMergeFile(subfolder, common));
}

// Deletes the entries of one folder that start target; true when one was deleted.
bool DeleteEntriesOfTarget(const std::string& folder, std::string_view target) {
    std::vector<platform::FolderEntry> entries;
    platform::ListFolder(folder, entries);
    bool deleted = false;
    for (const auto& entry : entries) {
        // Only regular files ending in ".desktop" (in any case) are examined; files that cannot be
        // read are skipped.
        if (entry.kind != platform::PathStatus::File ||
            !platform::EndsWithNoCase(entry.name, ".desktop")) {
            continue;
        }
        const std::string path = folder + "/" + entry.name;
        std::string text;
        if (!platform::ReadWholeFile(path, text)) continue;
        const std::optional<std::string> program = ExecProgramOf(text);
        // The Exec program is compared without regard to case, and a file counts only when its
        // deletion succeeded.
        if (program && platform::EqualsNoCase(*program, target) && platform::DeleteFile(path)) {
            deleted = true;
        }
    }
    return deleted;
}

}  // namespace

std::optional<std::string> SpecialFolderPath(SpecialFolder folder) {
    switch (folder) {
        case SpecialFolder::Desktop:
        case SpecialFolder::DesktopDirectory:
            return platform::UserDesktopDirectory();
        case SpecialFolder::Programs:
        case SpecialFolder::StartMenu:
            return platform::UserDataDirectory() + "/applications";
        case SpecialFolder::CommonStartMenu:
        case SpecialFolder::CommonPrograms:
            return platform::MachinePath("/usr/local/share/applications");
        case SpecialFolder::CommonDesktopDirectory:
            break;
    }
    return std::nullopt;
}

// The same subfolder name always gives the same "X-Launcher-<8 hex>" category, which
// CreateShortcut puts into each entry of that submenu.
std::string SubmenuCategory(std::string_view subfolder) { return "X-Launcher-" + Hex8(subfolder); }

std::string SubmenuDirectoryFile(std::string_view subfolder, bool common) {
    // The file name carries the hash rather than the subfolder name, so any text can name a
    // submenu.
    const std::string name = "/launcher-" + Hex8(subfolder) + ".directory";
    return common ? platform::MachinePath("/usr/local/share/desktop-directories" + name)
                  : platform::UserDataDirectory() + "/desktop-directories" + name;
}

std::string SubmenuMergeFile(std::string_view subfolder, bool common) {
    const std::string name = "/launcher-" + Hex8(subfolder) + ".menu";
    return common ? platform::MachinePath("/etc/xdg/menus/applications-merged" + name)
                  : platform::UserConfigDirectory() + "/menus/applications-merged" + name;
}

std::string ShortcutPath(std::string_view subfolder, std::string_view target, std::string_view name,
                         SpecialFolder folder) {
    if (target.empty() || name.empty()) return {};
    const std::optional<std::string> base = SpecialFolderPath(folder);
    if (!base) return {};
    return SubfolderPath(*base, subfolder) + "/" + ShortcutFileName(name);
}

bool CreateShortcut(const ShortcutRequest& request) {
    const std::string path =
        ShortcutPath(request.subfolder, request.target, request.name, request.folder);
    if (path.empty()) return false;
    const bool common = IsCommon(request.folder);
    DesktopEntry entry;
    entry.name = request.name;
    entry.exec.push_back(request.target);
    // The target is always the first Exec word, followed by each split argument as a separate
    // word.
    for (std::string& arg : platform::SplitCommandLine(request.arguments)) {
        entry.exec.push_back(std::move(arg));
    }
    entry.path = WorkingFolder(request.target);
    entry.icon = IconFor(request.target, request.iconIndex, common, kProgramIcon);
    // The category places the entry into the submenu that WriteSubmenu's merge file defines.
    if (!request.subfolder.empty()) entry.categories.push_back(SubmenuCategory(request.subfolder));
    if (!request.uninstallArguments.empty()) {
        entry.uninstallExec.push_back(request.target);
        for (std::string& arg : platform::SplitCommandLine(request.uninstallArguments)) {
            entry.uninstallExec.push_back(std::move(arg));
        }
    }
    // Submenu files are written before the entry, so a failed submenu write leaves no entry
    // behind.
    if (!request.subfolder.empty() && !WriteSubmenu(request.subfolder, common, request)) {
        return false;
    }
    // Desktops start only entries that may be run.
    return WriteInFolder(platform::FolderOfPath(path), path.substr(path.rfind('/') + 1),
                         FormatDesktopEntry(entry), true);
}

bool DeleteShortcut(std::string_view target, std::string_view name, SpecialFolder folder,
                    std::string_view subfolder) {
    const std::string path = ShortcutPath(subfolder, target, name, folder);
    if (path.empty()) return false;
    // The delete's result is ignored, so a file that is already missing still returns true.
    platform::DeleteFile(path);
    if (!subfolder.empty()) {
        // The base path exists here because ShortcutPath returns a non-empty path only when it has
        // one.
        RemoveSubmenuWhenEmpty(*SpecialFolderPath(folder), subfolder, IsCommon(folder));
    }
    return true;
}

bool DeleteUninstallShortcut(std::string_view target, std::string_view name,
                             std::string_view subfolder, SpecialFolder programsFolder) {
    // Example: the name "App" removes the "Uninstall App" entry.
    return DeleteShortcut(target, "Uninstall " + std::string(name), programsFolder, subfolder);
}

bool RemoveShortcutsOfTarget(std::string_view target, std::string_view subfolder) {
    if (target.empty()) return false;
    const std::optional<std::string> desktop = SpecialFolderPath(SpecialFolder::Desktop);
    if (!desktop) return false;
    struct Place {
        SpecialFolder folder;
        bool submenu;
    };
    // StartMenu and Programs share one base folder: the plain places are scanned at their top
    // level, and the programs places only inside the named submenu. The programs places are
    // skipped when subfolder is empty. CommonDesktopDirectory has no path and is passed over.
    static constexpr Place kPlaces[] = {
        {SpecialFolder::Desktop, false},         {SpecialFolder::CommonDesktopDirectory, false},
        {SpecialFolder::CommonStartMenu, false}, {SpecialFolder::StartMenu, false},
        {SpecialFolder::CommonPrograms, true},   {SpecialFolder::Programs, true},
    };
    for (const Place& place : kPlaces) {
        const std::optional<std::string> base = SpecialFolderPath(place.folder);
        if (!base) continue;
        if (place.submenu) {
            if (subfolder.empty()) continue;
            if (DeleteEntriesOfTarget(SubfolderPath(*base, subfolder), target)) {
                // A submenu is checked for removal only when an entry was deleted from it.
                RemoveSubmenuWhenEmpty(*base, subfolder, IsCommon(place.folder));
            }
        } else {
            DeleteEntriesOfTarget(*base, target);
        }
    }
    // Failed deletions do not change the result.
    return true;
}

int FreeShortcutNumber(std::string_view base, bool portable, std::string_view subfolder) {
    static constexpr int kNumbers = 100;
    for (int n = 0; n < kNumbers; ++n) {
        const std::string name = NumberedName(base, n, portable);
        // Any target: only the file's name matters here.
        const bool taken =
            platform::PathExists(ShortcutPath("", "-", name, SpecialFolder::Desktop)) ||
            platform::PathExists(ShortcutPath("", "-", name, SpecialFolder::StartMenu)) ||
            platform::PathExists(ShortcutPath(subfolder, "-", name, SpecialFolder::Programs));
        if (!taken) return n;
    }
    return -1;
}

std::string ShortcutIconName(std::string_view target, int iconIndex) {
    // Example: index 2 gives "launcher-<8 hex of target>-2"; RemoveShortcutIcons matches
    // everything before the index.
    return "launcher-" + Hex8(target) + "-" + std::to_string(iconIndex);
}

bool InstallShortcutIcon(std::string_view target, int iconIndex, std::string_view png,
                         bool common) {
    static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    // A PNG file begins with its 8-byte signature, then the IHDR chunk's 4-byte length and its
    // 4-byte type at offset 12, then the width at 16 and the height at 20, which makes 24 bytes in
    // all.
    if (png.size() < 24 || png.substr(0, 8) != kSignature || png.substr(12, 4) != "IHDR") {
        return false;
    }
    const auto dimension = [&png](std::size_t at) {
        std::uint32_t value = 0;
        // Reads four bytes big-endian; for example, the bytes 00 00 00 30 give 48.
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(png[at + i]);
        return value;
    };
    const std::uint32_t width = dimension(16);
    const std::uint32_t height = dimension(20);
    if (width == 0 || height == 0) return false;
    // Example: a 48x48 image goes to "<theme>/48x48/apps/<icon name>.png".
    const std::string folder =
        ThemeRoot(common) + "/" + std::to_string(width) + "x" + std::to_string(height) + "/apps";
    return WriteInFolder(folder, ShortcutIconName(target, iconIndex) + ".png", png, false);
}

void RemoveShortcutIcons(std::string_view target, bool common) {
    // The trailing dash limits matches to this target's icons, across every index and any file
    // extension.
    const std::string prefix = "launcher-" + Hex8(target) + "-";
    std::vector<platform::FolderEntry> sizes;
    platform::ListFolder(ThemeRoot(common), sizes);
    for (const auto& size : sizes) {
        if (size.kind != platform::PathStatus::Folder) continue;
        const std::string apps = ThemeRoot(common) + "/" + size.name + "/apps";
        std::vector<platform::FolderEntry> icons;
        platform::ListFolder(apps, icons);
        // Size entries that are not folders are skipped, and icon files are matched by name prefix
        // only.
        for (const auto& icon : icons) {
            if (icon.name.compare(0, prefix.size(), prefix) == 0) {
                platform::DeleteFile(apps + "/" + icon.name);
            }
        }
    }
}

MenuRefresh RefreshMenuDatabase(bool common) {
    const std::optional<std::string> folder =
        SpecialFolderPath(common ? SpecialFolder::CommonStartMenu : SpecialFolder::StartMenu);
    // Only a regular mimeinfo.cache file counts; a link or a missing file means there is no
    // database.
    if (!folder || platform::GetPathStatusNoFollow(*folder + "/mimeinfo.cache") !=
                       platform::PathStatus::File) {
        return MenuRefresh::NoDatabase;
    }
    const std::string tool = platform::FindProgram("update-desktop-database");
    if (tool.empty()) return MenuRefresh::ToolMissing;
    const std::optional<platform::ProgramOutput> run = platform::RunForOutput({tool, *folder});
    // A run that cannot start and a non-zero exit code both report Failed.
    return run && run->exitCode == 0 ? MenuRefresh::Refreshed : MenuRefresh::Failed;
}

const char* MenuRefreshText(MenuRefresh outcome) {
    switch (outcome) {
        case MenuRefresh::Refreshed:
            return "refreshed";
        case MenuRefresh::NoDatabase:
            return "no database kept";
        case MenuRefresh::ToolMissing:
            return "update-desktop-database is not installed";
        case MenuRefresh::Failed:
            return "update-desktop-database failed";
    }
    // This is reached only for a value outside the enumerators.
    return "";
}
