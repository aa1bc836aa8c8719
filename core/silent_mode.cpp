/*
 * Finds the other processes running the same executable, asks the first of them, window by window,
 * whether it is downloading silently, and turns the result into a SilentDownloadMode. The question
 * travels as a window message. The answer comes back through a named pipe that the asker creates
 * under the other process's id, and that the other side opens under its own id in
 * AnswerSilentQuery. The remaining functions reach every window of a launcher through
 * WindowsOfProcess, which filters the windows from platform::EnumWindows by process id.
 */
#include "core/silent_mode.h"

#include "common/messages.h"
#include "core/client_launch.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/window.h"

namespace {

// Any value the switch does not name is also reported as sdmFull.
const char* ModeName(SilentDownloadMode mode) {
    switch (mode) {
        case sdmRun:
            return "sdmRun";
        case sdmExit:
            return "sdmExit";
        case sdmFull:
            break;
    }
    return "sdmFull";
}

// Asks one window of the other launcher; the answer byte comes through the pipe named after that
// launcher, which it writes while it handles the message.
void QueryWindow(platform::HWND window, int processId, SilentDecision& decision,
                 const LogSink& log) {
    // The pipe has to exist before the message is sent, because the other launcher writes its
    // answer while it handles that message.
    platform::NamedPipe pipe;
    if (!pipe.Create(SilentPipeName(processId))) {
        log("OnEnumSilentDownloadLauncherWindow: CreatePipe .. fail (" + pipe.Error() + ")");
        return;
    }
    platform::LRESULT ignored = 0;
    // When the send fails or times out, nothing is read, and the decision keeps whatever answer it
    // already holds.
    if (platform::SendMessageTimeout(window, msg::kSilentQuery, 0, 0, kLauncherSendTimeoutMs,
                                     &ignored)) {
        std::uint8_t answer = 0;
        // Only the launcher asked may answer: another process that took the pipe first is not
        // listened to.
        if (pipe.ReadExact(&answer, 1) && pipe.PeerProcessId() == processId) {
            // Each window that answers overwrites both fields, so the last answering window
            // decides. kAnswerSilent clears both fields.
            decision.otherNotSilent = answer == kAnswerNotSilent;
            decision.otherWithoutIcon = answer == kAnswerSilentWithoutIcon;
        }
    }
    pipe.Close();
}

}  // namespace

std::string SilentPipeName(int processId) { return "launcher_silent_" + std::to_string(processId); }

std::vector<platform::HWND> WindowsOfProcess(int processId) {
    std::vector<platform::HWND> windows;
    for (const platform::HWND window : platform::EnumWindows()) {
        if (platform::GetWindowProcessId(window) == processId) windows.push_back(window);
    }
    return windows;
}

SilentDecision DecideSilentMode(const SilentDecisionInput& input, const LogSink& log) {
    SilentDecision decision;
    std::vector<int> ids;
    // If the process list cannot be read, the mode stays at its default sdmFull and only the
    // result is logged.
    if (platform::ListProcessIds(ids)) {
        // A launcher whose program was replaced by a newer build since it started (it is ending,
        // and the new build starts beside it) runs another file under the same name.
        std::vector<int> others;
        for (const int pid : ProcessesRunning(input.executablePath)) {
            if (platform::ProcessRunsFile(pid, input.executablePath)) others.push_back(pid);
        }
        if (!others.empty()) {
            decision.otherProcess = others.front();
            // The other launcher is taken as not silent until one of its windows answers
            // otherwise. With no window, or no answer, the result is sdmExit.
            decision.otherNotSilent = true;
            std::string list;
            for (const int pid : others) list += " " + std::to_string(pid);
            log("Other launchers of this executable:" + list);
            log("Searching for launcher windows...");
            for (const platform::HWND window : WindowsOfProcess(decision.otherProcess)) {
                QueryWindow(window, decision.otherProcess, decision, log);
            }
        }
        // Tracing the cases: with no other launcher, an uninstaller run or "/restart", the result
        // is sdmFull. With one other launcher that answered silent and silentDownload on, the
        // result is sdmRun. With two others, whatever they answered, the result is sdmExit.
        if (others.empty() || input.mode == rmUninstaller || input.restart) {
            decision.mode = sdmFull;
        } else if (others.size() == 1 && !decision.otherNotSilent && input.silentDownloadAllowed) {
            decision.mode = sdmRun;
        } else {
            decision.mode = sdmExit;
        }
    }
    log(std::string("SilentDownloadMode == ") + ModeName(decision.mode));
    return decision;
}

bool AnswerSilentQuery(std::uint8_t answer, const LogSink& log) {
    log("AnswerSilentDownload()");
    platform::NamedPipe pipe;
    // The name is built from this process's own id, which matches the name the asker created from
    // the same id.
    if (!pipe.Open(SilentPipeName(platform::CurrentProcessId()))) {
        log("AnswerSilentDownload() : OpenPipe .. fail (" + pipe.Error() + ")");
        return false;
    }
    // A single byte is written, and the pipe is closed whether or not the write succeeded.
    const bool sent = pipe.Write(&answer, 1);
    if (!sent) log("AnswerSilentDownload() : SendPipe .. fail");
    pipe.Close();
    return sent;
}

void TellLaunchersToLeaveSilentMode(const std::string& executablePath, const LogSink& log) {
    for (const int pid : ProcessesRunning(executablePath)) {
        for (const platform::HWND window : WindowsOfProcess(pid)) {
            log("Tell launcher " + std::to_string(pid) + " to leave the silent download");
            // The message is posted, not sent, so this does not wait for the other launchers to
            // handle it.
            platform::PostMessage(window, msg::kSilentOff, 0, 0);
        }
    }
}

void ShowWindowsOfLauncher(int processId, const LogSink& log) {
    for (const platform::HWND window : WindowsOfProcess(processId)) {
        platform::LRESULT ignored = 0;
        // A window that does not take the message within the timeout is logged, and the loop moves
        // on to the next window.
        if (!platform::SendMessageTimeout(window, msg::kSilentShowDialog, 0, 0,
                                          kLauncherSendTimeoutMs, &ignored)) {
            log("Launcher " + std::to_string(processId) + " does not answer: its window stays");
        }
    }
}
