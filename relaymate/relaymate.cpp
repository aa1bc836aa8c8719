/*
 * Runs the assistant once. It parses the launcher window given as the only argument and builds a
 * reporter that posts to that window. It refuses to work without administrator rights, clears
 * pending deletions, and opens the launcher's named pipe, checking that the window's process is
 * the pipe's server. It then reads one command (word, block, icon entries) and serves it while a
 * watcher thread reads the pipe for a cancel word. Finally it reports the result and shuts the
 * pipe down.
 */
#include "relaymate/relaymate.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <thread>

#include "assistant/protocol.h"
#include "install/pending_deletion.h"
#include "platform/clock.h"
#include "platform/elevated_spawn.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/window.h"
#include "relaymate/commands.h"
#include "relaymate/reporter.h"
#include "relaymate/serve_context.h"

using namespace assistant;

namespace {

void Note(const std::string& text) { std::fprintf(stderr, "Relaymate: %s\n", text.c_str()); }

// Accepts only a positive integer that fills the whole text: "123" passes, while "12a", "-5" and
// "" fail.
bool ParseWindow(const std::string& text, platform::HWND& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && out > 0;
}

// Little-endian: bytes {1, 2, 0, 0} give 1 + 2 * 256 = 513. The last byte is widened first, so
// shifting it by 24 stays unsigned.
std::uint32_t Word(const unsigned char (&bytes)[4]) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
}

// Opens the launcher's pipe and checks its server against the window's owner; the system error
// number of the failure, or 0.
int OpenLauncherPipe(platform::NamedPipe& pipe, platform::HWND window) {
    // The pipe's name is derived from this program's own path.
    const std::string name = PipeNameFor(platform::OwnExecutablePath());
    if (!pipe.Open(name)) {
        Note("cannot open the pipe " + name + ": " + pipe.Error());
        // errno may be 0 after a failed Open; ENOENT keeps the returned code non-zero, so the
        // caller still sees a failure.
        return errno != 0 ? errno : ENOENT;
    }
    const int server = pipe.PeerProcessId();
    const int owner = platform::GetWindowProcessId(window);
    // Only a pipe whose server process owns the window named on the command line is kept.
    // Otherwise it is closed and EPERM returned.
    if (server <= 0 || server != owner) {
        Note("the pipe's server (process " + std::to_string(server) +
             ") is not the owner of window " + std::to_string(window) + " (process " +
             std::to_string(owner) + ")");
        pipe.Close();
        return EPERM;
    }
    return 0;
}

// Reads the command message; false after reporting the failure.
bool ReadCommand(platform::NamedPipe& pipe, CReporter& reporter, ServeContext& ctx) {
    // Read order: a 4-byte command word, a block of kBlockSize bytes, then count icon entries of
    // kIconEntrySize bytes each.
    unsigned char word[4] = {};
    if (!pipe.ReadExact(word, sizeof word)) {
        reporter.Result(0, kCntReadPipe);
        return false;
    }
    const std::uint32_t command = Word(word);
    // Commands are numbered 1 to 8; anything else is reported together with the word received.
    if (command < 1 || command > 8) {
        reporter.Result(command, kUnknownPipeCmd);
        return false;
    }
    std::string block(kBlockSize, '\0');
    std::string reason;
    if (!pipe.ReadExact(block.data(), block.size()) || !ReadBlock(block, ctx.data, reason)) {
        if (!reason.empty()) Note("refused the block: " + reason);
        reporter.Result(command, kCntReadPipe);
        return false;
    }
    // The block carries the command again, and both copies must agree.
    if (ctx.data.command != command) {
        Note("refused the block: its command differs from the command word");
        reporter.Result(command, kCntReadPipe);
        return false;
    }
    std::string bytes(kIconEntrySize, '\0');
    // A count of 0 or below reads no icon entries.
    for (std::int32_t i = 0; i < ctx.data.count; ++i) {
        assistant::IconEntry entry;
        if (!pipe.ReadExact(bytes.data(), bytes.size()) || !ReadIconEntry(bytes, entry, reason)) {
            if (!reason.empty()) Note("refused icon entry " + std::to_string(i) + ": " + reason);
            reporter.Result(command, kCntReadPipe);
            return false;
        }
        ctx.icons.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

int RunRelaymate(const std::vector<std::string>& args) {
    platform::HWND window = 0;
    // Without exactly one valid window argument there is no window to report to, so the run ends
    // silently.
    if (args.size() != 1 || !ParseWindow(args[0], window)) return 0;
    CReporter reporter(
        [window](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
            platform::SendNotifyMessage(window, m, w, l);
        },
        [] { return platform::TickCount(); });
    if (!platform::IsAdministrator()) {
        reporter.NotAdmin();
        return 0;
    }
    // Files that an earlier run could not delete (the machine hive's list) go once the machine
    // has restarted since.
    ProcessPendingDeletions([](std::string_view line) { Note(std::string(line)); });
    platform::NamedPipe pipe;
    if (const int error = OpenLauncherPipe(pipe, window); error != 0) {
        // The error number goes in wParam with kCntOpenPipe; Init(0, 0) below reports success.
        reporter.Init(static_cast<platform::WPARAM>(error), kCntOpenPipe);
        return 0;
    }
    reporter.Init(0, 0);

    std::atomic<bool> cancel{false};
    ServeContext ctx{{}, {}, cancel, reporter};
    // Without the peer's user id the command is not read, and the failure is reported as a pipe
    // read failure for command 0.
    if (!pipe.PeerUserId(ctx.launcherUid)) {
        Note("cannot tell the user of the launcher's pipe");
        reporter.Result(0, kCntReadPipe);
        pipe.Close();
        return 0;
    }
    if (!ReadCommand(pipe, reporter, ctx)) {
        pipe.Close();
        return 0;
    }
    // The watcher reads from the pipe while the serving thread only reports through the window:
    // the pipe has one reader from here on.
    std::thread watcher([&pipe, &cancel] {
        unsigned char word[4];
        // Words other than the cancel word are ignored. The loop ends when a read fails, including
        // after Shutdown.
        while (pipe.ReadExact(word, sizeof word)) {
            if (Word(word) == eLauncherCmd_Cancel) {
                cancel.store(true);
                return;
            }
        }
    });
    // A result is reported only when ServeCommand returns true.
    if (ServeCommand(ctx)) reporter.Result(ctx.data.command, ctx.result);
    // Ends the watcher's read, which may still wait for a word that never comes.
    pipe.Shutdown();
    // Joined before Close and before cancel and pipe leave scope, because the thread holds
    // references to both.
    watcher.join();
    pipe.Close();
    // Always 0; every outcome is reported to the window instead.
    return 0;
}
