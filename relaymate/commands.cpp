/*
 * Carries out the root assistant's commands on an install folder: installing, giving its files
 * rights for every user, updating shortcuts, stopping its processes and renaming it. ServeCommand
 * picks the work from ctx.data.command. Each path checks the folder against the folder_safety
 * rules before touching it, reports progress through ctx.reporter and records failure in
 * ctx.result. Install relies on SetRights leaving ctx.result unchanged on success, and SetLongName
 * reruns Install without its full steps once the folder has moved and the list points at the new
 * name.
 */
#include "relaymate/commands.h"

#include <cstdio>

#include "install/install_folder_list.h"
#include "platform/clock.h"
#include "platform/folder_handle.h"
#include "platform/fs.h"
#include "platform/path_status.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "relaymate/folder_safety.h"
#include "relaymate/folder_work.h"
#include "relaymate/install_services.h"

using namespace assistant;

namespace {

constexpr int kMoveAttempts = 10;
constexpr std::uint32_t kMoveRetryMs = 250;

// The assistant has no log of its own: what it refuses and why goes to its error output.
void Note(const std::string& text) { std::fprintf(stderr, "Relaymate: %s\n", text.c_str()); }

bool AcceptableOrNote(const std::string& folder) {
    std::string reason;
    if (IsAcceptableInstallFolder(folder, reason)) return true;
    Note("refused: " + reason);
    return false;
}

// The four quoted texts of a /setlongname argument tail; false when fewer are there.
bool QuotedTexts(const std::string& tail, std::string (&out)[4]) {
    // Each text is what lies between the next pair of quotes after the previous closing quote; the
    // tail "a" "b" "c" "d" gives a, b, c, d. A text cannot itself hold a quote, and anything after
    // the fourth pair is ignored.
    std::size_t at = 0;
    for (std::string& text : out) {
        const std::size_t open = tail.find('"', at);
        if (open == std::string::npos) return false;
        const std::size_t close = tail.find('"', open + 1);
        if (close == std::string::npos) return false;
        text = tail.substr(open + 1, close - open - 1);
        at = close + 1;
    }
    return true;
}

// An installation goes into a new or empty folder, or over one that is an installation already:
// never over a folder of something else, whose files would all become the users'.
bool MayBecomeInstallation(const ServeContext& ctx) {
    // Accepted when the folder is missing, is empty, is already in the registered list, or holds
    // the launcher file.
    const std::string& folder = ctx.data.chInstallFolder;
    const platform::PathStatus status = platform::GetPathStatusNoFollow(folder);
    if (status == platform::PathStatus::Missing || platform::FolderIsEmpty(folder) ||
        RegisteredSlot(ctx.data.chRegPath, folder) >= 0 ||
        HoldsLauncher(folder, ctx.data.chLauncherName)) {
        return true;
    }
    Note("refused: \"" + folder + "\" holds files of something else than an installation");
    return false;
}

}  // namespace

// On failure ctx.result names the step: kCntFoundDir when the path is not a real folder (a
// symbolic link counts as not one), kCntSetRights when the folder is refused or applying the
// rights fails, and kCntMakeSD when the account or its rights cannot be made. On success
// ctx.result is left as it was.
void SetRights(ServeContext& ctx, bool perFile) {
    const std::string& folder = ctx.data.chInstallFolder;
    if (platform::GetPathStatusNoFollow(folder) != platform::PathStatus::Folder) {
        ctx.result = kCntFoundDir;
        return;
    }
    // Rights for every user are given only to a folder that may be an installation.
    if (!AcceptableOrNote(folder)) {
        ctx.result = kCntSetRights;
        return;
    }
    // The rights go to the account that asked: the block names it, and it must be the user the
    // launcher at the other end of the pipe runs as.
    uid_t installer = 0;
    // An account that cannot be resolved is refused just like one whose uid differs from the
    // launcher's.
    if (!platform::AccountUid(ctx.data.chUserName, installer) || installer != ctx.launcherUid) {
        Note("refused rights for \"" + ctx.data.chUserName +
             "\": not the account of the launcher (uid " + std::to_string(ctx.launcherUid) + ")");
        ctx.result = kCntMakeSD;
        return;
    }
    platform::InstallationRights rights;
    std::string error, note;
    if (!platform::MakeInstallationRights(installer, rights, error, &note)) {
        Note(error);
        ctx.result = kCntMakeSD;
        return;
    }
    // A note from MakeInstallationRights is printed even when making the rights succeeded.
    if (!note.empty()) Note(note);
    if (!ApplyRightsTree(folder, rights, ctx, perFile, error)) {
        Note(error);
        ctx.result = kCntSetRights;
        return;
    }
    // The machine hive is one file: a key cannot carry rights of its own. The key is created so
    // that the list has its place.
    if (!ctx.data.chRegPath.empty()) {
        platform::registry::CreateKey(platform::Hive::LocalMachine,
                                      ctx.data.chRegPath + "\\Install");
    }
}

// With full, the folder is checked, created when missing, and cleared of three data files. Without
// full, as in the rename path, the folder must already be in the list, because no free slot is
// taken.
void Install(ServeContext& ctx, bool full) {
    const std::string& folder = ctx.data.chInstallFolder;
    if (full) {
        if (!AcceptableOrNote(folder) || !MayBecomeInstallation(ctx) ||
            (platform::GetPathStatusNoFollow(folder) != platform::PathStatus::Folder &&
             !platform::CreateFolderPath(folder))) {
            ctx.result = kCntCreateDir;
            return;
        }
        ctx.reporter.Progress(10);
    }
    CInstallFolderList list;
    list.Open(platform::Hive::LocalMachine, ctx.data.chRegPath);
    // An already registered folder keeps its slot. Only a full install takes the first free slot,
    // and finding no slot at all ends with kUnknown.
    int slot = list.Find(folder);
    if (full && slot < 0) slot = list.FirstFree();
    if (slot < 0) {
        ctx.result = kUnknown;
        return;
    }
    if (full) ctx.reporter.Progress(15);
    // SetRights reports failure only by changing ctx.result, so the value is compared with the one
    // before the call; any change is replaced by kCntSetRights.
    const std::uint32_t before = ctx.result;
    SetRights(ctx, false);
    if (ctx.result != before) {
        ctx.result = kCntSetRights;
        return;
    }
    if (full) {
        ctx.reporter.Progress(70);
        for (const char* name : {"guest.dat", "addpkg.dat", "applist.dat"}) {
            // The result of each deletion is not looked at, so a file that cannot be deleted does
            // not stop the install.
            platform::DeleteFile(folder + "/" + name);
        }
    }
    if (!WriteUninstallEntry(ctx, slot)) {
        ctx.result = kCntCreateUninstallRegPath;
        return;
    }
    // A folder name shorter than 4 characters is not added to the list. That case, or a failing
    // Add, sets kCntPutInstDirToReg, yet the shortcuts are still updated.
    if (folder.size() < 4 || !list.Add(folder)) ctx.result = kCntPutInstDirToReg;
    if (full) ctx.reporter.Progress(80);
    UpdateShortcuts(ctx, slot);
    if (full) ctx.reporter.Progress(95);
}

void ShortcutUpdate(ServeContext& ctx) {
    const int slot = RegisteredSlot(ctx.data.chRegPath, ctx.data.chInstallFolder);
    // For an unregistered folder or an empty icon set nothing is done, and ctx.result stays as it
    // was.
    if (slot < 0 || ctx.icons.empty()) return;
    UpdateShortcuts(ctx, slot);
}

// Processes are matched by their exact executable path; pids 0 and 1 and this process are skipped.
// The first match that cannot be terminated is waited for up to 1000 ms and ends the loop with
// kFailed, so any later matches keep running.
StopOutcome StopClient(const ServeContext& ctx) {
    const std::string& program = ctx.data.chTemp;
    if (!InsideRegisteredInstallation(ctx.data.chRegPath, program)) {
        Note("refused to stop \"" + program + "\": not inside a registered installation");
        return StopOutcome::kRefused;
    }
    std::vector<int> ids;
    if (!platform::ListProcessIds(ids)) return StopOutcome::kFailed;
    const int self = platform::CurrentProcessId();
    for (const int pid : ids) {
        if (pid <= 1 || pid == self) continue;
        if (platform::ExecutablePathOf(pid) != program) continue;
        if (!platform::TerminateProcess(pid)) {
            platform::WaitProcess(pid, 1000, nullptr);
            return StopOutcome::kFailed;
        }
    }
    return StopOutcome::kStopped;
}

void SetLongName(ServeContext& ctx) {
    std::string texts[4];
    const std::string oldFolder = ctx.data.chInstallFolder;
    if (!QuotedTexts(ctx.data.chTemp, texts)) {
        ctx.result = kCntCreateDir;
        return;
    }
    const std::string& newFolder = texts[0];
    const std::string& oldLongName = texts[2];
    const std::size_t slash = newFolder.find_last_of('/');
    // parent keeps its trailing slash. For "/opt/apps/New" it is "/opt/apps/", and it is compared
    // with the old folder's prefix up to and including its last slash, so "/opt/apps/Old" matches.
    const std::string parent = slash == std::string::npos ? "" : newFolder.substr(0, slash + 1);
    // The folder is renamed in place: it never moves into another folder.
    const std::size_t oldSlash = oldFolder.find_last_of('/');
    const bool sameParent =
        oldSlash != std::string::npos && oldFolder.compare(0, oldSlash + 1, parent) == 0;
    // The new name must be at least two characters: "/opt/apps/N" has size 11 against a parent of
    // size 10, and 11 <= 11 refuses it. The old folder must also hold the launcher.
    if (parent.size() <= 2 || newFolder.size() <= parent.size() + 1 || oldFolder.size() <= 3 ||
        !sameParent || !AcceptableOrNote(oldFolder) || !AcceptableOrNote(newFolder) ||
        !HoldsLauncher(oldFolder, ctx.data.chLauncherName)) {
        ctx.result = kCntCreateDir;
        return;
    }
    // A folder holding guest.dat is renamed without a slot, so the list update, the Install rerun
    // and the uninstall entry change are skipped for it.
    const bool guest = platform::IsRegularFile(oldFolder + "/guest.dat");
    // Only a registered installation (or a portable one) is renamed.
    CInstallFolderList list;
    list.Open(platform::Hive::LocalMachine, ctx.data.chRegPath);
    const int slot = guest ? -1 : list.Find(oldFolder);
    if (!guest && slot < 0) {
        Note("refused to rename \"" + oldFolder + "\": not a registered installation");
        ctx.result = kCntCreateDir;
        return;
    }
    bool moved = false;
    // MoveFolderNoReplace is retried while it fails, and progress climbs from 11 to at most 20 as
    // the attempts pass.
    for (int attempt = 1; attempt <= kMoveAttempts && !moved; ++attempt) {
        moved = platform::MoveFolderNoReplace(oldFolder, newFolder);
        if (!moved && attempt < kMoveAttempts) platform::SleepMs(kMoveRetryMs);
        ctx.reporter.Progress(10 + attempt);
    }
    if (!moved) {
        ctx.result = kCntCreateDir;
        return;
    }
    if (slot >= 0) list.Set(slot, newFolder);
    if (slot >= 0) list.Save();
    ctx.reporter.Progress(80);
    RemoveRenamedShortcuts(oldFolder, oldLongName);
    ctx.reporter.Progress(90);
    // The folder is switched before Install runs so that its rights and uninstall entry are made
    // for the new path. The old entry is then deleted by the old long name.
    ctx.data.chInstallFolder = newFolder;
    if (slot >= 0) {
        Install(ctx, false);
        DeleteUninstallEntry(oldLongName, slot);
    }
    ctx.reporter.Progress(100);
}

// Returns false for any command not listed, in which case no result is sent.
bool ServeCommand(ServeContext& ctx) {
    switch (ctx.data.command) {
        case eLauncherCmd_Install: {
            ctx.reporter.Progress(0);
            CInstallFolderList list;
            list.Open(platform::Hive::LocalMachine, ctx.data.chRegPath);
            // Prune runs only when the registry key already exists.
            if (platform::registry::KeyExists(platform::Hive::LocalMachine, ctx.data.chRegPath)) {
                list.Prune();
            }
            ctx.reporter.Progress(5);
            Install(ctx, true);
            ctx.reporter.Progress(100);
            return true;
        }
        case eLauncherCmd_GetRights:
            // Only an installation of this machine is given to the users.
            if (RegisteredSlot(ctx.data.chRegPath, ctx.data.chInstallFolder) < 0 &&
                platform::GetPathStatusNoFollow(ctx.data.chInstallFolder) ==
                    platform::PathStatus::Folder) {
                Note("refused rights for \"" + ctx.data.chInstallFolder +
                     "\": not a registered installation");
                ctx.result = kCntSetRights;
            } else {
                SetRights(ctx, false);
            }
            return true;
        case eLauncherCmd_Uninstall:
            Uninstall(ctx);
            return true;
        case eLauncherCmd_IconUpdate:
            ctx.reporter.Progress(50);
            ShortcutUpdate(ctx);
            ctx.reporter.Progress(100);
            return true;
        case eLauncherCmd_KillProcess:
            // Both kRefused and kFailed are reported as kCntKillProcess.
            if (StopClient(ctx) != StopOutcome::kStopped) ctx.result = kCntKillProcess;
            return true;
        case eLauncherCmd_SetLongName:
            SetLongName(ctx);
            return true;
        default:
            return false;
    }
}
