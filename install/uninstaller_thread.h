// CUninstallerThread: removes a portable installation on a worker thread: the folder (the
// launcher file last), the current user's shortcuts of the launcher and of the installation's
// applications, and finally whatever is left of the folder tree. Reports only by posting 2628
// (progress, lParam percent) and 2626 (lParam 0 done, 1 failed) to the dialog window.
//
// The controller (dialog thread) sets the parameters, starts and stops it; Run runs on the
// worker thread. The lock guards the parameters and both stop flags.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/thread.h"
#include "install/app_list.h"
#include "platform/types.h"

struct UninstallerParameters {
    platform::HWND dialog = 0;
    std::string uninstallArgument;  // the desktop entry's path in double quotes
    std::string installFolder;
    std::string launcherName = "Launcher.exe";
    std::string fullName;  // the programs submenu
};

// The name of the installation's shortcuts, from the uninstall argument: the text after its last
// '/' without the extension; empty when the argument has no '/' or only one as its first
// character. "\"/home/u/Desktop/X Portable (3).desktop\"" gives "X Portable (3)".
std::string UninstallShortcutName(std::string_view uninstallArgument);
// The part of the shortcut name the numbering added, which the applications' shortcuts carry
// too: " Portable (3)" for "X Portable (3)", " Portable" for "X Portable"; the whole name when
// it has no blank.
std::string UninstallNameSuffix(std::string_view name);

// The progress rule: one step per processed entry against the total counted before the walk,
// mapped to 1..99; a value is sent only when it changed, and at most every 55 ms.
class UninstallProgress {
public:
    void Reset(std::int32_t total);
    // The percentage to post for one more processed entry at tick now; none when nothing is sent.
    std::optional<int> EntryDone(std::uint32_t now);
    // A value posted outside the walk (0 at the start, 100 at the end) at tick now.
    void Posted(std::uint32_t now) { lastTick_ = now; }

private:
    std::int32_t done_ = 0;
    std::int32_t total_ = 1;
    std::int32_t lastPercent_ = 0;
    std::uint32_t lastTick_ = 0;
};

class CUninstallerThread : public CThread {
public:
    // Where the reports go; the default posts them to the parameters' dialog window.
    using PostFn = std::function<void(platform::UINT message, platform::WPARAM, platform::LPARAM)>;
    using TickFn = std::function<std::uint32_t()>;

    explicit CUninstallerThread(PostFn post = {}, TickFn tick = {});
    ~CUninstallerThread() override;

    void SetParameters(UninstallerParameters parameters);
    // Sets the thread's and the walk's stop flags: the walk ends before its next entry and
    // nothing more is posted.
    void RequestStop();

protected:
    void Run() override;

private:
    bool Stopped() const;
    bool WalkStopped() const;
    // Posts unless stopped.
    void Post(platform::UINT message, platform::LPARAM lParam);
    void DeleteFolderKeepingLauncher(const UninstallerParameters& p);
    // The launcher's shortcuts by the argument's name, the applications' by their record names with
    // its suffix; then the menu database.
    void DeleteShortcuts(const UninstallerParameters& p, const std::vector<AppListRecord>& apps);

    PostFn post_;
    TickFn tick_;
    UninstallProgress progress_;  // worker thread only

    mutable std::mutex lock_;  // guards parameters_, stop_ and walkStop_
    UninstallerParameters parameters_;
    bool stop_ = false;
    bool walkStop_ = false;
};
