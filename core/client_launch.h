// Starting the game client: its command line, recognising a client that already runs (window
// class plus an identity handshake), activating it, the client's processes, and the watcher
// thread that waits for a started client to report that it is up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_sink.h"
#include "common/thread.h"
#include "platform/types.h"

// The manual-reset event a started client sets once it is up.
inline constexpr const char* kClientStartEventName = "{E44BFF50-25BA-49A3-9C71-EBC1AAC8D22E}";
// WM_COPYDATA data kind of the identity handshake, and how long a client may take to answer it.
inline constexpr std::uintptr_t kIdentityDataKind = 1000;
inline constexpr std::uint32_t kIdentityTimeoutMs = 5000;
// How long a started client may take to set the start event.
inline constexpr std::uint32_t kClientStartTimeoutMs = 120000;

// What a client start needs; values as the settings and the branded blocks give them.
struct ClientStartInfo {
    std::string executable;  // install folder, '/', the client's file name (POSIX path)
    std::string arguments;   // the client's extra arguments (may be empty)
    std::string serverUrl;
    std::string affiliateId;
    std::string referrerId;
    std::string promoCode;
};

// The client executable's path: install folder + "\" + file name, at the file-system boundary;
// empty while either is unknown.
std::string ClientExecutablePath(const std::string& installFolder, const std::string& fileName);
// The whole command line: the executable in double quotes, then the arguments, " -server " and
// the URL, and " -affiliateid ", " -referrerid ", " -promocode " with each value that is set.
// Values go in as they are.
std::string ClientCommandLine(const ClientStartInfo& info);
// The part after the quoted executable (what the client's own argument list is made of).
std::string ClientArguments(const ClientStartInfo& info);

// The first published window whose class is windowClass (exact) and whose owner answers the
// identity handshake (shortName with its terminating zero, sent by sender) with a non-zero
// result; 0 when none does. Logs the search as it goes.
platform::HWND FindClientWindow(const std::string& windowClass, const std::string& shortName,
                                platform::HWND sender, const LogSink& log);

// The processes other than this one whose executable is `executable` (compared ignoring case).
std::vector<int> ProcessesRunning(const std::string& executable);
// Whether any of them runs.
bool ClientProcessRunning(const std::string& executable);
// Ends every such process; gives their number.
int TerminateClientProcesses(const std::string& executable);

// The watcher: creates the start event, starts the client and waits for the event. Posts
// kClientStarted (2524, wParam 0) to the window when the client set it in time; otherwise ends
// the client's processes and posts kClientStartFailed (2525). A client that cannot be started
// is reported as failed at once. When the event cannot be created (the IPC folder is refused),
// the cause goes to the log and the started client is reported as started without waiting: a
// client must never be killed for an event it could not set. Works on its own copies of the
// command line and path; the controller's thread starts it and, at shutdown, gives it up without
// waiting. The log sink is called from the watcher's thread.
class CClientWatcher : public CThread {
public:
    CClientWatcher(platform::HWND window, ClientStartInfo info, std::string workingDirectory,
                   std::uint32_t startTimeoutMs = kClientStartTimeoutMs, LogSink log = {});
    ~CClientWatcher() override;

protected:
    void Run() override;

private:
    const platform::HWND window_;
    const ClientStartInfo info_;
    const std::string workingDirectory_;
    const std::uint32_t startTimeoutMs_;
    const LogSink log_;
};
