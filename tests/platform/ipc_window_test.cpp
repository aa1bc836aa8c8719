// Windows of other processes: endpoints, frames and messages between processes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ipc_folder.h"
#include "platform/ipc_socket.h"
#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/sysroot.h"
#include "platform/window.h"
#include "platform/window_endpoint.h"
#include "platform/window_frame.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Clock;
using testing_support::MsSince;
using testing_support::WaitUntil;

// The messages of tests/helpers/ipc_peer.cpp.
constexpr UINT kPeerOrdered = WM_USER + 1;
constexpr UINT kPeerQueryOrder = WM_USER + 2;
constexpr UINT kPeerHang = WM_USER + 3;
constexpr UINT kPeerQueryCommand = WM_USER + 4;
constexpr UINT kPeerQueryActivate = WM_USER + 5;
constexpr UINT kPeerQuit = WM_USER + 7;
constexpr UINT kPeerEcho = WM_USER + 8;
constexpr UINT kPeerCallBack = WM_USER + 9;
// kPeerExit is the highest of these ids, and AcceptsPeerMessage uses it as the top of its range.
constexpr UINT kPeerExit = WM_USER + 10;

// The test windows take the peer's messages from outside as well as the platform's own.
bool AcceptsPeerMessage(UINT msg) {
    // Accepts everything the platform's own check does, plus WM_USER up to kPeerExit. For example,
    // WM_USER + 9 passes and WM_USER + 11 does not.
    return IsPlatformRemoteMessage(msg) || (msg >= WM_USER && msg <= kPeerExit);
}

// Same helper program as in the pipe tests, started here either as a window owner or as a sender.
std::string Helper() { return std::string(TEST_HELPER_DIR) + "/ipc_peer"; }

// Combines each byte by xor and then multiply, wrapping modulo 2^32, so an empty string returns
// the start value. The copy-data test compares this value with the low 32 bits of the peer's
// reply.
std::uint32_t Fingerprint(const std::string& bytes) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
    return hash;
}

// The window of an ipc_peer process; the process is ended at the end of the scope.
class PeerWindow {
public:
    // Starts ipc_peer as "window class title report identity" and waits until the helper writes
    // its window handle, as decimal text, into the report file.
    PeerWindow(const std::string& report, const std::string& className = "GameClass",
               const std::string& title = "Game title", const std::string& identity = "game") {
        pid_ = Spawn(Helper(), JoinCommandLine({"window", className, title, report, identity}));
        if (pid_ <= 0) {
            ADD_FAILURE() << "cannot start ipc_peer";
            return;
        }
        std::string text;
        WaitUntil([&] { return ReadWholeFile(report, text) && !text.empty(); });
        // atoi gives 0 when the report stayed empty or is not a number, and the next line counts
        // that as a failure.
        hwnd_ = static_cast<HWND>(std::atoi(text.c_str()));
        if (hwnd_ <= 0) ADD_FAILURE() << "ipc_peer published no window";
    }
    ~PeerWindow() {
        // A zero wait only asks whether the process has ended. A peer that is still running is
        // killed and then reaped with a 10 s limit; tests that end the peer themselves leave
        // nothing to kill.
        if (pid_ > 0 && !WaitProcess(pid_, 0, nullptr)) {
            TerminateProcess(pid_);
            WaitProcess(pid_, 10000, nullptr);
        }
    }
    HWND hwnd() const { return hwnd_; }
    int pid() const { return pid_; }

private:
    // -1 and 0 mark a peer that never started or never published a window.
    int pid_ = -1;
    HWND hwnd_ = 0;
};

// A published window of this process on a thread of its own that records what it receives.
class LocalWindow {
public:
    // By default the window takes the peer's messages as well as the platform's; passing nullptr
    // leaves it to the default filter.
    explicit LocalWindow(RemoteMessageFilter accepts = AcceptsPeerMessage) {
        std::promise<HWND> created;
        auto window = created.get_future();
        // The window is created on this thread, which also runs the window's message loop, so
        // messages to it are handled while the test thread blocks. The promise hands the handle
        // back to the constructor.
        thread_ = std::thread([this, created = std::move(created),
                               accepts = std::move(accepts)]() mutable {
            const HWND hwnd =
                CreateWindow("LocalClass", "Local title", [this](HWND, UINT msg, WPARAM w, LPARAM) {
                    std::lock_guard lock(mutex_);
                    received_.push_back({msg, w});
                    return LRESULT{0};
                });
            // Handing over 0 when creating or publishing fails keeps the constructor's get() from
            // waiting forever.
            created.set_value(hwnd != 0 && PublishWindow(hwnd, std::move(accepts)) ? hwnd : 0);
            // GetMessage returns false on WM_QUIT, which the destructor posts, and the thread then
            // ends.
            Message msg;
            while (GetMessage(msg)) DispatchMessage(msg);
        });
        // Blocks until the window thread has created and published the window.
        hwnd_ = window.get();
        if (hwnd_ == 0) ADD_FAILURE() << "no local window";
    }
    ~LocalWindow() {
        // WM_QUIT ends the window thread's loop, and join waits for the thread to finish.
        PostMessage(hwnd_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }
    // Returns a copy taken under the lock, so the caller can inspect it while the window thread
    // keeps appending.
    std::vector<std::pair<UINT, WPARAM>> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::thread thread_;
    HWND hwnd_ = 0;
    std::mutex mutex_;  // guards received_
    std::vector<std::pair<UINT, WPARAM>> received_;
};

class IpcWindowTest : public testing_support::IsolatedSystemTest {
protected:
    // Each name gives its own file in the fixture's folder, so peers started one after another
    // never read each other's report.
    std::string Report(const std::string& name = "hwnd") { return root_ / name; }

    // Fails the test without stopping it when the send fails or takes longer than 5 s. The result
    // then stays 0 unless the call wrote it.
    static LRESULT SendOrDie(HWND hwnd, UINT msg, WPARAM w = 0, LPARAM l = 0) {
        LRESULT result = 0;
        EXPECT_TRUE(SendMessageTimeout(hwnd, msg, w, l, 5000, &result)) << "message " << msg;
        return result;
    }
};

// --- Frames ---------------------------------------------------------------------------------

wire::FrameHeader ValidHeader() {
    // A sent WM_COPYDATA for window 77 with three data bytes: the valid starting point for both
    // the round-trip test and the malformed-header test.
    wire::FrameHeader header;
    header.kind = wire::FrameKind::kSend;
    header.hwnd = 77;
    header.message = WM_COPYDATA;
    // Every byte differs, so the byte order of the encoding can be read off the frame.
    header.wParam = 0x1122334455667788ull;
    header.dataKind = 1000;
    header.timeoutMs = 5000;
    header.dataSize = 3;
    return header;
}

TEST(IpcFrameTest, RoundTripKeepsEveryFieldInLittleEndianOrder) {
    const std::string frame = wire::EncodeFrame(ValidHeader(), "abc");
    // The frame is the fixed-size header followed directly by the data.
    ASSERT_EQ(frame.size(), wire::kFrameHeaderSize + 3);
    EXPECT_EQ(frame.substr(0, 4), "LWM1");
    // wParam begins at offset 16 and is written lowest byte first.
    EXPECT_EQ(static_cast<unsigned char>(frame[16]), 0x88) << "wParam low byte first";
    EXPECT_EQ(frame.substr(wire::kFrameHeaderSize), "abc");

    unsigned char bytes[wire::kFrameHeaderSize];
    std::memcpy(bytes, frame.data(), sizeof bytes);
    wire::FrameHeader decoded;
    std::string error;
    ASSERT_TRUE(wire::DecodeFrameHeader(bytes, decoded, error)) << error;
    EXPECT_EQ(decoded.kind, wire::FrameKind::kSend);
    EXPECT_EQ(decoded.hwnd, 77);
    EXPECT_EQ(decoded.message, WM_COPYDATA);
    EXPECT_EQ(decoded.wParam, 0x1122334455667788ull);
    EXPECT_EQ(decoded.dataKind, 1000u);
    EXPECT_EQ(decoded.timeoutMs, 5000u);
    EXPECT_EQ(decoded.dataSize, 3u);

    unsigned char reply[wire::kReplySize];
    // EncodeReply takes the handled flag and the result. Byte 4 of the reply holds a status, which
    // DecodeReply checks.
    wire::EncodeReply({true, -5}, reply);
    wire::Reply back;
    ASSERT_TRUE(wire::DecodeReply(reply, back));
    EXPECT_TRUE(back.handled);
    EXPECT_EQ(back.result, -5);
    reply[4] = 7;
    EXPECT_FALSE(wire::DecodeReply(reply, back)) << "unknown status";
}

TEST(IpcFrameTest, PostedFrameHasTheDocumentedBytes) {
    wire::FrameHeader header;
    header.kind = wire::FrameKind::kPost;
    header.hwnd = 4242;
    header.message = 2574;
    header.wParam = 7;
    header.lParam = 28;
    // Only 32 of the header's bytes are listed; the array initializer zero-fills the rest, where
    // the data kind, time-out and data size of a post all stay 0. Lowest byte first: kind 0x01 for
    // a post, target 4242 = 0x1092, message 2574 = 0x0A0E, wParam 7, and lParam 28 = 0x1C at
    // offset 24.
    const unsigned char expected[wire::kFrameHeaderSize] = {
        0x4C, 0x57, 0x4D, 0x31, 0x01, 0, 0, 0, 0x92, 0x10, 0, 0, 0x0E, 0x0A, 0, 0,
        0x07, 0,    0,    0,    0,    0, 0, 0, 0x1C, 0,    0, 0, 0,    0,    0, 0};
    EXPECT_EQ(wire::EncodeFrame(header, nullptr),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(IpcFrameTest, MalformedHeadersAreRefusedWithAReason) {
    wire::FrameHeader post;
    post.kind = wire::FrameKind::kPost;
    post.hwnd = 77;
    post.message = WM_USER;
    // Each case starts from a valid frame and writes value over size bytes at offset, lowest byte
    // first.
    struct Case {
        const char* what;
        bool copyData;  // start from a sent WM_COPYDATA, else from a posted WM_USER
        int offset;
        int size;
        std::uint32_t value;
    };
    // The offsets follow the layout: 4 for the kind, 6 for padding, 8 for the target, 12 for the
    // message, 32 for the data kind, 40 for the time-out and 44 for the data size. Kind 1 is a
    // post and kind 3 a notification, and neither may carry copy data.
    const Case cases[] = {
        {"bad magic", true, 0, 1, 'X'},
        {"unknown kind", true, 4, 1, 9},
        {"kind zero", true, 4, 1, 0},
        {"padding not zero", true, 6, 1, 1},
        {"posted copy data", true, 4, 1, 1},
        {"notified copy data", true, 4, 1, 3},
        {"data on another message", true, 12, 4, WM_USER},
        {"data kind on another message", false, 32, 1, 1},
        {"data size on another message", false, 44, 4, 1},
        {"data above the limit", true, 44, 4, wire::kMaxFrameData + 1},
        {"data size near 4 GiB", true, 44, 4, 0xFFFFFFFFu},
        {"no target", true, 8, 4, 0},
        {"negative target", true, 8, 4, 0xFFFFFFFCu},
        {"time-out on a post", false, 40, 4, 100},
    };
    for (const Case& c : cases) {
        const std::string frame =
            c.copyData ? wire::EncodeFrame(ValidHeader(), "abc") : wire::EncodeFrame(post, nullptr);
        unsigned char bytes[wire::kFrameHeaderSize];
        std::memcpy(bytes, frame.data(), sizeof bytes);
        wire::FrameHeader decoded;
        std::string error;
        // The unmodified frame must decode first, so each refusal below comes from the patched
        // bytes alone.
        ASSERT_TRUE(wire::DecodeFrameHeader(bytes, decoded, error)) << "base of " << c.what;
        for (int i = 0; i < c.size; ++i) {
            // For "negative target", 0xFFFFFFFC becomes FC FF FF FF at offset 8, which reads as -4
            // when taken as a signed 32-bit target.
            bytes[c.offset + i] = static_cast<unsigned char>(c.value >> (8 * i));
        }
        EXPECT_FALSE(wire::DecodeFrameHeader(bytes, decoded, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(IpcFrameTest, InfoFileParsing) {
    struct Case {
        const char* text;
        bool valid;
        int pid;
        const char* className;
        const char* title;
    };
    // Lines are key=value, split at the first '=', so "title=a=b" keeps "a=b". Unknown keys are
    // ignored, and a missing class or title becomes empty. The pid must be present, positive,
    // plain decimal with no leading zero, and small enough to fit.
    const Case cases[] = {
        {"pid=42\nclass=Game\ntitle=Main window\n", true, 42, "Game", "Main window"},
        {"title=a=b\npid=7", true, 7, "", "a=b"},
        {"pid=42\nextra=ignored\nclass=C\n", true, 42, "C", ""},
        {"class=Game\ntitle=x\n", false, 0, "", ""},
        {"pid=0\n", false, 0, "", ""},
        {"pid=-3\n", false, 0, "", ""},
        {"pid=042\n", false, 0, "", ""},
        {"pid=99999999999\n", false, 0, "", ""},
        {"pid=12x\n", false, 0, "", ""},
        {"", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        const auto info = endpoint::ParseInfo(c.text);
        ASSERT_EQ(info.has_value(), c.valid) << c.text;
        if (!info) continue;
        EXPECT_EQ(info->pid, c.pid) << c.text;
        EXPECT_EQ(info->className, c.className) << c.text;
        EXPECT_EQ(info->title, c.title) << c.text;
    }
}

// --- Endpoints of this process --------------------------------------------------------------

TEST_F(IpcWindowTest, PublishedWindowHasSocketAndInfoUntilDestroyed) {
    const HWND hwnd = CreateWindow("OwnClass", "first", nullptr);
    ASSERT_TRUE(PublishWindow(hwnd));
    EXPECT_TRUE(PublishWindow(hwnd)) << "publishing twice is harmless";
    const std::string socketPath = endpoint::SocketPath(hwnd);
    struct stat st {};
    ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The socket is named "wnd-" plus the decimal handle, inside the IPC folder.
    EXPECT_EQ(socketPath, IpcFolderPath() + "/wnd-" + std::to_string(hwnd));
    struct stat dir {};
    ASSERT_EQ(lstat(IpcFolderPath().c_str(), &dir), 0);
    // The 07777 mask also covers the setuid, setgid and sticky bits, so all of them must be clear.
    EXPECT_EQ(dir.st_mode & 07777, 0700u) << "the folder is private to the user";

    // The info file is line-based, so the title's newline is written as a space, as the expected
    // text shows.
    ASSERT_TRUE(SetWindowText(hwnd, "second\nline"));
    std::string info;
    ASSERT_TRUE(ReadWholeFile(endpoint::InfoPath(hwnd), info));
    EXPECT_EQ(info, "pid=" + std::to_string(getpid()) + "\nclass=OwnClass\ntitle=second line\n");

    const auto all = EnumWindows();
    EXPECT_NE(std::find(all.begin(), all.end(), hwnd), all.end());
    EXPECT_EQ(GetWindowProcessId(hwnd), getpid());

    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(PathExists(socketPath));
    EXPECT_FALSE(PathExists(endpoint::InfoPath(hwnd)));
    // The destroyed window was the only published one, so the list is empty.
    EXPECT_TRUE(EnumWindows().empty());
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0)) << "a destroyed own window is not looked for";
    EXPECT_EQ(GetWindowProcessId(hwnd), 0);
}

TEST_F(IpcWindowTest, EndpointGoesWithTheOwnerThread) {
    HWND hwnd = 0;
    std::thread([&] {
        // The window is created and published on a thread that ends right afterwards; join waits
        // for that end.
        hwnd = CreateWindow("ThreadClass", "", nullptr);
        PublishWindow(hwnd);
    }).join();
    ASSERT_NE(hwnd, 0);
    // Once the owner thread has ended, both of the window's files are already gone.
    EXPECT_FALSE(PathExists(endpoint::SocketPath(hwnd)));
    EXPECT_FALSE(PathExists(endpoint::InfoPath(hwnd)));
}

// A hostile or broken peer: garbage, a frame for another window, a cut-off frame. Each costs the
// peer its connection; the window keeps receiving from others.
TEST_F(IpcWindowTest, MalformedFramesCloseOnlyThatConnection) {
    LocalWindow window;
    const std::string path = endpoint::SocketPath(window.hwnd());

    wire::FrameHeader other;
    other.kind = wire::FrameKind::kPost;
    // A well-formed post, but addressed to a different handle from the window behind this socket.
    other.hwnd = window.hwnd() + 1;
    other.message = WM_USER + 9;
    wire::FrameHeader cut;
    cut.kind = wire::FrameKind::kSend;
    cut.hwnd = window.hwnd();
    cut.message = WM_COPYDATA;
    // The header announces 100 data bytes, but the input is cut after 60: the 48-byte header plus
    // 12 data bytes.
    cut.dataSize = 100;
    const std::string inputs[] = {
        std::string(48, '\xff'),
        wire::EncodeFrame(other, nullptr),
        wire::EncodeFrame(cut, std::string(100, 'x').data()).substr(0, 60),
        "LWM",
    };
    for (const std::string& input : inputs) {
        int fd = ipc::ConnectTo(path);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(ipc::WriteAll(fd, input.data(), input.size()));
        // Inputs shorter than a header, and the cut frame, are closed for writing so the receiver
        // sees the end of the stream instead of waiting for the rest. The two 48-byte inputs are
        // refused as soon as their header is decoded.
        if (input.size() < 48 || input.size() == 60) shutdown(fd, SHUT_WR);
        char byte;
        // A one-byte read can only end with kEnd if the receiver has closed its side.
        EXPECT_EQ(ipc::ReadAll(fd, &byte, 1, 10000), ipc::ReadStatus::kEnd)
            << "the receiver closes the connection";
        ipc::CloseFd(fd);
    }

    wire::FrameHeader good;
    good.kind = wire::FrameKind::kPost;
    good.hwnd = window.hwnd();
    good.message = WM_USER + 10;
    good.wParam = 5;
    const std::string frame = wire::EncodeFrame(good, nullptr);
    int fd = ipc::ConnectTo(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(ipc::WriteAll(fd, frame.data(), frame.size()));
    // A good frame on a new connection must still get through.
    EXPECT_TRUE(WaitUntil([&] { return !window.Received().empty(); }));
    ipc::CloseFd(fd);
    const auto received = window.Received();
    ASSERT_EQ(received.size(), 1u) << "nothing of the malformed input was delivered";
    EXPECT_EQ(received[0], (std::pair<UINT, WPARAM>{WM_USER + 10, 5}));
}

// A window published without a filter of its own takes only the platform's messages with plain
// parameters from outside; the rest never reaches it, and a refused sent message is answered
// "not handled" without ending the connection.
TEST_F(IpcWindowTest, DefaultFilterPassesOnlyPlatformMessagesFromOutside) {
    // Passing nullptr leaves the window to the platform's default filter.
    LocalWindow window(nullptr);
    struct Case {
        wire::FrameKind kind;
        UINT message;
        bool allowed;
    };
    // WM_COMMAND comes again at the end to show that the refusals before it left the connection
    // usable.
    const Case cases[] = {
        {wire::FrameKind::kPost, WM_COMMAND, true},
        {wire::FrameKind::kPost, WM_TIMER, false},
        {wire::FrameKind::kPost, WM_QUIT, false},
        {wire::FrameKind::kPost, WM_NULL, false},
        {wire::FrameKind::kPost, WM_USER, false},
        {wire::FrameKind::kNotify, WM_USER + 1, false},
        {wire::FrameKind::kSend, WM_USER + 2, false},
        {wire::FrameKind::kPost, WM_CLOSE, true},
        {wire::FrameKind::kNotify, WM_ACTIVATE, true},
        {wire::FrameKind::kSend, WM_COMMAND, true},
        {wire::FrameKind::kPost, 2715, false},
        {wire::FrameKind::kPost, WM_COMMAND, true},
    };
    int fd = ipc::ConnectTo(endpoint::SocketPath(window.hwnd()));
    ASSERT_GE(fd, 0);
    std::vector<std::pair<UINT, WPARAM>> expected;
    WPARAM index = 0;
    for (const Case& c : cases) {
        wire::FrameHeader header;
        header.kind = c.kind;
        header.hwnd = window.hwnd();
        header.message = c.message;
        // wParam counts 1, 2, 3 and so on, so each delivered message can be traced back to its
        // case.
        header.wParam = ++index;
        header.lParam = 0x1234;
        // A sent frame needs a time-out. On a post or notification it stays 0, because the decoder
        // refuses a time-out on a post.
        if (c.kind == wire::FrameKind::kSend) header.timeoutMs = 5000;
        const std::string frame = wire::EncodeFrame(header, nullptr);
        ASSERT_TRUE(ipc::WriteAll(fd, frame.data(), frame.size()));
        // Only a sent frame gets a reply. It is read at once, and its handled flag must match
        // whether the message is allowed.
        if (c.kind == wire::FrameKind::kSend) {
            unsigned char bytes[wire::kReplySize];
            ASSERT_EQ(ipc::ReadAll(fd, bytes, sizeof bytes, 10000), ipc::ReadStatus::kOk);
            wire::Reply reply;
            ASSERT_TRUE(wire::DecodeReply(bytes, reply));
            EXPECT_EQ(reply.handled, c.allowed) << "sent message " << c.message;
        }
        if (c.allowed) expected.push_back({c.message, index});
    }
    // Waits until at least as many messages have arrived as were allowed.
    EXPECT_TRUE(WaitUntil([&] { return window.Received().size() >= expected.size(); }));
    SleepMs(50);  // time for anything wrongly let through after the last one
    ipc::CloseFd(fd);
    // A sent message may overtake posted ones still waiting: compare regardless of order.
    auto received = window.Received();
    // Sorting by wParam restores the order of the cases.
    std::sort(received.begin(), received.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(received, expected);
}

// --- Another process ------------------------------------------------------------------------

TEST_F(IpcWindowTest, WindowOfAnotherProcessIsListedAndDescribed) {
    PeerWindow peer(Report(), "GameClass", "Game title");
    ASSERT_GT(peer.hwnd(), 0);
    const auto all = EnumWindows();
    EXPECT_NE(std::find(all.begin(), all.end(), peer.hwnd()), all.end());
    EXPECT_TRUE(IsWindow(peer.hwnd()));
    EXPECT_EQ(GetClassName(peer.hwnd()), "GameClass");
    EXPECT_EQ(GetWindowText(peer.hwnd()), "Game title");
    EXPECT_EQ(GetWindowProcessId(peer.hwnd()), peer.pid());
    // kPeerEcho answers wParam plus lParam: 40 + 2 = 42.
    EXPECT_EQ(SendOrDie(peer.hwnd(), kPeerEcho, 40, 2), 42);
}

TEST_F(IpcWindowTest, PostsAndNotificationsArriveInOrderBothWays) {
    {
        PeerWindow peer(Report());
        // 500 posts carry wParam 0 to 499, then 500 notifications carry 500 to 999, all with the
        // same message.
        constexpr int kCount = 500;
        for (int i = 0; i < kCount; ++i) {
            ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerOrdered, static_cast<WPARAM>(i), 0));
        }
        for (int i = kCount; i < 2 * kCount; ++i) {
            ASSERT_TRUE(SendNotifyMessage(peer.hwnd(), kPeerOrdered, static_cast<WPARAM>(i), 0));
        }
        // A sent message may overtake posted ones (it is handled before the queue), so ask until
        // all have arrived.
        LRESULT arrived = 0;
        EXPECT_TRUE(WaitUntil([&] {
            // The peer answers with the count it has received so far. A negative answer also ends
            // the wait, and the check below then fails.
            arrived = SendOrDie(peer.hwnd(), kPeerQueryOrder);
            return arrived == 2 * kCount || arrived < 0;
        }));
        EXPECT_EQ(arrived, 2 * kCount);
        // Asks the peer to end itself, so its destructor does not have to kill it.
        PostMessage(peer.hwnd(), kPeerQuit, 0, 0);
    }
    LocalWindow window;
    constexpr int kCount = 300;
    // Running ipc_peer as "post-sequence hwnd count" sends to this process's window from outside;
    // it sends 2 * kCount messages, as the waits below expect.
    const int sender = Spawn(
        Helper(),
        JoinCommandLine({"post-sequence", std::to_string(window.hwnd()), std::to_string(kCount)}));
    ASSERT_GT(sender, 0);
    int code = -1;
    ASSERT_TRUE(WaitProcess(sender, 20000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(WaitUntil([&] { return window.Received().size() == 2 * kCount; }));
    const auto received = window.Received();
    for (std::size_t i = 0; i < received.size(); ++i) {
        // Checks exact positions: the i-th message received must carry wParam i, so any reordering
        // or loss fails here.
        ASSERT_EQ(received[i], (std::pair<UINT, WPARAM>{kPeerOrdered, i})) << "at " << i;
    }
}

TEST_F(IpcWindowTest, CopyDataBytesAndKindArriveAndTheReplyComesBack) {
    PeerWindow peer(Report(), "GameClass", "", "shortname");
    // Ten bytes: the nine letters plus the terminating zero, which the length argument includes.
    const std::string identity("shortname", 10);  // with its terminating zero
    LRESULT result = 0;
    ASSERT_TRUE(SendCopyData(peer.hwnd(), 0, 1000, identity.data(), 10, 5000, &result));
    // The peer answers 1 when the bytes match the identity it was started with and 0 otherwise, as
    // the "other" send below shows.
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(SendCopyData(peer.hwnd(), 0, 1000, "other", 6, 5000, &result));
    EXPECT_EQ(result, 0);

    struct Case {
        std::uintptr_t kind;
        std::string bytes;
    };
    std::string large(wire::kMaxFrameData, '\0');
    // Multiplying the index by 7 and keeping the low byte fills the largest allowed payload with a
    // varying pattern.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
    const Case cases[] = {{7, ""}, {9, std::string("a\0b", 3)}, {0x7fffffff, large}};
    for (const Case& c : cases) {
        result = 0;
        ASSERT_TRUE(SendCopyData(peer.hwnd(), 0, c.kind, c.bytes.data(),
                                 static_cast<std::uint32_t>(c.bytes.size()), 5000, &result));
        // The peer answers with the kind in the high 32 bits and the byte fingerprint in the low
        // 32. For kind 7 with no bytes, that is (7 << 32) | 2166136261, the fingerprint's start
        // value.
        EXPECT_EQ(static_cast<std::uint64_t>(result),
                  (static_cast<std::uint64_t>(c.kind) << 32) | Fingerprint(c.bytes))
            << "kind " << c.kind;
    }
    EXPECT_FALSE(
        SendCopyData(peer.hwnd(), 0, 7, large.data(), wire::kMaxFrameData + 1, 5000, &result))
        << "above the limit";
    EXPECT_FALSE(PostMessage(peer.hwnd(), WM_COPYDATA, 0, 0)) << "copy data is never posted";
    EXPECT_EQ(SendOrDie(peer.hwnd(), kPeerEcho, 1, 1), 2) << "the connection still works";
}

TEST_F(IpcWindowTest, SendToAHungWindowTimesOutAndItsLateReplyIsDropped) {
    PeerWindow peer(Report());
    // Another thread's send blocks the owner thread for 1.5 s (a sent message, so nothing that
    // is handled before it can get in its way).
    auto hang = std::async(std::launch::async, [&] {
        LRESULT ignored = 0;
        // kPeerHang with wParam 1500 keeps the peer's owner thread busy for 1.5 s. The 5 s limit
        // outlasts the hang, so this send succeeds.
        return SendMessageTimeout(peer.hwnd(), kPeerHang, 1500, 0, 5000, &ignored);
    });
    // Gives the hang time to start before the timed send.
    SleepMs(200);
    const auto start = Clock::now();
    LRESULT result = 0;
    EXPECT_FALSE(SendMessageTimeout(peer.hwnd(), kPeerEcho, 1, 2, 300, &result));
    const auto elapsed = MsSince(start);
    // The send took between 290 ms and 1000 ms, so it waited about its own 300 ms limit and not
    // for the 1.5 s hang to end.
    EXPECT_GE(elapsed, 290);
    EXPECT_LT(elapsed, 1000);
    // get() waits for the hang to end.
    EXPECT_TRUE(hang.get());
    // The hang ends; a later send gets its own answer, not the one to the message that timed out.
    EXPECT_EQ(SendOrDie(peer.hwnd(), kPeerEcho, 20, 3), 23);
}

TEST_F(IpcWindowTest, CommandAndActivationReachTheWindowOfAnotherProcess) {
    PeerWindow peer(Report());
    ASSERT_TRUE(PostMessage(peer.hwnd(), WM_COMMAND, 12345, 0));
    ASSERT_TRUE(ActivateWindow(peer.hwnd()));
    // Activation is polled until the peer reports 1.
    EXPECT_TRUE(WaitUntil([&] { return SendOrDie(peer.hwnd(), kPeerQueryActivate) == 1; }));
    EXPECT_EQ(SendOrDie(peer.hwnd(), kPeerQueryCommand), 12345);
    // A sent WM_COMMAND returns 0 and replaces the command the peer recorded.
    EXPECT_EQ(SendOrDie(peer.hwnd(), WM_COMMAND, 12346), 0);
    EXPECT_EQ(SendOrDie(peer.hwnd(), kPeerQueryCommand), 12346);
}

TEST_F(IpcWindowTest, EndpointOfAKilledProcessIsIgnoredAndRemoved) {
    HWND hwnd = 0;
    int pid = 0;
    {
        PeerWindow peer(Report());
        hwnd = peer.hwnd();
        pid = peer.pid();
        ASSERT_TRUE(TerminateProcess(pid));
        ASSERT_TRUE(WaitProcess(pid, 10000, nullptr));
    }
    ASSERT_GT(hwnd, 0);
    // The killed peer ran no cleanup, so its files are still there.
    EXPECT_TRUE(PathExists(endpoint::SocketPath(hwnd))) << "nobody cleaned up after the kill";
    EXPECT_TRUE(PathExists(endpoint::InfoPath(hwnd)));
    // Listing the windows skips the dead process's endpoint and deletes its files, as the checks
    // that follow show.
    EXPECT_TRUE(EnumWindows().empty());
    EXPECT_FALSE(PathExists(endpoint::SocketPath(hwnd)));
    EXPECT_FALSE(PathExists(endpoint::InfoPath(hwnd)));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(GetClassName(hwnd), "");
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
}

// Destroyed with its window after the message loop, or gone with an exit from inside the
// window procedure that destroys nothing.
TEST_F(IpcWindowTest, EndpointGoesWhenItsProcessEnds) {
    for (const UINT ending : {kPeerQuit, kPeerExit}) {
        // Each ending gets its own report file, so the second peer's constructor cannot pick up
        // the first peer's handle.
        PeerWindow peer(Report(std::to_string(ending)));
        const HWND hwnd = peer.hwnd();
        ASSERT_TRUE(PostMessage(hwnd, ending, 0, 0));
        int code = -1;
        ASSERT_TRUE(WaitProcess(peer.pid(), 10000, &code));
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(PathExists(endpoint::SocketPath(hwnd))) << ending;
        EXPECT_FALSE(PathExists(endpoint::InfoPath(hwnd))) << ending;
        LRESULT result = 0;
        // With the endpoint gone, the send fails.
        EXPECT_FALSE(SendMessageTimeout(hwnd, kPeerEcho, 1, 1, 1000, &result));
    }
}

// This thread waits for the other process's answer while that process sends back to a window
// of this thread: the waiting thread handles that message, or both would wait for ever.
TEST_F(IpcWindowTest, SendsBackAndForthBetweenProcessesDoNotDeadlock) {
    PeerWindow peer(Report());
    // Answers kPeerEcho with wParam plus lParam, and 0 for everything else.
    const HWND own = CreateWindow("Own", "", [](HWND, UINT msg, WPARAM w, LPARAM l) {
        return msg == kPeerEcho ? static_cast<LRESULT>(w) + l : LRESULT{0};
    });
    // Published with the peer's messages allowed, so the peer's messages are let in from outside.
    ASSERT_TRUE(PublishWindow(own, AcceptsPeerMessage));
    const auto start = Clock::now();
    // wParam hands the peer this thread's window so it can send back to it; the answer must be 42.
    EXPECT_EQ(SendOrDie(peer.hwnd(), kPeerCallBack, static_cast<WPARAM>(own), 41), 42);
    // Staying under 2 s shows the call returned without running into the 5 s send limit.
    EXPECT_LT(MsSince(start), 2000);
    DestroyWindow(own);
}

// The folder is private and the socket 0600, so another user cannot even connect; the receiver
// refuses one anyway when both were opened up. Needs root to become another user.
TEST_F(IpcWindowTest, PeerOfAnotherUserIsRefused) {
    // Changing to another user needs root, so the test is skipped without it.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    LocalWindow window;
    const std::string socket = endpoint::SocketPath(window.hwnd());
    // Let the other user reach the socket at all (the folder is closed again before the window
    // goes, or its files could not be removed).
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    // 0711 on the IPC folder lets other users reach a known path inside it without listing the
    // folder.
    ASSERT_EQ(chmod(IpcFolderPath().c_str(), 0711), 0);
    ASSERT_EQ(chmod(socket.c_str(), 0666), 0);
    const int peer =
        Spawn(Helper(),
              JoinCommandLine({"as-nobody", "raw-send", std::to_string(window.hwnd()), socket}));
    ASSERT_GT(peer, 0);
    int code = -1;
    ASSERT_TRUE(WaitProcess(peer, 20000, &code));
    // The folder is closed to 0700 again right after the peer ends, before the window goes.
    ASSERT_EQ(chmod(IpcFolderPath().c_str(), 0700), 0);
    EXPECT_EQ(code, 0) << "1: a message got through, 4: could not change the user";
    // Gives any message that did get through time to arrive before the list is checked.
    SleepMs(100);
    EXPECT_TRUE(window.Received().empty());
}

}  // namespace
}  // namespace platform
