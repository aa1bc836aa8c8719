// Relaymate.exe as a separate process, running as root (as the tests do) on an isolated machine.
#include <gmock/gmock.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/messages.h"
#include "install/install_folder_list.h"
#include "install/pending_deletion.h"
#include "platform/boot_id.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "relaymate_fixture.h"
#include "support/sync.h"

namespace relaymate_test {
namespace {

namespace fs = std::filesystem;
using namespace assistant;
using platform::Hive;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

constexpr const char* kRegPath = "Software\\Quennet\\Talvora";

std::string Helper() { return std::string(TEST_HELPER_DIR) + "/ipc_peer"; }

// The folder's index in the machine's install-folder list; the tests read -1 as not listed.
int SlotOf(const std::string& folder) {
    CInstallFolderList list;
    list.Open(Hive::LocalMachine, kRegPath);
    return list.Find(folder);
}

// Empty arguments, two numbers, a number with trailing letters and 0 must each end with exit code
// 0. The 100 ms pause gives any late message time to reach the window before the list is checked
// for emptiness.
TEST_F(RelaymateTest, AnythingButOneWindowHandleEndsAtOnceWithoutAMessage) {
    for (const std::string arguments : {"", "1 2", "12ab", "0"}) {
        const int pid = platform::Spawn(Exe(), arguments);
        int exitCode = -1;
        ASSERT_TRUE(platform::WaitProcess(pid, 20000, &exitCode)) << arguments;
        EXPECT_EQ(exitCode, 0) << arguments;
    }
    platform::SleepMs(100);
    EXPECT_TRUE(window_.All().empty());
}

// The helper holds the server end of the assistant's pipe and writes "held" to the report file.
// The assistant must then send exactly one init message, with EPERM in w and kCntOpenPipe in l,
// and do no work.
TEST_F(RelaymateTest, PipeWhoseServerIsNotTheWindowsOwnerIsRefused) {
    // Another process holds the pipe the assistant looks for; the window is this test's.
    const std::string report = root_ / "pipe-report";
    const int holder = platform::Spawn(
        Helper(), platform::JoinCommandLine({"pipe-server", PipeNameFor(Exe()), report}));
    ASSERT_GT(holder, 0);
    // Waiting for "held" makes sure the helper's pipe exists before the assistant starts looking
    // for it.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return ReadFileOrEmpty(report) == "held"; }));
    const int pid = platform::Spawn(Exe(), std::to_string(window_.hwnd()));
    int exitCode = -1;
    ASSERT_TRUE(platform::WaitProcess(pid, 20000, &exitCode));
    // The holder is ended only after the assistant has exited, so the pipe is held for the whole
    // run.
    platform::TerminateProcess(holder);
    platform::WaitProcess(holder, 10000, nullptr);
    platform::SleepMs(100);
    EXPECT_EQ(window_.All(), (std::vector<Received>{{msg::kAssistantInit, EPERM, kCntOpenPipe}}));
}

// No pipe is created here. The only message is init, carrying a nonzero error number in w and
// kCntOpenPipe in l.
TEST_F(RelaymateTest, MissingPipeIsReportedWithItsErrorNumber) {
    const int pid = platform::Spawn(Exe(), std::to_string(window_.hwnd()));
    ASSERT_TRUE(platform::WaitProcess(pid, 60000, nullptr));
    const auto all = window_.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].message, msg::kAssistantInit);
    EXPECT_NE(all[0].w, 0u);
    EXPECT_EQ(all[0].l, kCntOpenPipe);
}

// nobody must be able to traverse root_ and sys and write to sys/tmp (sticky, 01777) and to shared
// (0777). The helper, as nobody, writes its window handle to report and each received message as a
// line to record.
TEST_F(RelaymateTest, AssistantWithoutAdministratorRightsReportsOnlyNotAdmin) {
    // The launcher stand-in runs as nobody (the assistant reaches only its own user's windows);
    // the assistant is started as nobody too, as a refused or missing elevation leaves it.
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(Sys("").c_str(), 0755), 0);
    fs::create_directories(Sys("/tmp"));
    ASSERT_EQ(chmod(Sys("/tmp").c_str(), 01777), 0);
    const std::string shared = root_ / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string report = shared + "/hwnd";
    const std::string record = shared + "/record";
    const int peer = platform::Spawn(
        Helper(), platform::JoinCommandLine({"as-nobody", "record-window", report, record}));
    ASSERT_GT(peer, 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return !ReadFileOrEmpty(report).empty(); }));
    // A copy in the test's folder: the build folder need not be open to other accounts.
    std::string program;
    ASSERT_TRUE(platform::ReadWholeFile(Exe(), program));
    WriteFileOrDie(shared + "/Relaymate.exe", program);
    ASSERT_TRUE(platform::SetExecutable(shared + "/Relaymate.exe"));
    // runuser starts the copy as nobody and passes the helper's window handle, read back from the
    // report file, as the single argument.
    const int pid =
        platform::Spawn("/usr/sbin/runuser",
                        platform::JoinCommandLine({"-u", "nobody", "--", shared + "/Relaymate.exe",
                                                   ReadFileOrEmpty(report)}));
    int exitCode = -1;
    ASSERT_TRUE(platform::WaitProcess(pid, 20000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    // The extra 200 ms after the first record lets any later message be recorded too, so the exact
    // one-line comparison below would catch it.
    testing_support::WaitUntil([&] { return !ReadFileOrEmpty(record).empty(); });
    platform::SleepMs(200);
    platform::TerminateProcess(peer);
    platform::WaitProcess(peer, 10000, nullptr);
    EXPECT_EQ(ReadFileOrEmpty(record), "2326 0 0\n");
}

// Pending deletions map a path to a boot id. At start the assistant deletes the path whose id
// differs from platform::BootId() and keeps the one from the current boot. The GetRights command
// on a missing folder only triggers a run; its result is not checked.
TEST_F(RelaymateTest, StartDeletesWhatAnEarlierBootLeftForDeletion) {
    const std::string earlier = root_ / "left-by-earlier-boot";
    const std::string current = root_ / "left-in-this-boot";
    for (const std::string& path : {earlier, current}) WriteFileOrDie(path, "x");
    ASSERT_TRUE(platform::registry::SetString(Hive::LocalMachine, kPendingDeletionsKey, earlier,
                                              "another-boot"));
    ASSERT_TRUE(platform::registry::SetString(Hive::LocalMachine, kPendingDeletionsKey, current,
                                              platform::BootId()));
    RunCommand(Block(eLauncherCmd_GetRights, Sys("/opt/Missing")));
    EXPECT_FALSE(platform::PathExists(earlier));
    EXPECT_TRUE(platform::PathExists(current));
}

// A lone 4-byte command word, 0 or 9, is reported with that word in w and kUnknownPipeCmd in l.
TEST_F(RelaymateTest, CommandWordsOutsideOneToEightAreReported) {
    for (const std::uint32_t word : {0u, 9u}) {
        // The word's bytes are in this machine's byte order, as the assistant reads them from the
        // pipe.
        const std::string bytes(reinterpret_cast<const char*>(&word), 4);
        const auto all = Run(bytes);
        EXPECT_EQ(WorkResult(all),
                  std::make_pair(platform::WPARAM{word}, platform::LPARAM{kUnknownPipeCmd}))
            << word;
        // Clearing is needed: Run's wait and WorkResult both take the first matching result, and
        // would otherwise pick the previous word's result.
        window_.Clear();
    }
}

TEST_F(RelaymateTest, MalformedBlockIsReportedAsAReadFailure) {
    const std::string folder = Sys("/opt/Talvora");
    std::string message;
    std::string error;
    ASSERT_TRUE(WriteCommandMessage(Block(eLauncherCmd_GetRights, folder), {}, message, error));
    // Fills the 520 bytes from offset 8 with 'A', so the field there has no terminating NUL; the
    // run must report kCntReadPipe with w 2, the value GetRights results carry in the other tests.
    std::memset(message.data() + 4 + 4, 'A', 520);  // the folder without its NUL
    EXPECT_EQ(WorkResult(Run(message)),
              std::make_pair(platform::WPARAM{2}, platform::LPARAM{kCntReadPipe}));
}

// The uninstall must delete links inside the folder without following them: /srv/keep and its file
// survive, and the dangling link is removed too. The tree of sys, minus the registry store and
// tmp, must match the snapshot taken before the installation was made.
TEST_F(RelaymateTest, UninstallRemovesTheRegisteredFolderAndNothingElse) {
    // Something outside that links inside the installation point at: must survive.
    fs::create_directories(Sys("/srv/keep"));
    WriteFileOrDie(Sys("/srv/keep/precious"), "keep me");
    fs::create_directories(Sys("/opt"));
    Register(Sys("/opt/Other"));  // the list exists before, so the hive is no new file
    const std::vector<std::string> skip = {"var/lib/launcher-registry", "tmp"};
    const auto before = TreeOf(Sys(""), skip);

    const std::string folder = Sys("/opt/Talvora");
    MakeInstallation(folder);
    fs::create_symlink(Sys("/srv/keep"), folder + "/data/linked-folder");
    fs::create_symlink(Sys("/srv/keep/precious"), folder + "/linked-file");
    fs::create_symlink(Sys("/nowhere"), folder + "/dangling");
    Register(folder);

    const auto all = RunCommand(Block(eLauncherCmd_Uninstall, folder));
    // Success is w 3 and l 0. Afterwards the folder is gone and unlisted, while Other keeps slot
    // 0.
    EXPECT_EQ(WorkResult(all), std::make_pair(platform::WPARAM{3}, platform::LPARAM{0}));
    EXPECT_FALSE(platform::PathExists(folder));
    EXPECT_EQ(TreeOf(Sys(""), skip), before);
    EXPECT_EQ(SlotOf(folder), -1);
    EXPECT_EQ(SlotOf(Sys("/opt/Other")), 0);
    // Progress went from 0 to 100.
    std::vector<platform::LPARAM> progress;
    for (const Received& r : all) {
        if (r.message == msg::kAssistantResult && r.w == kProgressCode) progress.push_back(r.l);
    }
    ASSERT_FALSE(progress.empty());
    // The first progress value is 0 and the last is 100; values in between are not checked.
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
}

// Each case must leave keep.dat in place. An unregistered folder is reported as kOk yet left
// alone; a registered folder without Launcher.exe, /opt and the system root are refused with
// kShortInstallationPath. Registrations build up across the cases, which run in order.
TEST_F(RelaymateTest, UninstallRefusesFoldersThatAreNoInstallation) {
    struct Case {
        const char* name;
        std::string folder;
        bool registered;
        bool holdsLauncher;
        std::uint32_t result;
    };
    const Case cases[] = {
        {"unregistered folder", Sys("/opt/Unlisted"), false, true, kOk},
        {"registered folder without the launcher", Sys("/opt/NoLauncher"), true, false,
         kShortInstallationPath},
        {"a top folder of the system root", Sys("/opt"), true, true, kShortInstallationPath},
        {"the system root", Sys(""), true, true, kShortInstallationPath},
    };
    for (const Case& c : cases) {
        fs::create_directories(c.folder);
        WriteFileOrDie(c.folder + "/keep.dat", "keep");
        if (c.holdsLauncher) WriteFileOrDie(c.folder + "/Launcher.exe", "launcher");
        if (c.registered) Register(c.folder);
        const auto all = RunCommand(Block(eLauncherCmd_Uninstall, c.folder));
        EXPECT_EQ(WorkResult(all), std::make_pair(platform::WPARAM{3}, platform::LPARAM(c.result)))
            << c.name;
        EXPECT_EQ(ReadFileOrEmpty(c.folder + "/keep.dat"), "keep") << c.name;
        window_.Clear();
    }
}

// Set and Save write "/" straight into slot 0, bypassing Add. The uninstall must refuse it with
// kShortInstallationPath, and /usr must still exist afterwards.
TEST_F(RelaymateTest, UninstallOfTheRootFolderIsRefused) {
    // "/" can only be put into the list by hand; the assistant still never walks it.
    CInstallFolderList list;
    list.Open(Hive::LocalMachine, kRegPath);
    list.Load();
    list.Set(0, "/");
    list.Save();
    ASSERT_EQ(SlotOf("/"), 0);
    const auto all = RunCommand(Block(eLauncherCmd_Uninstall, "/"));
    EXPECT_EQ(WorkResult(all),
              std::make_pair(platform::WPARAM{3}, platform::LPARAM{kShortInstallationPath}));
    EXPECT_TRUE(platform::IsDirectory("/usr"));
}

TEST_F(RelaymateTest, CancelOnThePipeStopsTheUninstallAndKeepsTheRegistration) {
    const std::string folder = Sys("/opt/Talvora");
    MakeInstallation(folder);
    // 2000 small files make the uninstall long enough for the cancel word, written right after the
    // command, to arrive while files are still being deleted.
    for (int d = 0; d < 20; ++d) {
        fs::create_directories(folder + "/bulk/" + std::to_string(d));
        for (int f = 0; f < 100; ++f) {
            WriteFileOrDie(folder + "/bulk/" + std::to_string(d) + "/" + std::to_string(f), "x");
        }
    }
    Register(folder);
    std::string message;
    std::string error;
    ASSERT_TRUE(WriteCommandMessage(Block(eLauncherCmd_Uninstall, folder), {}, message, error));
    const auto all = Run(message, [](platform::NamedPipe& pipe) {
        // The bytes 8, 0, 0, 0 form the 32-bit word 8 in little-endian order.
        const unsigned char cancel[4] = {8, 0, 0, 0};
        EXPECT_TRUE(pipe.Write(cancel, sizeof cancel));
    });
    // The stopped run still reports w 3 and l 0. The launcher file and slot 0 remain.
    EXPECT_EQ(WorkResult(all), std::make_pair(platform::WPARAM{3}, platform::LPARAM{0}));
    EXPECT_TRUE(platform::IsRegularFile(folder + "/Launcher.exe"));
    EXPECT_EQ(SlotOf(folder), 0);
}

// Two copies of /bin/sleep run for 60 s, one inside the registered folder and one elsewhere.
// chTemp names the program to stop. Only the inside copy may be stopped (l 0); the outside one is
// refused with kCntKillProcess and keeps running.
TEST_F(RelaymateTest, KillProcessStopsOnlyProgramsInsideRegisteredInstallations) {
    const std::string folder = Sys("/opt/Talvora");
    MakeInstallation(folder);
    Register(folder);
    fs::create_directories(root_ / "elsewhere");
    const std::string inside = folder + "/GameClient.exe";
    const std::string outside = root_ / "elsewhere/GameClient.exe";
    for (const std::string& copy : {inside, outside}) {
        fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(platform::SetExecutable(copy));
    }
    const int insidePid = platform::Spawn(inside, "60");
    const int outsidePid = platform::Spawn(outside, "60");
    // Both processes must have started their copied programs before the assistant compares
    // executable paths.
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        return platform::ExecutablePathOf(insidePid) == inside &&
               platform::ExecutablePathOf(outsidePid) == outside;
    }));

    auto block = Block(eLauncherCmd_KillProcess, folder);
    block.chTemp = outside;
    EXPECT_EQ(WorkResult(RunCommand(block)),
              std::make_pair(platform::WPARAM{6}, platform::LPARAM{kCntKillProcess}));
    // A zero-timeout wait that fails shows the process is still running.
    EXPECT_FALSE(platform::WaitProcess(outsidePid, 0, nullptr));

    window_.Clear();
    block.chTemp = inside;
    EXPECT_EQ(WorkResult(RunCommand(block)),
              std::make_pair(platform::WPARAM{6}, platform::LPARAM{0}));
    EXPECT_TRUE(platform::WaitProcess(insidePid, 10000, nullptr));
    EXPECT_FALSE(platform::WaitProcess(outsidePid, 0, nullptr));
    platform::TerminateProcess(outsidePid);
    platform::WaitProcess(outsidePid, 10000, nullptr);
}

// The players-group file names "users", a group that getgrnam confirms exists. Only the launcher's
// own account on a registered, existing folder below a top folder gets kOk. Other accounts fail
// with kCntMakeSD, unregistered folders and /opt with kCntSetRights, and a missing folder with
// kCntFoundDir.
TEST_F(RelaymateTest, GetRightsGivesARegisteredInstallationToThePlayersGroup) {
    // The machine's administrator names the group of all players.
    const group* users = getgrnam("users");
    ASSERT_NE(users, nullptr);
    platform::CreateFolderPath(Sys("/etc/launcher"));
    WriteFileOrDie(Sys("/etc/launcher/players-group"), "users\n");
    const std::string folder = Sys("/opt/Talvora");
    MakeInstallation(folder);
    Register(folder);
    const std::string unlisted = Sys("/opt/Unlisted");
    MakeInstallation(unlisted);
    // The account Block fills in, platform::AccountName(), which is the test's own account.
    const std::string self = Block(eLauncherCmd_GetRights, folder).chUserName;
    struct Case {
        const char* name;
        std::string folder;
        std::string account;
        std::uint32_t result;
    };
    const Case cases[] = {
        {"an account that is not the launcher's", folder, "host\\nobody", kCntMakeSD},
        {"an unknown account", folder, "host\\no-such-account", kCntMakeSD},
        {"an installation", folder, self, kOk},
        {"a folder that is not registered", unlisted, self, kCntSetRights},
        {"a missing folder", Sys("/opt/Missing"), self, kCntFoundDir},
        {"a top folder of the system root", Sys("/opt"), self, kCntSetRights},
    };
    for (const Case& c : cases) {
        auto block = Block(eLauncherCmd_GetRights, c.folder);
        block.chUserName = c.account;
        EXPECT_EQ(WorkResult(RunCommand(block)),
                  std::make_pair(platform::WPARAM{2}, platform::LPARAM(c.result)))
            << c.name;
        window_.Clear();
    }
    struct stat st {};
    ASSERT_EQ(stat((folder + "/data/maps/m1.map").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, users->gr_gid);
    // 0664 is read and write for owner and group and read-only for others.
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    // Neither /opt nor the unregistered installation's files may have been handed to the group.
    for (const std::string& untouched : {Sys("/opt"), unlisted + "/data/a.pak"}) {
        ASSERT_EQ(stat(untouched.c_str(), &st), 0);
        EXPECT_NE(st.st_gid, users->gr_gid) << untouched;
    }
}

// The first install creates the folder and takes slot 0; installing the same folder again keeps
// slot 0, and the second folder takes slot 1. Eight more registrations fill slots 2 to 9. The
// eleventh folder is then refused with kUnknown and stays unlisted.
TEST_F(RelaymateTest, InstallTakesTheFolderSlotAndFailsWhenAllTenAreTaken) {
    const std::string first = Sys("/opt/Talvora");
    auto all = RunCommand(Block(eLauncherCmd_Install, first));
    EXPECT_EQ(WorkResult(all), std::make_pair(platform::WPARAM{1}, platform::LPARAM{0}));
    EXPECT_TRUE(platform::IsDirectory(first));
    EXPECT_EQ(SlotOf(first), 0);
    // The launcher then copies itself in; an empty registered folder would be pruned.
    MakeInstallation(first);
    window_.Clear();
    // Installing again keeps the slot; another folder takes the next one.
    EXPECT_EQ(WorkResult(RunCommand(Block(eLauncherCmd_Install, first))),
              std::make_pair(platform::WPARAM{1}, platform::LPARAM{0}));
    EXPECT_EQ(SlotOf(first), 0);
    window_.Clear();
    const std::string second = Sys("/opt/Talvora Two");
    EXPECT_EQ(WorkResult(RunCommand(Block(eLauncherCmd_Install, second))),
              std::make_pair(platform::WPARAM{1}, platform::LPARAM{0}));
    EXPECT_EQ(SlotOf(second), 1);
    MakeInstallation(second);
    // Ten registered folders that exist and are not empty leave no slot for an eleventh.
    for (int i = 2; i < 10; ++i) {
        const std::string folder = Sys("/opt/Game" + std::to_string(i));
        MakeInstallation(folder);
        Register(folder);
    }
    window_.Clear();
    const std::string eleventh = Sys("/opt/Eleventh");
    EXPECT_EQ(WorkResult(RunCommand(Block(eLauncherCmd_Install, eleventh))),
              std::make_pair(platform::WPARAM{1}, platform::LPARAM{kUnknown}));
    EXPECT_EQ(SlotOf(eleventh), -1);
}

TEST_F(RelaymateTest, InstallRefusesFoldersThatMayNeverBeAnInstallation) {
    // A folder of something else: its files would all become writable for the users.
    fs::create_directories(Sys("/usr/local/bin"));
    WriteFileOrDie(Sys("/usr/local/bin/tool"), "tool");
    // The candidates are a top folder, the system root, a relative path and an existing non-empty
    // folder of another program. Each must be refused with kCntCreateDir and stay unlisted.
    for (const std::string folder :
         {Sys("/opt"), Sys(""), std::string("relative/folder"), Sys("/usr/local/bin")}) {
        EXPECT_EQ(WorkResult(RunCommand(Block(eLauncherCmd_Install, folder))),
                  std::make_pair(platform::WPARAM{1}, platform::LPARAM{kCntCreateDir}))
            << folder;
        EXPECT_EQ(SlotOf(folder), -1) << folder;
        window_.Clear();
    }
}

// chTemp holds the new path, the short name, the old and new names and a final 1. A registered
// folder moves with its files, and slot 0 follows it to the new path. An unregistered source, an
// existing target and a target inside another folder are each refused with kCntCreateDir.
TEST_F(RelaymateTest, LongNameChangeMovesTheFolderAndItsRegistration) {
    const std::string folder = Sys("/opt/Talvora");
    const std::string renamed = Sys("/opt/Talvora Online");
    MakeInstallation(folder);
    Register(folder);
    auto block = Block(eLauncherCmd_SetLongName, folder);
    block.chTemp = "\"" + renamed + "\" \"TO\" \"Talvora\" \"Talvora Online\" 1";
    EXPECT_EQ(WorkResult(RunCommand(block)),
              std::make_pair(platform::WPARAM{7}, platform::LPARAM{0}));
    EXPECT_FALSE(platform::PathExists(folder));
    EXPECT_EQ(ReadFileOrEmpty(renamed + "/data/a.pak"), "aaaa");
    EXPECT_EQ(SlotOf(renamed), 0);
    EXPECT_EQ(SlotOf(folder), -1);

    // A folder that is not registered is not moved; nor is anything moved onto an existing one.
    window_.Clear();
    const std::string stray = Sys("/opt/Stray");
    MakeInstallation(stray);
    block = Block(eLauncherCmd_SetLongName, stray);
    block.chTemp = "\"" + Sys("/opt/Moved") + "\" \"TO\" \"Stray\" \"Moved\" 1";
    EXPECT_EQ(WorkResult(RunCommand(block)),
              std::make_pair(platform::WPARAM{7}, platform::LPARAM{kCntCreateDir}));
    EXPECT_TRUE(platform::IsDirectory(stray));
    window_.Clear();
    block = Block(eLauncherCmd_SetLongName, renamed);
    block.chTemp = "\"" + stray + "\" \"TO\" \"Talvora Online\" \"Stray\" 1";
    EXPECT_EQ(WorkResult(RunCommand(block)),
              std::make_pair(platform::WPARAM{7}, platform::LPARAM{kCntCreateDir}));
    EXPECT_TRUE(platform::IsDirectory(renamed));
    // A rename never moves the folder into another one.
    window_.Clear();
    fs::create_directories(Sys("/etc/cron.d"));
    // block still names renamed as its folder from the earlier assignment; only the target
    // changes, now a path inside /etc/cron.d.
    block.chTemp = "\"" + Sys("/etc/cron.d/Talvora") + "\" \"TO\" \"Talvora Online\" \"T\" 1";
    EXPECT_EQ(WorkResult(RunCommand(block)),
              std::make_pair(platform::WPARAM{7}, platform::LPARAM{kCntCreateDir}));
    EXPECT_TRUE(platform::IsDirectory(renamed));
    EXPECT_EQ(ReadFileOrEmpty(stray + "/data/a.pak"), "aaaa");
}

}  // namespace
}  // namespace relaymate_test
