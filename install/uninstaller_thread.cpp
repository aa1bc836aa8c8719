/*
 * Removes a portable installation on a worker thread and reports progress and the result through a
 * posting callback. Run copies the parameters under the lock and reads the application list before
 * the folder goes. It sizes UninstallProgress by the counted entries and walks the folder, keeping
 * the launcher until last. It then deletes the launcher's and the applications' shortcuts and
 * finally the remaining tree. SetParameters and RequestStop share the stop flags with the worker;
 * once stopped, Post sends nothing, not even the result.
 */
#include "install/uninstaller_thread.h"

#include <vector>

#include "common/messages.h"
#include "install/app_list.h"
#include "install/delete_walk.h"
#include "install/folder_helpers.h"
#include "install/shortcuts.h"
#include "platform/clock.h"
#include "platform/folder_handle.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

constexpr std::uint32_t kProgressIntervalMs = 55;

std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

std::string UninstallShortcutName(std::string_view argument) {
    const std::size_t slash = argument.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return {};
    std::string_view name = argument.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // The closing quote goes with the extension.
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return std::string(name);
}

std::string UninstallNameSuffix(std::string_view name) {
    std::string_view searched = name;
    if (!name.empty() && name.back() == ')') {
        // A trailing "(n)" is skipped. For "X Portable (3)" the last blank is at 10, so the search
        // runs on "X Portable" and finds the blank at 1, and the suffix becomes " Portable (3)".
        const std::size_t blank = name.rfind(' ');
        if (blank != std::string_view::npos) searched = name.substr(0, blank);
    }
    const std::size_t blank = searched.rfind(' ');
    return std::string(blank == std::string_view::npos ? name : name.substr(blank));
}

void UninstallProgress::Reset(std::int32_t total) {
    done_ = 0;
    total_ = total;
    lastPercent_ = 0;
    lastTick_ = 0;
}

std::optional<int> UninstallProgress::EntryDone(std::uint32_t now) {
    ++done_;
    if (total_ <= 0) return std::nullopt;
    const std::int64_t share = static_cast<std::int64_t>(done_) * 100 / total_;
    // This maps a share of 0..100 to 1..100. With total 200, done 1 gives share 0 and value 1,
    // while done 200 gives 100; the clamp below caps it at 99, so only Run posts 100.
    int value = static_cast<int>(share * 99 / 100 + 1);
    if (value == lastPercent_) return std::nullopt;
    // The value is recorded before the interval check, so a change held back by the interval is
    // not sent later; the next different value is.
    lastPercent_ = value;
    value = value < 1 ? 1 : value > 99 ? 99 : value;
    // Unsigned subtraction stays right across a tick wrap. A lastTick_ of 0, as Reset leaves it,
    // lets the first value of the walk out at once.
    if (now - lastTick_ > kProgressIntervalMs || lastTick_ == 0) {
        lastTick_ = now;
        return value;
    }
    return std::nullopt;
}

CUninstallerThread::CUninstallerThread(PostFn post, TickFn tick)
    : post_(std::move(post)), tick_(std::move(tick)) {
    if (!tick_) tick_ = platform::TickCount;
    if (!post_) {
        // The dialog is read under the lock on every post, so a later SetParameters takes effect;
        // the message itself is posted outside the lock.
        post_ = [this](platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
            platform::HWND dialog = 0;
            {
                std::lock_guard<std::mutex> guard(lock_);
                dialog = parameters_.dialog;
            }
            platform::PostMessage(dialog, message, w, l);
        };
    }
}

CUninstallerThread::~CUninstallerThread() { Wait(platform::kInfinite); }

void CUninstallerThread::SetParameters(UninstallerParameters parameters) {
    std::lock_guard<std::mutex> guard(lock_);
    parameters_ = std::move(parameters);
    stop_ = false;
    walkStop_ = false;
}

void CUninstallerThread::RequestStop() {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
    walkStop_ = true;
}

bool CUninstallerThread::Stopped() const {
    std::lock_guard<std::mutex> guard(lock_);
    return stop_;
}

bool CUninstallerThread::WalkStopped() const {
    std::lock_guard<std::mutex> guard(lock_);
    return walkStop_;
}

void CUninstallerThread::Post(platform::UINT message, platform::LPARAM lParam) {
    if (!Stopped()) post_(message, 0, lParam);
}

void CUninstallerThread::Run() {
    UninstallerParameters p;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Run works on this copy, so a SetParameters during the run does not change it.
        p = parameters_;
    }
    p.installFolder = WithoutTrailingSlash(p.installFolder);
    bool ok = false;
    // Paths of three UTF-16 units or fewer, such as "/", are refused and reported as failed with
    // lParam 1.
    if (platform::Utf16Length(p.installFolder) > 3) {
        Post(msg::kUninstallProgress, 0);
        progress_.Posted(tick_());
        // The application list goes with the folder: read it while it is there.
        std::vector<AppListRecord> apps;
        ReadAppList(p.installFolder, apps);
        progress_.Reset(CountEntries(p.installFolder));
        DeleteFolderKeepingLauncher(p);
        // A stopped run ends here: the shortcuts stay, and no result is sent.
        if (Stopped()) return;
        DeleteShortcuts(p, apps);
        // This removes whatever the walk left; its outcome does not affect the reported success.
        platform::DeleteTree(p.installFolder);
        Post(msg::kUninstallProgress, 100);
        progress_.Posted(tick_());
        ok = true;
    }
    Post(msg::kUninstallResult, ok ? 0 : 1);
}

void CUninstallerThread::DeleteFolderKeepingLauncher(const UninstallerParameters& p) {
    const std::size_t slash = p.installFolder.rfind('/');
    if (slash == std::string::npos) return;
    const std::string parentPath = slash == 0 ? "/" : p.installFolder.substr(0, slash);
    const std::string name = p.installFolder.substr(slash + 1);
    platform::FolderHandle parent;
    platform::FolderHandle folder;
    // If either folder cannot be opened, nothing is deleted here, but Run still removes the
    // shortcuts and the tree.
    if (!parent.Open(parentPath) || !folder.OpenChild(parent, name)) return;
    DeleteWalkRules rules;
    rules.keepName = p.launcherName;
    rules.keepAtEveryDepth = true;
    rules.attempts = 1;
    rules.stopped = [this] { return WalkStopped(); };
    rules.entryDone = [this] {
        if (const std::optional<int> percent = progress_.EntryDone(tick_())) {
            Post(msg::kUninstallProgress, *percent);
        }
    };
    DeleteFolderContents(folder, rules);
    if (WalkStopped()) return;
    // The launcher goes only after the rest of the folder. The folder's handle is released before
    // the parent removes the folder by name.
    folder.DeleteEntry(p.launcherName);
    folder = {};
    parent.RemoveSubfolder(name);
}

void CUninstallerThread::DeleteShortcuts(const UninstallerParameters& p,
                                         const std::vector<AppListRecord>& apps) {
    const std::string name = UninstallShortcutName(p.uninstallArgument);
    // Application shortcut names carry the same suffix: with the name "X Portable (3)", an
    // application named Editor gives "Editor Portable (3)".
    const std::string suffix = UninstallNameSuffix(name);
    const std::string launcher = p.installFolder + "/" + p.launcherName;
    // Without a name, only the launcher's icons and the applications' shortcuts are removed.
    if (!name.empty()) {
        DeleteShortcut(launcher, name, SpecialFolder::Desktop, "");
        DeleteShortcut(launcher, name, SpecialFolder::StartMenu, "");
        DeleteShortcut(launcher, name, SpecialFolder::Programs, p.fullName);
        DeleteUninstallShortcut(launcher, name, p.fullName, SpecialFolder::Programs);
    }
    RemoveShortcutIcons(launcher, false);
    for (const AppListRecord& app : apps) {
        if (app.name.empty()) continue;
        const std::string appName = app.name + suffix;
        const std::string target = p.installFolder + "/" + platform::ToPosixPath(app.exec);
        DeleteShortcut(target, appName, SpecialFolder::Desktop, "");
        DeleteShortcut(target, appName, SpecialFolder::StartMenu, "");
        DeleteShortcut(target, appName, SpecialFolder::Programs, p.fullName);
        RemoveShortcutIcons(target, false);
    }
    RefreshMenuDatabase(false);
}
