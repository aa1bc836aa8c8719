// Launcher self-update: the download task of a new build, its verification, and the hand-over
// through "Launcher.tmp.exe" (the running launcher cannot overwrite its own file).
//
// Free functions without state. The controller (dialog thread) calls MakeLauncherTask,
// LauncherTempFilePath, VerifyLauncherImage and StartNewBuild; the entry routine calls
// ReplaceLoader on the main thread at start, before any network work.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/log_sink.h"
#include "update/download_task.h"
#include "update/manifest.h"

constexpr const char* kLauncherFileName = "Launcher.exe";
constexpr const char* kLauncherTempFileName = "Launcher.tmp.exe";

// The task that downloads the build the manifest names: url unchanged, the affiliate report as
// POST body, crc 0xFFFFFFFF, size launcherSize; range start/length 0 (the resume sets them).
DownloadTask MakeLauncherTask(const LauncherInfo& info, const std::string& affiliateReport);

// The temporary file the launcher download goes to: "<installFolder>/tmp/Launcher.exe.<version>.
// <size>", so a partial download of the same build is resumed and another build starts afresh.
// The version text comes from the server: a '/' or '\' in it becomes '_', so the name always
// stays one file inside "tmp".
std::string LauncherTempFilePath(const std::string& installFolder, const LauncherInfo& info);

// Whether the downloaded bytes may replace the launcher: with the launcher crc present (and the
// old-install check not having seen a changed modification stamp) the self-checksum of the
// bytes must equal it; the length must equal the size in every case.
bool VerifyLauncherImage(std::string_view image, const LauncherInfo& info,
                         bool modificationChanged);

enum class ReplaceResult {
    Continue,   // not the temporary copy: go on with the run (an old temporary copy was deleted)
    Restarted,  // the temporary copy replaced "Launcher.exe" and started it: close this one
    Failed,     // the copy or the start failed: show string 83 as a fatal notice
};

struct ReplaceLoaderRun {
    std::string executablePath;  // the running file
    std::string installFolder;   // logged only
    bool fast = false;           // this launcher runs with "/fast"
    LogSink log;
    std::function<void()> showRestarting;  // status page phase 1; may be empty
    int attempts = 101;                    // copy attempts (at least one is made)
    std::uint32_t retryWaitMs = 250;       // pause after a failed attempt
};

// Completes or cleans up a replacement: when the running file is "Launcher.tmp.exe" (any letter
// case), copies it over "Launcher.exe" in its folder (retrying) and starts that with "/fast" when
// fast; otherwise deletes a "Launcher.tmp.exe" lying beside the running file.
// The copy goes to a temporary name beside the target and is renamed over it, so "Launcher.exe"
// is at every moment either the old file or the complete new one; it gets the permission bits of
// the running file.
ReplaceResult ReplaceLoader(const ReplaceLoaderRun& run);

// Starts "Launcher.tmp.exe" of the installation folder with "/fast" (when fast) and "/restart"
// as its arguments, working directory the installation folder. Logs "Create process %s from %s"
// before the start and "Process started succesful" after a successful one. False when it could
// not be started.
bool StartNewBuild(const std::string& installFolder, bool fast, const LogSink& log);
