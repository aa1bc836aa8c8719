// Runs the built Relaymate.exe against a launcher stand-in of this test: a published window that
// records the assistant's messages and the server end of the pipe, on an isolated machine.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assistant/protocol.h"
#include "platform/named_pipe.h"
#include "platform/types.h"
#include "support/temp_dir.h"

namespace relaymate_test {

struct Received {
    platform::UINT message;
    platform::WPARAM w;
    platform::LPARAM l;
    bool operator==(const Received&) const = default;
};

// A published window of this process, on a thread of its own, that keeps every assistant message.
class RecordingWindow {
public:
    RecordingWindow();
    ~RecordingWindow();
    platform::HWND hwnd() const { return hwnd_; }
    std::vector<Received> All();
    // Forgets what arrived (before the next run).
    void Clear();
    // Waits for the first message that matches; false after 20 s.
    bool WaitFor(const std::function<bool(const Received&)>& match, Received* found = nullptr);

private:
    std::thread thread_;
    platform::HWND hwnd_ = 0;
    std::mutex mutex_;  // guards received_
    std::vector<Received> received_;
};

class RelaymateTest : public testing_support::IsolatedSystemTest {
protected:
    static std::string Exe() { return RELAYMATE_EXE_PATH; }
    std::string Sys(const std::string& path) const { return root_ / ("sys" + path); }

    // A block for command with the installation folder and the client inside it.
    assistant::AssistantData Block(std::uint32_t command, const std::string& folder) const;
    // Registers the folder in the machine's install-folder list.
    void Register(const std::string& folder) const;
    // A folder holding Launcher.exe, a client, data files, a subfolder.
    void MakeInstallation(const std::string& folder) const;

    // Runs the assistant for one command message (or raw bytes); returns the messages that
    // arrived until its work result (or until it ended). afterSend runs once the message is
    // written, with the pipe still open.
    std::vector<Received> Run(const std::string& bytes,
                              const std::function<void(platform::NamedPipe&)>& afterSend = {});
    std::vector<Received> RunCommand(const assistant::AssistantData& data,
                                     const std::vector<assistant::IconEntry>& entries = {});
    // The work result among the messages (command, code); {0, -1} when none came.
    static std::pair<platform::WPARAM, platform::LPARAM> WorkResult(
        const std::vector<Received>& all);

    RecordingWindow window_;
};

// Every path below root with its kind and, for files, its bytes; "skip" paths (relative) are left
// out.
std::vector<std::string> TreeOf(const std::string& root, const std::vector<std::string>& skip);

}  // namespace relaymate_test
