// The user's IPC folder: created private, refused (with the folder and the reason) when another
// user could have placed or could replace it, and shared with the elevated helper of the user.
#include "platform/ipc_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/window.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;

// The uid given to the other user's files and processes; the expected error messages quote it as
// 65534.
constexpr std::uint32_t kNobody = 65534;
constexpr UINT kPeerEcho = WM_USER + 8;  // tests/helpers/ipc_peer.cpp: answers wParam + lParam

std::string Helper() { return std::string(TEST_HELPER_DIR) + "/ipc_peer"; }

// The folder's name ends in the effective uid, so each user gets a separate folder under tmp.
std::string OwnFolderName() { return ".launcher-ipc-" + std::to_string(geteuid()); }

class IpcFolderTest : public testing_support::IsolatedSystemTest {};

TEST_F(IpcFolderTest, FolderIsCreatedPrivateToTheUser) {
    const IpcFolder folder = OpenIpcFolder();
    ASSERT_TRUE(folder.ok()) << folder.error;
    // The folder lies in the tmp of the isolated system root.
    EXPECT_EQ(folder.path, root_ / "sys/tmp/" + OwnFolderName());
    EXPECT_EQ(IpcFolderPath(), folder.path);
    struct stat st {};
    ASSERT_EQ(lstat(folder.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mode must be exactly 0700 with no extra bits, and the owner must be the effective user.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // IpcObjectPath joins an object name to the folder's path.
    EXPECT_EQ(IpcObjectPath("event-x"), folder.path + "/event-x");
}

// Every way the folder could have been placed or could be swapped by someone else. A refused
// folder is never used: no named object is made in it, nothing is listed from it.
TEST_F(IpcFolderTest, FolderOthersCouldControlIsRefusedWithTheReason) {
    struct Case {
        const char* name;
        bool needsRoot;
        // Prepares <sys>/tmp (given) before the folder is first used.
        std::function<void(const std::string& tmp)> prepare;
        const char* refusedFolder;  // relative to <sys>/tmp; "" for tmp itself
        const char* reason;         // empty: the folder is accepted
    };
    const std::string own = OwnFolderName();
    // A sticky 01777 parent is accepted. A parent others can write to without the sticky bit is
    // refused, and so are a link, a folder readable by others, a file, and a folder or parent
    // owned by another user, each with its reason quoted in the error.
    const std::vector<Case> cases = {
        {"sticky shared parent", false, [](const std::string& tmp) { chmod(tmp.c_str(), 01777); },
         "", ""},
        {"world-writable parent without sticky bit", false,
         [](const std::string& tmp) { chmod(tmp.c_str(), 0777); }, "",
         "others may write to it and it is not sticky (mode 0777)"},
        {"group-writable parent without sticky bit", false,
         [](const std::string& tmp) { chmod(tmp.c_str(), 0770); }, "", "not sticky (mode 0770)"},
        {"symbolic link to a folder of ours", false,
         [own](const std::string& tmp) {
             mkdir((tmp + "/elsewhere").c_str(), 0700);
             symlink((tmp + "/elsewhere").c_str(), (tmp + "/" + own).c_str());
         },
         own.c_str(), "it is a symbolic link"},
        {"readable by others", false,
         [own](const std::string& tmp) {
             mkdir((tmp + "/" + own).c_str(), 0700);
             chmod((tmp + "/" + own).c_str(), 0755);
         },
         own.c_str(), "it is not private to its owner (mode 0755, expected 0700)"},
        {"a file in its place", false,
         [own](const std::string& tmp) { WriteWholeFile(tmp + "/" + own, "x"); }, own.c_str(),
         "it is not a folder"},
        {"squatted by another user", true,
         [own](const std::string& tmp) {
             mkdir((tmp + "/" + own).c_str(), 0700);
             chown((tmp + "/" + own).c_str(), kNobody, kNobody);
         },
         own.c_str(), "it is owned by uid 65534, not by uid 0"},
        {"parent of another user", true,
         [](const std::string& tmp) {
             chmod(tmp.c_str(), 0755);
             chown(tmp.c_str(), kNobody, kNobody);
         },
         "", "it is owned by uid 65534, neither by root nor by uid 0"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that chown files to another user are reported and skipped unless run as root.
        if (c.needsRoot && geteuid() != 0) {
            std::printf("skipped \"%s\": needs root to own files as another user\n", c.name);
            continue;
        }
        // Each case gets its own system root, so one case's tmp layout cannot affect the next.
        const std::string sys = root_ / ("case" + std::to_string(index++));
        ScopedEnv sysroot("LAUNCHER_SYSTEM_ROOT", sys);
        const std::string tmp = sys + "/tmp";
        ASSERT_TRUE(CreateFolderPath(tmp));
        c.prepare(tmp);

        const IpcFolder folder = OpenIpcFolder();
        // An empty reason means the folder must be accepted; the rest of the loop checks a
        // refusal.
        if (!*c.reason) {
            EXPECT_TRUE(folder.ok()) << folder.error;
            continue;
        }
        ASSERT_FALSE(folder.ok());
        // The error quotes the refused folder: either tmp itself or the folder inside it.
        const std::string refused = *c.refusedFolder ? tmp + "/" + c.refusedFolder : tmp;
        EXPECT_NE(folder.error.find("\"" + refused + "\" is refused"), std::string::npos)
            << folder.error;
        EXPECT_NE(folder.error.find(c.reason), std::string::npos) << folder.error;
        // After a refusal, path is empty and IpcObjectPath returns "" rather than a path inside
        // the refused folder.
        EXPECT_TRUE(folder.path.empty());
        EXPECT_EQ(IpcObjectPath("event-x"), "");

        NamedEvent event;
        // Creating an event, signalling and creating a pipe all fail with the folder's error.
        // Creating a mutex and publishing a window fail as well, and no windows are listed.
        EXPECT_FALSE(event.Create("{E44BFF50-25BA-49A3-9C71-EBC1AAC8D22E}"));
        EXPECT_EQ(event.Error(), folder.error);
        std::string signalError;
        EXPECT_FALSE(NamedEvent::Signal("{E44BFF50-25BA-49A3-9C71-EBC1AAC8D22E}", &signalError));
        EXPECT_EQ(signalError, folder.error);
        NamedPipe pipe;
        EXPECT_FALSE(pipe.Create("launcher_1"));
        EXPECT_EQ(pipe.Error(), folder.error);
        NamedMutex mutex;
        EXPECT_FALSE(mutex.Create("instance"));
        const HWND window = CreateWindow("Refused", "", nullptr);
        EXPECT_FALSE(PublishWindow(window));
        EXPECT_TRUE(EnumWindows().empty());
        DestroyWindow(window);
        // In the link case, the link's target folder must still be empty.
        if (std::string(c.name).find("symbolic") != std::string::npos) {
            EXPECT_TRUE(FolderIsEmpty(tmp + "/elsewhere")) << "nothing was made through the link";
        }
    }
}

// The elevated helper runs as root, started through pkexec by the user whose launcher waits for
// it: it reaches that user's window and pipe (PKEXEC_UID), and nothing of that user without it.
TEST_F(IpcFolderTest, RootStartedThroughPkexecMeetsTheUsersWindowAndPipe) {
    // The test chowns folders and runs helpers as another user, which needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the launcher's side as another user";
    const std::string sys = root_ / "sys";
    ASSERT_TRUE(CreateFolderPath(sys + "/tmp"));
    // A machine's layout: the other user can reach the shared temporary folder and write to it.
    for (const std::string& folder : {root_.path(), sys}) ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod((sys + "/tmp").c_str(), 01777), 0);
    const std::string reports = root_ / "reports";
    ASSERT_TRUE(CreateFolderPath(reports));
    // reports is writable by all, so the helpers can write their state files into it.
    ASSERT_EQ(chmod(reports.c_str(), 0777), 0);

    // Both helpers run as the other user; each writes a report the test waits for: the window's
    // handle and the pipe's state.
    const int windowPid = Spawn(Helper(), JoinCommandLine({"as-nobody", "window", "UserClass", "t",
                                                           reports + "/window", "id"}));
    const int pipePid =
        Spawn(Helper(),
              JoinCommandLine({"as-nobody", "pipe-server", "launcher_relay", reports + "/pipe"}));
    ASSERT_GT(windowPid, 0);
    ASSERT_GT(pipePid, 0);
    std::string window;
    std::string pipeState;
    // WaitUntil polls until both reports can be read and are non-empty, so the window and the pipe
    // exist before they are looked up.
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        return ReadWholeFile(reports + "/window", window) && !window.empty() &&
               ReadWholeFile(reports + "/pipe", pipeState) && !pipeState.empty();
    }));
    ASSERT_EQ(pipeState, "held");
    // The window report holds the handle as decimal text.
    const HWND hwnd = static_cast<HWND>(std::atoi(window.c_str()));

    {
        NamedPipe pipe;
        // Without PKEXEC_UID, the lookups go to root's own folder, where the user's window and
        // pipe do not show.
        EXPECT_FALSE(IsWindow(hwnd)) << "root's own folder holds nothing of the user";
        EXPECT_FALSE(pipe.Open("launcher_relay"));
    }
    {
        ScopedEnv pkexec("PKEXEC_UID", std::to_string(kNobody));
        // With PKEXEC_UID set, the IPC user and folder are those of that uid.
        EXPECT_EQ(IpcUserId(), kNobody);
        EXPECT_EQ(IpcFolderPath(), sys + "/tmp/.launcher-ipc-65534");
        EXPECT_EQ(GetWindowProcessId(hwnd), windowPid);
        LRESULT answer = 0;
        // The helper's echo answers 40 + 2, and the result must arrive within 5000 ms.
        EXPECT_TRUE(SendMessageTimeout(hwnd, kPeerEcho, 40, 2, 5000, &answer));
        EXPECT_EQ(answer, 42);
        NamedPipe pipe;
        ASSERT_TRUE(pipe.Open("launcher_relay")) << pipe.Error();
        EXPECT_EQ(pipe.PeerProcessId(), pipePid) << "the helper can check who serves the pipe";
    }
    {
        // A user whose folder does not exist: root does not make it for them.
        ScopedEnv pkexec("PKEXEC_UID", "65533");
        const IpcFolder folder = OpenIpcFolder();
        EXPECT_FALSE(folder.ok());
        // Root does not create a missing folder for that user; the error says the folder cannot be
        // examined, and nothing is left behind.
        EXPECT_NE(folder.error.find(".launcher-ipc-65533\" is refused: cannot be examined"),
                  std::string::npos)
            << folder.error;
        EXPECT_FALSE(PathExists(sys + "/tmp/.launcher-ipc-65533"));
    }
    for (const int pid : {windowPid, pipePid}) {
        // Each helper is terminated and then waited for, so no process outlives the test.
        TerminateProcess(pid);
        WaitProcess(pid, 10000, nullptr);
    }
}

}  // namespace
}  // namespace platform
