// Private window messages of the launcher (all above WM_USER), with their senders.
#pragma once

#include "platform/types.h"

namespace msg {

constexpr platform::UINT kAssistantInit = 2324;         // Relaymate: initialisation result
constexpr platform::UINT kAssistantResult = 2325;       // Relaymate: work result
constexpr platform::UINT kAssistantStartFailed = 2326;  // Relaymate could not start
constexpr platform::UINT kClientStarted = 2524;  // watcher, tray menu, orchestration: end reasons
constexpr platform::UINT kClientStartFailed = 2525;   // client-start watcher
constexpr platform::UINT kDownloadTask = 2574;        // a requesting client or the controller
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

// Timers of the dialog window.
constexpr platform::UINT kTimerContinueDownload = 2222;  // one shot, 1000 ms
constexpr platform::UINT kTimerRetryManifest = 2223;     // one shot, 1000 ms

}  // namespace msg
