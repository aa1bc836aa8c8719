// The current user's shortcuts of an installation: the desktop entries after a standard install,
// the shortcuts of a portable one, the refresh when the additional applications changed, and the
// completion of a long-name change once the assistant renamed the folder.
#include "actions/changes_file.h"
#include "core/logic.h"
#include "install/install_names.h"
#include "install/shortcuts.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/sysroot.h"

using namespace assistant;

namespace {

// The exec is joined to the folder with one slash, in the form ToPosixPath gives it.
std::string TargetIn(const std::string& folder, std::string_view exec) {
    return folder + "/" + platform::ToPosixPath(exec);
}

// The empty default subfolder puts the shortcut straight into the special folder; the result of
// CreateShortcut is returned, but no caller in this file looks at it.
bool CreateUserShortcut(const std::string& target, const std::string& name, SpecialFolder folder,
                        const std::string& subfolder = {}) {
    ShortcutRequest request;
    request.target = target;
    request.name = name;
    request.folder = folder;
    request.subfolder = subfolder;
    return CreateShortcut(request);
}

}  // namespace

// An empty iconName falls back to fullName.
std::string CLogic::ShortcutBaseName() const {
    return settings_.iconName.empty() ? settings_.fullName : settings_.iconName;
}

// Internal applications are passed to AppList only when a checker exists; AppList decides each
// entry's action, and only Add counts as add, so any other action makes RefreshShortcuts delete
// that shortcut.
std::vector<IconEntry> CLogic::AdditionalIconEntries() {
    std::vector<ListedApp> internals;
    if (update_.checker) {
        for (const IntAppInfo& app : update_.checker->InternalApps())
            internals.push_back({app.name, app.exec});
    }
    std::vector<IconEntry> entries;
    for (const AppIconEntry& entry : AppList().IconEntries(internals)) {
        entries.push_back({entry.name, entry.exec, entry.action == AppIconAction::Add});
    }
    return entries;
}

int CLogic::InstallFolderSlot() { return install_.registeredFolders.Find(run_.installFolder); }

void CLogic::DesktopShortcutsAfterInstall(const std::vector<IconEntry>& entries) {
    // Only the desktop choice is honoured here, and only entries to add; the number in each name
    // is the folder's slot among the registered folders.
    if (!install_.choices.iconCreateDesktop) return;
    const int slot = InstallFolderSlot();
    for (const IconEntry& entry : entries) {
        if (!entry.add) continue;
        CreateUserShortcut(TargetIn(run_.installFolder, entry.Exec),
                           NumberedName(entry.Name, slot, false), SpecialFolder::Desktop);
    }
}

void CLogic::GuestShortcuts() {
    const std::string base = ShortcutBaseName();
    const std::string& submenu = settings_.fullName;
    const std::string launcher = run_.installFolder + "/" + kLauncherFileName;
    const int n = FreeShortcutNumber(base, true, submenu);
    // With no free number nothing is created, not even the additional applications' shortcuts, and
    // the menu database is not refreshed.
    if (n < 0) return;
    // The same number marks the launcher and every additional application, so one portable copy's
    // shortcuts all share it.
    const std::string name = NumberedName(base, n, true);
    if (install_.choices.iconCreateDesktop)
        CreateUserShortcut(launcher, name, SpecialFolder::Desktop);
    if (install_.choices.iconCreateStartMenu)
        CreateUserShortcut(launcher, name, SpecialFolder::StartMenu);
    if (install_.choices.iconCreatePrograms) {
        ShortcutRequest request;
        request.subfolder = submenu;
        request.target = launcher;
        request.name = name;
        request.folder = SpecialFolder::Programs;
        request.folderIcon = settings_.iconCreateProgramsFolder;
        CreateShortcut(request);
        // The uninstall entry reuses the request, keeping its submenu and target, with icon index
        // 1 and an argument quoting the path ShortcutPath gives for a desktop shortcut of that
        // name.
        request.name = "Uninstall " + name;
        request.folderIcon = false;
        request.iconIndex = 1;
        request.arguments =
            "/uninstall \"" + ShortcutPath("", launcher, name, SpecialFolder::Desktop) + "\"";
        CreateShortcut(request);
    }
    for (const IconEntry& entry : AdditionalIconEntries()) {
        if (!entry.add) continue;
        const std::string target = TargetIn(run_.installFolder, entry.Exec);
        const std::string appName = NumberedName(entry.Name, n, true);
        if (install_.choices.iconCreateDesktop)
            CreateUserShortcut(target, appName, SpecialFolder::Desktop);
        if (install_.choices.iconCreateStartMenu) {
            CreateUserShortcut(target, appName, SpecialFolder::StartMenu);
        }
        if (install_.choices.iconCreatePrograms) {
            CreateUserShortcut(target, appName, SpecialFolder::Programs, submenu);
        }
    }
    RefreshUserMenu();
}

// A standard installation gets only desktop changes here; a portable one also gets its start menu
// and submenu entries created or deleted.
void CLogic::RefreshShortcuts(bool portable) {
    const int slot = InstallFolderSlot();
    const std::string& submenu = settings_.fullName;
    for (const IconEntry& entry : AdditionalIconEntries()) {
        const std::string name = NumberedName(entry.Name, slot, portable);
        const std::string target = TargetIn(run_.installFolder, entry.Exec);
        if (entry.add) {
            Log("create desctop icon: " + name);
            CreateUserShortcut(target, name, SpecialFolder::Desktop);
            if (portable) {
                CreateUserShortcut(target, name, SpecialFolder::StartMenu);
                CreateUserShortcut(target, name, SpecialFolder::Programs, submenu);
            }
        } else {
            Log("delete desctop icon: " + name);
            DeleteShortcut(target, name, SpecialFolder::Desktop, "");
            if (portable) {
                DeleteShortcut(target, name, SpecialFolder::StartMenu, "");
                DeleteShortcut(target, name, SpecialFolder::Programs, submenu);
            }
        }
    }
}

void CLogic::CompleteLongNameChange() {
    // The values after the old folder: new folder, short name, old long name, new long name and
    // the action's id.
    const std::vector<std::string> values = platform::SplitCommandLine(run_.commandArgument);
    // With fewer than five values nothing is changed and the launcher ends.
    if (values.size() < 5) {
        Log("SetLongName: the arguments are incomplete: " + run_.commandArgument);
        Quit();
        return;
    }
    const std::string& newFolder = values[0];
    const std::string& oldLongName = values[2];
    // The old shortcuts are removed while installFolder still names the old folder; switching
    // first would aim the removal at the new launcher path.
    RemoveShortcutsOfTarget(run_.installFolder + "/" + kLauncherFileName, oldLongName);
    run_.installFolder = newFolder;
    if (run_.portable) {
        GuestShortcuts();
    } else {
        // A standard installation recreates its desktop entries from assistant_.sentIcons,
        // honouring only the desktop choice.
        DesktopShortcutsAfterInstall(assistant_.sentIcons);
    }
    // The renamed installation never runs the action again.
    std::int32_t id = 0;
    // stoi also throws for a value outside the int range; in either case id stays 0 and is passed
    // on to AddId.
    try {
        id = std::stoi(values[4]);
    } catch (const std::exception&) {
        Log("SetLongName: the action id is not a number: " + values[4]);
    }
    CChangesFile changes(newFolder + "/changes.dat");
    changes.Load();
    // The file is saved only when AddId returns true.
    if (changes.AddId(id) && !changes.Save())
        Log("SetLongName: cannot record the action in " + changes.Path());
    const std::string launcher = newFolder + "/" + kLauncherFileName;
    platform::SpawnOptions options;
    options.workingDirectory = platform::UserTempDirectory();
    // "/restart": the launcher that handed the rename over may still be ending, and its program
    // moved with the folder, so the new one would take it for another instance and leave.
    const int pid = platform::Spawn(launcher, "/skiptest /restart", options);
    // Any pid above zero counts as started; the launcher quits whether the start worked or not.
    Log("Start " + launcher + (pid > 0 ? " .. OK" : " .. Fail"));
    Quit();
}
