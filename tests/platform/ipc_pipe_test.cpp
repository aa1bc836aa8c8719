// Named pipes: one server, one client at a time, busy and retry, peers in other processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ipc_folder.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/sysroot.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Clock;
using testing_support::MsSince;
using testing_support::WaitUntil;

// Path of the ipc_peer helper program, which runs as a separate process in the tests that need a
// peer outside this one.
std::string Helper() { return std::string(TEST_HELPER_DIR) + "/ipc_peer"; }

// Assembles four bytes lowest first, so 01 02 00 00 gives 0x0201 = 513. The last byte is widened
// before its 24-bit shift because an int shift would overflow for bytes of 0x80 and above.
std::uint32_t GetU32(const unsigned char* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

class IpcPipeTest : public testing_support::IsolatedSystemTest {};

TEST_F(IpcPipeTest, NamesThatCouldLeaveTheFolderAreRefused) {
    // Each of these is empty, is a dot entry or holds a slash, so none names a plain entry inside
    // the IPC folder. Both the server side and the client side must refuse them.
    const char* bad[] = {"", ".", "..", "a/b", "../x", "/abs"};
    for (const char* name : bad) {
        NamedPipe pipe;
        EXPECT_FALSE(pipe.Create(name)) << name;
        EXPECT_FALSE(pipe.Open(name)) << name;
    }
    NamedPipe pipe;
    // The explicit length keeps the NUL inside the name; built from the literal alone, the string
    // would stop at "a".
    EXPECT_FALSE(pipe.Create(std::string("a\0b", 3)));
    // The socket path is the folder plus "pipe-" plus the name, and a Unix socket path holds only
    // about a hundred bytes (108 on Linux), so 200 characters cannot fit.
    EXPECT_FALSE(pipe.Create(std::string(200, 'n'))) << "too long for a socket address";

    ASSERT_TRUE(pipe.Create("launcher_123"));
    struct stat st {};
    // lstat looks at the entry itself, so the checks below see the socket's own type and mode
    // bits, which allow read and write for the owner only.
    ASSERT_EQ(lstat((IpcFolderPath() + "/pipe-launcher_123").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(pipe.Name(), "launcher_123");
    pipe.Close();
    // Close both removes the socket file and forgets the name.
    EXPECT_FALSE(PathExists(IpcFolderPath() + "/pipe-launcher_123"));
    EXPECT_EQ(pipe.Name(), "");
}

TEST_F(IpcPipeTest, ServerAndClientExchangeBytesReadExactlyAcrossWrites) {
    NamedPipe server;
    ASSERT_TRUE(server.Create("data"));
    // A second Create on the object that already holds the name succeeds; another object asking
    // for the name is refused, as a later test shows.
    EXPECT_TRUE(server.Create("data")) << "the same name is reused";
    char none;
    // With no client connected there is nothing to block on, so the read fails instead of waiting.
    EXPECT_FALSE(server.ReadExact(&none, 1)) << "no client yet: fails at once";
    EXPECT_FALSE(server.WaitForClient(20));

    NamedPipe missing;
    EXPECT_FALSE(missing.Open("nothing")) << "no such pipe ends the attempts";

    // The client is a thread of this process, which is why the peer process id checked below is
    // getpid().
    std::thread client([] {
        NamedPipe pipe;
        ASSERT_TRUE(pipe.Open("data"));
        // One message in pieces, with pauses: the reader must wait for all of them.
        const std::string text = "0123456789abcdef";
        // Pieces start at 0, 5, 10 and 15, with sizes 5, 5, 5 and 1. The 16 bytes arrive in four
        // writes 20 ms apart, and a single ReadExact has to gather them.
        for (std::size_t at = 0; at < text.size(); at += 5) {
            ASSERT_TRUE(pipe.Write(text.data() + at, std::min<std::size_t>(5, text.size() - at)));
            SleepMs(20);
        }
        char answer[3];
        ASSERT_TRUE(pipe.ReadExact(answer, 3));
        EXPECT_EQ(std::string(answer, 3), "ok!");
    });
    ASSERT_TRUE(server.WaitForClient(5000));
    char buffer[16];
    ASSERT_TRUE(server.ReadExact(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer, sizeof buffer), "0123456789abcdef");
    EXPECT_EQ(server.PeerProcessId(), getpid());
    ASSERT_TRUE(server.Write("ok!", 3));
    // Joining first makes sure the client thread and its pipe are gone before the last read, which
    // must then see the end of the stream.
    client.join();
    EXPECT_FALSE(server.ReadExact(buffer, 1)) << "the client has gone";
}

// A reader bound in time: a read that finds too little gives up after its limit, and dropped
// bytes leave the stream in step for the next read.
TEST_F(IpcPipeTest, ReadsWithATimeLimitAndDropsBytesInStep) {
    NamedPipe server;
    ASSERT_TRUE(server.Create("timed"));
    NamedPipe client;
    // Open succeeds before the server accepts; the connection waits in the server's queue until
    // WaitForClient takes it.
    ASSERT_TRUE(client.Open("timed"));
    ASSERT_TRUE(server.WaitForClient(5000));

    char buffer[8];
    ASSERT_TRUE(server.Write("abc", 3));
    const auto begin = Clock::now();
    // Three of the four bytes are there, so the read can only end by its 200 ms limit.
    EXPECT_FALSE(client.ReadExact(buffer, 4, 200)) << "one byte never comes";
    EXPECT_GE(MsSince(begin), 150) << "it waited for the byte (poll rounds to whole ms)";
    EXPECT_LT(MsSince(begin), 3000);

    // "next" follows the discard only if the failed read above used up the three bytes it got. Had
    // "abc" stayed in the stream, the read below would get "jjjn".
    const std::string junk(10000, 'j');
    ASSERT_TRUE(server.Write(junk.data(), junk.size()));
    ASSERT_TRUE(server.Write("next", 4));
    EXPECT_EQ(client.Discard(junk.size(), 1000), junk.size());
    ASSERT_TRUE(client.ReadExact(buffer, 4, 1000));
    EXPECT_EQ(std::string(buffer, 4), "next");

    // Announced more than there is: what came is dropped, and the limit ends the wait.
    ASSERT_TRUE(server.Write("xy", 2));
    // The call announces 2^40 bytes but only two are sent, so Discard returns the 2 it dropped
    // once the 200 ms limit ends the wait.
    EXPECT_EQ(client.Discard(std::uint64_t{1} << 40, 200), 2u);
    server.Close();
    EXPECT_EQ(client.Discard(100, 1000), 0u) << "the pipe ended";
}

TEST_F(IpcPipeTest, SecondClientIsBusyUntilTheServerIsFreeAgain) {
    NamedPipe server;
    ASSERT_TRUE(server.Create("busy"));
    NamedPipe first;
    ASSERT_TRUE(first.Open("busy"));

    // Waiting in the server's queue and taken by it: either way a second client finds it busy.
    for (const bool taken : {false, true}) {
        if (taken) {
            ASSERT_TRUE(server.WaitForClient(1000));
        }
        NamedPipe second;
        // Each open attempt waits only 20 ms on the busy pipe, which keeps all the attempts
        // together short.
        second.SetBusyWaitMs(20);
        const auto start = Clock::now();
        EXPECT_FALSE(second.Open("busy")) << (taken ? "taken" : "queued");
        // With kOpenAttempts attempts of 20 ms each, the failed open lasts at least their sum; the
        // 5 ms allows for timer rounding.
        EXPECT_GE(MsSince(start), NamedPipe::kOpenAttempts * 20 - 5) << "waited on every attempt";
    }

    // With the real wait, a client gets in once the server closes and creates the pipe again.
    auto second = std::async(std::launch::async, [] {
        // This client keeps the default busy wait, long enough to outlast the close and re-create
        // below.
        NamedPipe pipe;
        const bool opened = pipe.Open("busy");
        char byte = 0;
        return opened && pipe.ReadExact(&byte, 1) && byte == 'B';
    });
    // The pause lets the client start its attempts while the pipe is still busy.
    SleepMs(200);
    server.Close();
    first.Close();
    ASSERT_TRUE(server.Create("busy"));
    ASSERT_TRUE(server.WaitForClient(5000));
    ASSERT_TRUE(server.Write("B", 1));
    // get() waits for the client; it is true only if the client opened the pipe and read the 'B'.
    EXPECT_TRUE(second.get());
}

TEST_F(IpcPipeTest, NameHeldByAnotherLiveServerIsRefusedUntilItDies) {
    NamedPipe local;
    ASSERT_TRUE(local.Create("held"));
    NamedPipe other;
    EXPECT_FALSE(other.Create("held")) << "another object of this process";
    local.Close();

    // The helper writes its state into this file in the fixture's folder, and polling the file
    // tells when the helper holds the name.
    const std::string report = root_ / "report";
    // Running ipc_peer as "pipe-server held report" creates the pipe in a separate process.
    const int holder = Spawn(Helper(), JoinCommandLine({"pipe-server", "held", report}));
    ASSERT_GT(holder, 0);
    std::string state;
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(report, state) && !state.empty(); }));
    ASSERT_EQ(state, "held");
    NamedPipe mine;
    EXPECT_FALSE(mine.Create("held"));

    ASSERT_TRUE(TerminateProcess(holder));
    ASSERT_TRUE(WaitProcess(holder, 10000, nullptr));
    // A killed process runs no cleanup, so its socket file stays behind.
    EXPECT_TRUE(PathExists(NamedPipe::PathOf("held"))) << "the killed server left its socket";
    NamedPipe stale;
    stale.SetBusyWaitMs(20);
    // Nobody listens on the leftover socket, so the open fails after its short retries.
    EXPECT_FALSE(stale.Open("held")) << "a stale socket is no pipe";
    // Create succeeds even though the file is still there: a socket with no live server does not
    // hold the name.
    EXPECT_TRUE(mine.Create("held"));
}

TEST_F(IpcPipeTest, PeerProcessIdsAcrossProcesses) {
    NamedPipe server;
    ASSERT_TRUE(server.Create("peer"));
    // Running ipc_peer as "pipe-client peer" connects to the pipe from a separate process.
    const int client = Spawn(Helper(), JoinCommandLine({"pipe-client", "peer"}));
    ASSERT_GT(client, 0);
    ASSERT_TRUE(server.WaitForClient(10000));
    EXPECT_EQ(server.PeerProcessId(), client);
    unsigned char ids[8];
    // The client's first eight bytes are two 32-bit values, lowest byte first: its own process id,
    // then the server's process id as the client sees it.
    ASSERT_TRUE(server.ReadExact(ids, sizeof ids));
    EXPECT_EQ(static_cast<int>(GetU32(ids)), client);
    EXPECT_EQ(static_cast<int>(GetU32(ids + 4)), getpid()) << "the client sees the server";
    // One byte answers the client before its exit code, expected to be 0, is collected.
    ASSERT_TRUE(server.Write("x", 1));
    int code = -1;
    ASSERT_TRUE(WaitProcess(client, 10000, &code));
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace platform
