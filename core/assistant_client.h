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
    // Starts the program elevated with the command line; the pid or -1 (platform::SpawnElevated).
    using SpawnFn = std::function<int(const std::string& exe, const std::string& commandLine,
                                      const std::string& workingDirectory)>;

    CAssistantClient(LogFn log, SpawnFn spawn) : log_(std::move(log)), spawn_(std::move(spawn)) {}
    ~CAssistantClient();
    CAssistantClient(const CAssistantClient&) = delete;
    CAssistantClient& operator=(const CAssistantClient&) = delete;

    // Writes Relaymate.exe from resource 132 into a new private folder (0700, unpredictable name)
    // under the temporary folder, once per run; later calls write the same path again. Logs
    // "Put Relaymate to temp .. " with "OK" or "Fail".
    bool WriteOut();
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
};
