// CAssistantClient: the launcher's end of the elevated assistant. Owns the private folder the
// assistant program is written to, its path (kept for the rest of the run), and the server end of
// the pipe the command travels on. Lives on the dialog thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/named_pipe.h"
#include "platform/types.h"

class CAssistantClient {
public:
    using LogFn = std::function<void(std::string_view text, bool lineEnd)>;
    // Starts the program elevated with the command line; the pid, or -1 with the reason in
    // failure (platform::SpawnElevated).
    using SpawnFn = std::function<int(const std::string& exe, const std::string& commandLine,
                                      const std::string& workingDirectory, std::string& failure)>;

    // What became of the started assistant, as the dialog's watch timer sees it.
    enum class Watch {
        Idle,        // nothing started, or its result has arrived and the process has ended
        Working,     // it runs, or it has just ended and its last messages may still be on the way
        Refused,     // pkexec did not grant the rights (dismissed, not authorised, no agent)
        Vanished,    // it ended without a result
    };

    CAssistantClient(LogFn log, SpawnFn spawn) : log_(std::move(log)), spawn_(std::move(spawn)) {}
    ~CAssistantClient();
    CAssistantClient(const CAssistantClient&) = delete;
    CAssistantClient& operator=(const CAssistantClient&) = delete;

    // Writes Relaymate.exe from resource 132 into a new private folder (0700, unpredictable name
    // that starts with the product's name, "Talvora-installer-XXXXXX", because the system's
    // password prompt shows the path) under the temporary folder, once per run; later calls
    // write the same path again. Logs "Put Relaymate to temp .. " with "OK" or "Fail".
    bool WriteOut(const std::string& productName);
    // Creates (or reuses) the pipe named after the assistant's path and starts the assistant
    // elevated with the window's handle as its argument (directly when this process is root,
    // otherwise through pkexec). Logs the pipe name and both steps.
    bool Start(platform::HWND window);
    // Writes the command message to the connected client; false when the pipe is not open, the
    // write fails, or the client is not the started assistant (refused: logged, the pipe
    // closed, PeerRefused() true).
    bool Send(const std::string& message);
    bool PeerRefused() const { return peerRefused_; }
    // Logs "Send cancel to Relaymate" and writes the cancel word when the pipe is open.
    void SendCancel();
    // Flushes, disconnects and closes the pipe.
    void ClosePipe() { pipe_.Close(); }
    // Deletes the written assistant and its private folder ("Delete Relaymate from temp").
    void DeleteFromTemp();

    const std::string& Path() const { return path_; }
    bool PipeOpen() const { return pipe_.IsOpen(); }
    // The process started last (-1: none).
    int ProcessId() const { return pid_; }

    // The assistant's result (or its own refusal) has arrived: the watch ends.
    void ResultArrived() { awaiting_ = false; }
    // Looks whether the started process has ended and what that means; nowMs is the tick count.
    // An ended process is given kResultGraceMs for the messages it sent before it ended.
    Watch Poll(std::uint32_t nowMs);
    // The exit status of the ended process (-1 while it runs or when it is unknown).
    int ExitCode() const { return exitCode_; }

    static constexpr std::uint32_t kResultGraceMs = 2000;

private:
    // The connected process runs the written assistant, or descends from the started process.
    bool PeerIsStartedAssistant();

    LogFn log_;
    SpawnFn spawn_;
    std::string folder_;
    std::string path_;
    platform::NamedPipe pipe_;
    int pid_ = -1;
    bool peerRefused_ = false;
    // The watch of the started process.
    bool awaiting_ = false;
    bool ended_ = false;
    int exitCode_ = -1;
    std::uint32_t endedAtMs_ = 0;
};
