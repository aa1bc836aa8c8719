/*
 * Builds the client's path and command line, finds its running window or processes, and watches
 * one start. CClientWatcher::Run spawns the client, waits for it to signal a named event and
 * reports the outcome to the owner's window with a posted message; on timeout it terminates the
 * client processes.
 */
#include "core/client_launch.h"

#include <vector>

#include "common/messages.h"
#include "platform/fs.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/window.h"

std::string ClientExecutablePath(const std::string& installFolder, const std::string& fileName) {
    if (installFolder.empty() || fileName.empty()) return std::string();  // nothing to start
    std::string folder = installFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/" + platform::ToPosixPath(fileName);
}

std::string ClientArguments(const ClientStartInfo& info) {
    std::string arguments;
    // Every part begins with a blank, so a non-empty result starts with one and appends directly
    // to the quoted executable.
    if (!info.arguments.empty()) arguments += " " + info.arguments;
    // The operator's own arguments are a command-line fragment; every value after them is one
    // argument, whatever blanks, quotes or backslashes it holds.
    arguments += " -server " + platform::QuoteArgument(info.serverUrl);
    // -server is always present, even for an empty address; the other three only when set.
    if (!info.affiliateId.empty())
        arguments += " -affiliateid " + platform::QuoteArgument(info.affiliateId);
    if (!info.referrerId.empty())
        arguments += " -referrerid " + platform::QuoteArgument(info.referrerId);
    if (!info.promoCode.empty())
        arguments += " -promocode " + platform::QuoteArgument(info.promoCode);
    return arguments;
}

std::string ClientCommandLine(const ClientStartInfo& info) {
    return "\"" + info.executable + "\"" + ClientArguments(info);
}

platform::HWND FindClientWindow(const std::string& windowClass, const std::string& shortName,
                                platform::HWND sender, const LogSink& log) {
    const auto write = [&](std::string_view text, bool lineEnd) {
        if (log) log(text, lineEnd);
    };
    write("Searching for client windows...", true);
    // The name is sent with its terminating NUL, which the size counts.
    const std::string identity = shortName + '\0';
    for (const platform::HWND window : platform::EnumWindows()) {
        const std::string className = platform::GetClassName(window);
        if (className.empty() || className != windowClass) continue;
        write("Found client window, checking Id... ", false);
        platform::LRESULT answer = 0;
        if (!platform::SendCopyData(window, sender, kIdentityDataKind, identity.data(),
                                    static_cast<std::uint32_t>(identity.size()), kIdentityTimeoutMs,
                                    &answer)) {
            write("failed to send message.", true);
            continue;
        }
        // A zero answer means the window belongs to another client; the first window answering
        // non-zero is returned, and 0 when none does.
        if (answer == 0) {
            write("doesn't match.", true);
            continue;
        }
        write("match.", true);
        return window;
    }
    return 0;
}

std::vector<int> ProcessesRunning(const std::string& executable) {
    std::vector<int> found;
    std::vector<int> ids;
    // A failed listing yields no processes, so ClientProcessRunning reads false and
    // TerminateClientProcesses returns 0.
    if (!platform::ListProcessIds(ids)) return found;
    const int self = platform::CurrentProcessId();
    for (const int pid : ids) {
        if (pid == self) continue;
        const std::string path = platform::ExecutablePathOf(pid);
        // Processes whose path cannot be read are skipped; the match ignores case.
        if (!path.empty() && platform::EqualsNoCase(path, executable)) found.push_back(pid);
    }
    return found;
}

bool ClientProcessRunning(const std::string& executable) {
    return !ProcessesRunning(executable).empty();
}

int TerminateClientProcesses(const std::string& executable) {
    int count = 0;
    for (const int pid : ProcessesRunning(executable)) {
        // Counts only processes the call actually terminated.
        if (platform::TerminateProcess(pid)) ++count;
    }
    return count;
}

CClientWatcher::CClientWatcher(platform::HWND window, ClientStartInfo info,
                               std::string workingDirectory, std::uint32_t startTimeoutMs,
                               LogSink log)
    : window_(window),
      info_(std::move(info)),
      workingDirectory_(std::move(workingDirectory)),
      startTimeoutMs_(startTimeoutMs),
      log_(std::move(log)) {}

// Waits with no time limit before the object goes.
CClientWatcher::~CClientWatcher() { Wait(platform::kInfinite); }

void CClientWatcher::Run() {
    platform::NamedEvent started;
    // The event exists before the spawn, so a client that signals at once is not missed.
    const bool watching = started.Create(kClientStartEventName);
    if (!watching) log_("Cannot create the client start event: " + started.Error());
    platform::SpawnOptions options;
    options.workingDirectory = workingDirectory_;
    const int pid = platform::Spawn(info_.executable, ClientArguments(info_), options);
    if (pid <= 0) {
        platform::PostMessage(window_, msg::kClientStartFailed, 0, 0);
        return;
    }
    // Without the event nobody can tell when the client is up: it is taken as started.
    const bool up = !watching || started.Wait(startTimeoutMs_);
    // Closed before posting; the watch is over either way.
    started.Close();
    if (up) {
        platform::PostMessage(window_, msg::kClientStarted, 0, 0);
        return;
    }
    // On timeout every process running the executable, apart from this one, is terminated, not
    // only the one just spawned.
    TerminateClientProcesses(info_.executable);
    platform::PostMessage(window_, msg::kClientStartFailed, 0, 0);
}
