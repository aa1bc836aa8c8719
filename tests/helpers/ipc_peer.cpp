// Test helper: the other process of the IPC tests.
//
//   ipc_peer window <class> <title> <report> <identity>
//       publishes a window, writes its handle to <report> and runs its message loop (below)
//       until it receives kPeerQuit (or ends at once on kPeerExit).
//   ipc_peer post-sequence <hwnd> <count>
//       posts kPeerOrdered with wParam 0..count-1, then notifies kPeerOrdered with count..2count-1.
//   ipc_peer post-each <hwnd> <lParam> <message>...
//       posts every message with wParam = its number and the given lParam, then WM_COMMAND with
//       wParam kEndOfPosts, all on one connection, so they arrive in this order.
//   ipc_peer send <hwnd> <message> <lParam>
//       sends the message with wParam 0. Exit 0 when the window handled it, 1 when not.
//   ipc_peer raw-send <hwnd> <socket>
//       connects straight to the socket (not looking in any IPC folder), sends kPeerEcho and posts
//       kPeerOrdered to <hwnd>. Exit 0 when both were refused, 1 when one got through.
//   ipc_peer as-nobody <mode> <argument>...
//       becomes user and group 65534 (nobody), then runs <mode>; exit 4 when the user could not
//       be changed.
//   ipc_peer pipe-server <name> <report>
//       creates the pipe, writes "held" or "refused" to <report>, keeps it until killed.
//   ipc_peer pipe-client <name>
//       opens the pipe, writes its own pid and the server's pid (as seen from here) as two
//       little-endian 32-bit numbers, then waits for one byte. Exit 0 when all went well.
//   ipc_peer record-window <report> <record>
//       publishes a window that takes the elevated assistant's messages (2324..2326), writes its
//       handle to <report> and appends "<message> <wParam> <lParam>" lines to <record> for each;
//       runs until killed.
//   ipc_peer signal <name>
//       signals the named event; exit 0 when it existed.
#include <grp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ipc_socket.h"
#include "platform/message_queue.h"
#include "platform/named_event.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/window.h"
#include "platform/window_frame.h"

namespace {

using namespace platform;

// Messages the test window understands (the tests use the same numbers).
constexpr UINT kPeerOrdered = WM_USER + 1;        // posted: wParam must count up from 0
constexpr UINT kPeerQueryOrder = WM_USER + 2;     // sent: how many arrived in order, -1 if not
constexpr UINT kPeerHang = WM_USER + 3;           // blocks the owner thread for wParam ms
constexpr UINT kPeerQueryCommand = WM_USER + 4;   // sent: the last WM_COMMAND wParam
constexpr UINT kPeerQueryActivate = WM_USER + 5;  // sent: how many WM_ACTIVATE/WA_ACTIVE came
constexpr UINT kPeerQuit = WM_USER + 7;
constexpr UINT kPeerEcho = WM_USER + 8;  // sent: wParam + lParam
// sent: sends kPeerEcho(lParam, 1) to the window wParam and returns its result, or -1
constexpr UINT kPeerCallBack = WM_USER + 9;
constexpr UINT kPeerExit = WM_USER + 10;  // ends the process at once (exit, no clean-up)
constexpr std::uintptr_t kIdentityKind = 1000;
constexpr WPARAM kEndOfPosts = 0xE0D;

// The window takes its own messages from other processes: their parameters are numbers.
bool AcceptsPeerMessage(UINT msg) {
    return IsPlatformRemoteMessage(msg) || (msg >= WM_USER && msg <= kPeerExit);
}

// FNV-1a over the bytes, so the test can tell that the exact bytes arrived.
std::uint32_t Fingerprint(const void* data, std::uint32_t size) {
    std::uint32_t hash = 2166136261u;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::uint32_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

int RunWindow(const std::string& className, const std::string& title, const std::string& report,
              const std::string& identity) {
    long long next = 0;
    bool inOrder = true;
    WPARAM lastCommand = 0;
    int activations = 0;
    const HWND hwnd = CreateWindow(className, title, [&](HWND, UINT msg, WPARAM w, LPARAM l) {
        switch (msg) {
            case kPeerOrdered:
                if (static_cast<long long>(w) != next) inOrder = false;
                ++next;
                return LRESULT{0};
            case kPeerQueryOrder:
                return static_cast<LRESULT>(inOrder ? next : -1);
            case kPeerHang:
                SleepMs(static_cast<std::uint32_t>(w));
                return LRESULT{0};
            case WM_COMMAND:
                lastCommand = w;
                return LRESULT{0};
            case kPeerQueryCommand:
                return static_cast<LRESULT>(lastCommand);
            case WM_ACTIVATE:
                if (w == WA_ACTIVE) ++activations;
                return LRESULT{0};
            case kPeerQueryActivate:
                return static_cast<LRESULT>(activations);
            case kPeerEcho:
                return static_cast<LRESULT>(w) + l;
            case kPeerQuit:
                PostQuitMessage(0);
                return LRESULT{0};
            case kPeerCallBack: {
                LRESULT answer = 0;
                return SendMessageTimeout(static_cast<HWND>(w), kPeerEcho, static_cast<WPARAM>(l),
                                          1, 5000, &answer)
                           ? answer
                           : LRESULT{-1};
            }
            case kPeerExit:
                std::exit(0);
            case WM_COPYDATA: {
                const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(l);
                if (copy->dwData == kIdentityKind) {
                    const std::string expected = identity + '\0';
                    return LRESULT{copy->cbData == expected.size() && copy->lpData &&
                                   std::string(static_cast<const char*>(copy->lpData),
                                               copy->cbData) == expected};
                }
                return static_cast<LRESULT>((static_cast<std::uint64_t>(copy->dwData) << 32) |
                                            Fingerprint(copy->lpData, copy->cbData));
            }
            default:
                return LRESULT{0};
        }
    });
    if (hwnd == 0 || !PublishWindow(hwnd, AcceptsPeerMessage)) return 3;
    if (!WriteWholeFile(report + ".tmp", std::to_string(hwnd)) ||
        std::rename((report + ".tmp").c_str(), report.c_str()) != 0) {
        return 3;
    }
    Message msg;
    while (GetMessage(msg)) DispatchMessage(msg);
    DestroyWindow(hwnd);
    return 0;
}

int PostSequence(HWND hwnd, int count) {
    for (int i = 0; i < count; ++i) {
        if (!PostMessage(hwnd, kPeerOrdered, static_cast<WPARAM>(i), 0)) return 1;
    }
    for (int i = count; i < 2 * count; ++i) {
        if (!SendNotifyMessage(hwnd, kPeerOrdered, static_cast<WPARAM>(i), 0)) return 1;
    }
    return 0;
}

int PostEach(HWND hwnd, LPARAM lParam, char** messages, int count) {
    for (int i = 0; i < count; ++i) {
        const UINT msg = static_cast<UINT>(std::strtoul(messages[i], nullptr, 0));
        if (!PostMessage(hwnd, msg, msg, lParam)) return 1;
    }
    return PostMessage(hwnd, WM_COMMAND, kEndOfPosts, 0) ? 0 : 1;
}

int Send(HWND hwnd, UINT msg, LPARAM lParam) {
    LRESULT result = 0;
    return SendMessageTimeout(hwnd, msg, 0, lParam, 5000, &result) ? 0 : 1;
}

int RawSend(HWND hwnd, const std::string& socket) {
    const int fd = ipc::ConnectTo(socket);
    if (fd < 0) return 0;
    wire::FrameHeader send;
    send.kind = wire::FrameKind::kSend;
    send.hwnd = hwnd;
    send.message = kPeerEcho;
    send.wParam = 1;
    send.lParam = 2;
    send.timeoutMs = 2000;
    wire::FrameHeader post;
    post.hwnd = hwnd;
    post.message = kPeerOrdered;
    const std::string frames = wire::EncodeFrame(send, nullptr) + wire::EncodeFrame(post, nullptr);
    bool handled = false;
    if (ipc::WriteAll(fd, frames.data(), frames.size())) {
        unsigned char bytes[wire::kReplySize];
        wire::Reply reply;
        handled = ipc::ReadAll(fd, bytes, sizeof bytes, 2000) == ipc::ReadStatus::kOk &&
                  wire::DecodeReply(bytes, reply) && reply.handled;
    }
    close(fd);
    return handled ? 1 : 0;
}

int PipeServer(const std::string& name, const std::string& report) {
    NamedPipe pipe;
    const bool held = pipe.Create(name);
    if (!WriteWholeFile(report, held ? "held" : "refused")) return 3;
    if (!held) return 1;
    for (;;) SleepMs(1000);
}

void PutU32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

int PipeClient(const std::string& name) {
    NamedPipe pipe;
    if (!pipe.Open(name)) return 1;
    unsigned char ids[8];
    PutU32(ids, static_cast<std::uint32_t>(CurrentProcessId()));
    PutU32(ids + 4, static_cast<std::uint32_t>(pipe.PeerProcessId()));
    if (!pipe.Write(ids, sizeof ids)) return 1;
    char ack = 0;
    return pipe.ReadExact(&ack, 1) ? 0 : 1;
}

int RecordWindow(const std::string& report, const std::string& record) {
    const HWND hwnd =
        CreateWindow("RecordClass", "Record", [&](HWND, UINT msg, WPARAM w, LPARAM l) {
            std::string lines;
            ReadWholeFile(record, lines);
            lines += std::to_string(msg) + " " + std::to_string(w) + " " + std::to_string(l) + "\n";
            WriteWholeFile(record, lines);
            return LRESULT{0};
        });
    const auto accepts = [](UINT msg) { return msg >= 2324 && msg <= 2326; };
    if (hwnd == 0 || !PublishWindow(hwnd, accepts)) return 3;
    if (!WriteWholeFile(report + ".tmp", std::to_string(hwnd)) ||
        std::rename((report + ".tmp").c_str(), report.c_str()) != 0) {
        return 3;
    }
    Message msg;
    while (GetMessage(msg)) DispatchMessage(msg);
    return 0;
}

int Run(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (mode == "window" && argc == 6) return RunWindow(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "post-sequence" && argc == 4) {
        return PostSequence(static_cast<HWND>(std::atoi(argv[2])), std::atoi(argv[3]));
    }
    if (mode == "post-each" && argc >= 4) {
        return PostEach(static_cast<HWND>(std::atoi(argv[2])),
                        static_cast<LPARAM>(std::strtoll(argv[3], nullptr, 0)), argv + 4, argc - 4);
    }
    if (mode == "send" && argc == 5) {
        return Send(static_cast<HWND>(std::atoi(argv[2])),
                    static_cast<UINT>(std::strtoul(argv[3], nullptr, 0)),
                    static_cast<LPARAM>(std::strtoll(argv[4], nullptr, 0)));
    }
    if (mode == "raw-send" && argc == 4) {
        return RawSend(static_cast<HWND>(std::atoi(argv[2])), argv[3]);
    }
    if (mode == "as-nobody") {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 4;
        return Run(argc - 1, argv + 1);
    }
    if (mode == "pipe-server" && argc == 4) return PipeServer(argv[2], argv[3]);
    if (mode == "pipe-client") return PipeClient(argv[2]);
    if (mode == "record-window" && argc == 4) return RecordWindow(argv[2], argv[3]);
    if (mode == "signal") return NamedEvent::Signal(argv[2]) ? 0 : 1;
    return 2;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
