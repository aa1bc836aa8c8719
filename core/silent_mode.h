// Launchers of one executable asking each other about the silent download: the start-up decision
// of how this launcher runs beside another instance, the answer to another instance's question,
// and the notices one launcher sends the others. Free functions without state, called on the
// dialog thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "core/run_mode.h"
#include "platform/types.h"

// The byte a launcher answers the silent-state question with. Any answer but kNotSilent means
// "silently downloading"; kSilentWithoutIcon also says that no icon is shown for it, so the asker
// shows the other launcher's window instead of leaving the player without one.
constexpr std::uint8_t kAnswerNotSilent = 0;
constexpr std::uint8_t kAnswerSilent = 1;
constexpr std::uint8_t kAnswerSilentWithoutIcon = 2;

// How long a launcher waits for another one to take a synchronous message.
constexpr std::uint32_t kLauncherSendTimeoutMs = 5000;

struct SilentDecisionInput {
    std::string executablePath;  // the running launcher
    RunMode mode = rmUnknown;
    bool restart = false;               // started with "/restart"
    bool silentDownloadAllowed = true;  // the silentDownload setting
};

struct SilentDecision {
    SilentDownloadMode mode = sdmFull;
    int otherProcess = 0;           // the first other instance found; 0 when none
    bool otherNotSilent = false;    // its answer (true when it gave none)
    bool otherWithoutIcon = false;  // it is silent, but shows no icon
};

// The pipe a launcher answers the question on: "launcher_silent_" and its process id.
std::string SilentPipeName(int processId);

// Counts the other processes running this executable; asks the first one, window by window,
// whether it is silently downloading; logs "SilentDownloadMode == ..." for the result.
SilentDecision DecideSilentMode(const SilentDecisionInput& input, const LogSink& log);

// The answering side: writes the answer into this process's silent pipe. Logs
// "AnswerSilentDownload()" and the failures.
bool AnswerSilentQuery(std::uint8_t answer, const LogSink& log);

// The published windows of a process.
std::vector<platform::HWND> WindowsOfProcess(int processId);

// Posts "leave the silent download" (2734) to every window of the other launchers of this
// executable.
void TellLaunchersToLeaveSilentMode(const std::string& executablePath, const LogSink& log);

// Sends "hide your icon and show your window" (2736) to every window of the process, waiting
// for each at most kLauncherSendTimeoutMs.
void ShowWindowsOfLauncher(int processId, const LogSink& log);
