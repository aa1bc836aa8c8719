// The one table of private window messages (all above WM_USER) and dialog timers: every sender
// and receiver takes its ids from here.
#pragma once

#include "client_sdk/launcher_client.h"
#include "platform/types.h"

namespace msg {

constexpr platform::UINT kAssistantInit = 2324;         // Relaymate: initialisation result
constexpr platform::UINT kAssistantResult = 2325;       // Relaymate: work result
constexpr platform::UINT kAssistantStartFailed = 2326;  // Relaymate could not start
constexpr platform::UINT kClientStarted = 2524;  // watcher, tray menu, orchestration: end reasons
constexpr platform::UINT kClientStartFailed = 2525;  // client-start watcher
// A requesting client or the controller: a download task. The ids a game client shares with the
// launcher are written down once, in the client library's public header.
constexpr platform::UINT kDownloadTask = LC_MSG_DOWNLOAD_TASK;
constexpr platform::UINT kUnpackFinished = 2624;      // unpacker
constexpr platform::UINT kCheckFinished = 2625;       // installation checker
constexpr platform::UINT kUninstallResult = 2626;     // uninstaller
constexpr platform::UINT kUnpackProgress = 2627;      // unpacker
constexpr platform::UINT kUninstallProgress = 2628;   // uninstaller
constexpr platform::UINT kDownloaderProgress = 2714;  // downloader
constexpr platform::UINT kDownloaderComplete = 2715;  // downloader
constexpr platform::UINT kTrayNotify = 2725;          // notification area
constexpr platform::UINT kSilentOff = 2734;           // another launcher: silent download off
constexpr platform::UINT kSilentQuery = 2735;         // another launcher: answer the silent state
constexpr platform::UINT kSilentShowDialog = 2736;    // another launcher: hide icon, show dialog
// To the client that asked for a download: ready for tasks; a task's result or the launcher's end.
constexpr platform::UINT kDownloadReady = LC_MSG_DOWNLOAD_READY;
constexpr platform::UINT kDownloadResult = LC_MSG_DOWNLOAD_RESULT;

// What the launcher's window takes from other processes (assistant, another launcher, a game
// client, tools that click its controls or pick an item of its language box): messages whose
// parameters are numbers, and WM_COPYDATA, whose bytes the platform layer copies. Everything else
// is dropped on arrival, above all the worker messages whose lParam points at an object of this
// process (2624-2628, 2714, 2715), the client-start watcher's 2524/2525 (a thread of this process)
// and WM_TIMER.
inline constexpr platform::UINT kFromOtherProcesses[] = {
    platform::WM_COMMAND, platform::WM_COPYDATA, platform::WM_CLOSE, platform::CB_SETCURSEL,
    platform::BM_CLICK,   kAssistantInit,        kAssistantResult,   kAssistantStartFailed,
    kDownloadTask,        kDownloadReady,        kDownloadResult,    kTrayNotify,
    kSilentOff,           kSilentQuery,          kSilentShowDialog,
};

constexpr bool IsFromOtherProcessAllowed(platform::UINT message) {
    for (const platform::UINT allowed : kFromOtherProcesses) {
        if (allowed == message) return true;
    }
    return false;
}

// Timers of the dialog window.
constexpr platform::UINT kTimerContinueDownload = 2222;  // one shot, 1000 ms
constexpr platform::UINT kTimerRetryManifest = 2223;     // one shot, 1000 ms
// While a silent download is capped for the running client: whether the client still runs.
constexpr platform::UINT kTimerClientWatch = 2224;  // every 1000 ms
// While the elevated assistant works: whether it still runs (pkexec may refuse or it may end).
constexpr platform::UINT kTimerAssistantWatch = 2225;  // every 250 ms
// While a running client's download requests are served: whether its window still exists.
constexpr platform::UINT kTimerRequesterWatch = 2226;  // every 1000 ms

// Commands of the notification-area icon's menu (WM_COMMAND wParam).
constexpr platform::WPARAM kTrayCommandExit = 32773;
constexpr platform::WPARAM kTrayCommandShowHide = 32775;

}  // namespace msg
