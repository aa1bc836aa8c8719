// The launcher's role for this run: interpretation of the parsed arguments and the run-mode
// decision from the switches and from where the executable lies. Pure functions over a small
// environment description, called by the controller's init on the dialog thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_sink.h"
#include "core/command_line.h"
#include "platform/types.h"

enum RunMode {
    rmUnknown = -1,
    rmInstall = 0,
    rmUpdate = 1,
    rmUninstaller = 2,
    rmDownload = 3,
    rmSetLongName = 4,
};

// How this launcher runs beside another instance of itself: decided once at the start of run.
enum SilentDownloadMode {
    sdmRun = 0,   // another instance downloads silently: only start the client and leave
    sdmFull = 1,  // no other instance: normal behaviour
    sdmExit = 2,  // another instance is active: leave at once without a window
};

// What the controller takes from the arguments before its settings are read.
struct ArgumentState {
    RequestCode request = rcNone;
    std::string commandArgument;
    std::string installFolder;
    platform::HWND requesterWindow = 0;
};

ArgumentState InterpretArguments(RequestCode request, const std::string& secondArgument);

// The decimal window number at the start of a "/download" argument; 0 when not numeric or out of
// the range of a window handle.
platform::HWND ParseRequesterWindow(std::string_view argument);

struct RunModeInput {
    RequestCode request = rcNone;
    std::string executablePath;  // full path of the running executable
    std::string installFolder;   // from the arguments (set-long-name only)
    std::vector<std::string> registeredFolders;
    std::function<bool(const std::string&)> fileExists;
    bool fast = false;
};

struct RunModeDecision {
    RunMode mode = rmUnknown;
    bool portable = false;
    bool needsNetwork = false;
    bool fast = false;
    int sizeVariant = 0;
};

RunModeDecision DecideRunMode(const RunModeInput& input, const LogSink& log);

// What the command line and the run-mode decision say about this run. Set by the controller's
// init; the install folder may still change in rmInstall when the user picks another one.
struct RunState {
    RequestCode request = rcNone;
    std::string commandArgument;
    std::string uninstallArgument;
    std::string installFolder;
    std::string chosenFolder;  // starting folder of the folder chooser
    platform::HWND requesterWindow = 0;
    RunMode mode = rmUnknown;
    bool portable = false;
    bool needsNetwork = false;
    int sizeVariant = 0;
    bool fast = false;
    bool restart = false;
    SilentDownloadMode silentMode = sdmFull;
};

// Derived folders (plain concatenation, no normalisation).
std::string ExecutableFolder(std::string_view executablePath);
std::string ExecutableFileName(std::string_view executablePath);
std::string TemporaryFolderOf(std::string_view installFolder);
std::string ExternalAppsFolderOf(std::string_view installFolder);
std::string PortableMarkerOf(std::string_view folder);
