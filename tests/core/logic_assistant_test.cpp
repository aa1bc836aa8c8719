// The controller's side of the elevated assistant, with the start of the assistant replaced: what
// is written out and started, the command message on the pipe, and what each message of the
// assistant leads to.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "assistant/protocol.h"
#include "common/log_impl.h"
#include "common/messages.h"
#include "core/logic.h"
#include "install/app_list.h"
#include "install/install_folder_list.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/window.h"
#include "recording_dialog.h"
#include "skin/control_ids.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace assistant;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing_support::ReadFileOrEmpty;

// Tests the controller's side of the elevated assistant with the start of the assistant replaced
// by a recorder. MakeLogic builds a CLogic whose spawnAssistant hook appends each start to
// spawned_ and returns spawnResult_ as the started process id; by default that is the test's own
// id, so the test may connect to the pipe as if it were the assistant. RunWith runs the controller
// and does the test's work at the first showing of the recording dialog, then quits it. Tests read
// the command message off the named pipe as the client, feed OnUserMessage the assistant's
// messages, and check the recorded dialog calls, the log file and the files on disk.
struct Spawned {
    std::string exe;
    std::string commandLine;
    std::string workingDirectory;
};

class LogicAssistantTest : public testing_support::IsolatedSystemTest {
protected:
    // A controller whose assistant start is recorded (and answers spawnResult_), logging to its
    // own file.
    std::unique_ptr<CLogic> MakeLogic(const std::string& logName, bool realStart = false) {
        // The launcher's own path is root_/Downloads/Launcher.exe; chLauncherName and the shortcut
        // entry below are expected to be that file name.
        LogicEnvironment env;
        env.executablePath = root_ / "Downloads/Launcher.exe";
        // Every dialog the controller makes records into the shared dialog_, so onShow, calls and
        // notify set here reach it.
        env.makeDialog = [this] { return std::make_unique<RecordingDialog>(dialog_); };
        // Every existence check through the environment reports the file missing.
        env.fileExists = [](const std::string&) { return false; };
        // With realStart the hook is left unset, so the controller starts the real assistant; only
        // the root test below does this.
        if (!realStart)
            env.spawnAssistant = [this](const std::string& exe, const std::string& commandLine,
                                        const std::string& workingDirectory, std::string&) {
                // Each attempt is appended, so spawned_.size() counts starts; a result of -1 makes
                // the start fail, and a positive id is the process the controller expects as its
                // pipe client.
                spawned_.push_back({exe, commandLine, workingDirectory});
                return spawnResult_;
            };
        auto logic = std::make_unique<CLogic>(env);
        // preinit runs before the log is attached, and init("") after, so the lines init writes
        // land in this test's own file.
        EXPECT_TRUE(logic->preinit());
        // logs_ owns each log for the fixture's lifetime, because the controller is handed only a
        // raw pointer.
        logs_.push_back(std::make_unique<CLogImplW>());
        logs_.back()->Open(root_ / logName);
        // The log is switched to narrow output; the checks below read it back and compare it with
        // narrow std::string text.
        logs_.back()->SetNarrow(true);
        logic->SetLog(logs_.back().get());
        EXPECT_TRUE(logic->init(""));
        return logic;
    }
    // Runs the controller; once its dialog is up, work runs and the controller quits.
    void RunWith(CLogic& logic, const std::function<void()>& work) {
        // The dialog is shown again for a message box: the work runs at the first showing only.
        bool ran = false;
        // The lambda captures logic, work and ran by reference; they stay valid because run()
        // returns before this function does.
        dialog_.onShow = [&logic, &work, &ran] {
            if (ran) return;
            ran = true;
            work();
            // Quit is called only if the work has not already made the controller quit.
            if (!logic.Quitting()) logic.Quit();
        };
        // run() returns once the controller quits; onShow is then cleared so later showings cannot
        // reach the captured locals.
        ASSERT_TRUE(logic.run());
        dialog_.onShow = nullptr;
    }

    // A thread that closes the dialog (its caption's close button) once the log at `log` is
    // `seen`, or after WaitUntil's time.
    static std::thread CloseOnceLogged(const std::string& log, platform::HWND window,
                                       std::function<bool(const std::string&)> seen) {
        // The thread copies log, window and seen, but seen may itself capture the caller's locals
        // by reference, so the caller must join it before they go out of scope.
        return std::thread([log, window, seen = std::move(seen)] {
            // WaitUntil polls the log file until seen is true or its time runs out; the close is
            // posted either way, so run() cannot wait for good.
            testing_support::WaitUntil([&] { return seen(ReadFileOrEmpty(log)); });
            // WM_COMMAND with kClose is what the caption's close button sends, and it ends the
            // controller's run().
            platform::PostMessage(window, platform::WM_COMMAND, kClose, 0);
        });
    }

    // Shared recording state: the calls made on the dialog, the onShow hook and the notify
    // interface used to click buttons.
    RecordingDialog::Shared dialog_;
    std::vector<std::unique_ptr<CLogImplW>> logs_;
    // One entry per start attempt, in order; the tests read the pipe name and paths from the first
    // one.
    std::vector<Spawned> spawned_;
    // The "assistant" that connects is this process, as the started one.
    int spawnResult_ = getpid();
};

TEST_F(LogicAssistantTest, WritesTheAssistantPrivatelyStartsItAndDeletesItAtTheEnd) {
    auto logic = MakeLogic("main.log");
    platform::HWND window = 0;
    RunWith(*logic, [&] {
        window = logic->DialogWindow();
        // The window handle is taken inside the run, while the dialog exists, so the command line
        // can be checked against it.
        EXPECT_TRUE(logic->StartAssistantCommand(eLauncherCmd_GetRights));
    });
    ASSERT_EQ(spawned_.size(), 1u);
    const std::string exe = spawned_[0].exe;
    const std::string temp = root_ / "tmp";
    // The assistant is written into a fresh folder under root_/tmp named Talvora-installer plus
    // six letters or digits, as Relaymate plus six letters or digits and .exe.
    EXPECT_THAT(exe, MatchesRegex(
                         temp + "/Talvora-installer-[A-Za-z0-9]{6}/Relaymate[A-Za-z0-9]{6}\\.exe"));
    // The command line carries nothing but the dialog window handle as decimal text.
    EXPECT_EQ(spawned_[0].commandLine, std::to_string(window));
    EXPECT_EQ(spawned_[0].workingDirectory, fs::path(exe).parent_path().string());
    struct stat st {};
    ASSERT_EQ(stat(spawned_[0].workingDirectory.c_str(), &st), 0);
    // Mode 0700: only the owner may list, write or enter the folder holding the assistant.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The written file starts with the ELF magic, so an actual executable image was put there.
    EXPECT_EQ(ReadFileOrEmpty(exe).substr(0, 4),
              "\x7f"
              "ELF");
    // The command stays pending after the start, since no result has arrived yet.
    EXPECT_EQ(logic->PendingAssistantCommand(), eLauncherCmd_GetRights);
    // IsSupersetOf ignores the order of the calls and any other calls the dialog received.
    EXPECT_THAT(dialog_.calls, ::testing::IsSupersetOf(std::vector<std::string>{
                                   "Text progress_info Preparing", "Progress progress_progress 0",
                                   "ShowStep 9 0"}));

    // uninit deletes both the written assistant and its private folder.
    logic->uninit();
    EXPECT_FALSE(platform::PathExists(exe));
    EXPECT_FALSE(platform::PathExists(spawned_[0].workingDirectory));
    const std::string log = ReadFileOrEmpty(root_ / "main.log");
    EXPECT_THAT(log, HasSubstr("Put Relaymate to temp .. OK\r\n"));
    // The pipe's name is "launcher_" plus the assistant's file name, and the pipe is created
    // before the assistant is run.
    EXPECT_THAT(log, HasSubstr("Pipe name: launcher_" + fs::path(exe).filename().string() +
                               "\r\n create .. OK\r\nRun Relaymate .. OK\r\n"));
    EXPECT_THAT(log, HasSubstr("Delete Relaymate from temp\r\n"));
}

TEST_F(LogicAssistantTest, FailedStartOffersRetryWhichStartsThePendingCommandAgain) {
    // The first start fails, so the controller shows its assistant-not-started message with Retry.
    spawnResult_ = -1;
    auto logic = MakeLogic("main.log");
    RunWith(*logic, [&] {
        EXPECT_FALSE(logic->StartAssistantCommand(eLauncherCmd_Uninstall));
        EXPECT_EQ(logic->Pages().Current().messageKind, MessageKind::AssistantNotStarted);
        spawnResult_ = getpid();
        // Before Retry is clicked the start result is set back to a valid id, so the second
        // attempt at the pending Uninstall succeeds.
        dialog_.notify->OnBtnClicked(kMboxRetry);
    });
    ASSERT_EQ(spawned_.size(), 2u);
    EXPECT_EQ(spawned_[1].exe, spawned_[0].exe) << "the path is kept for the whole run";
    const std::string log = ReadFileOrEmpty(root_ / "main.log");
    EXPECT_THAT(log, HasSubstr("Run Relaymate .. Fail\r\n"));
    EXPECT_THAT(log, HasSubstr("The system did not grant administrator\r\nrights:"));
    EXPECT_THAT(log, HasSubstr("Run Relaymate .. OK\r\n"));
}

// The test opens the pipe as the expected client, since spawnResult_ is its own id.
TEST_F(LogicAssistantTest, InitSendsTheCommandMessageAndCancelFollowsOnThePipe) {
    auto logic = MakeLogic("main.log");
    std::string message;
    unsigned char cancel[4] = {};
    RunWith(*logic, [&] {
        ASSERT_TRUE(logic->StartAssistantCommand(eLauncherCmd_GetRights));
        platform::NamedPipe client;
        ASSERT_TRUE(client.Open(PipeNameFor(spawned_[0].exe))) << client.Error();
        // With both parameters zero the init message counts as success: the log shows OK and the
        // controller writes the command message.
        logic->OnUserMessage(msg::kAssistantInit, 0, 0);
        // An installing launcher adds its own shortcut entry.
        message.resize(kCommandWordSize + kBlockSize + kIconEntrySize);
        // ReadExact blocks until the command word, the data block and one icon entry have arrived.
        EXPECT_TRUE(client.ReadExact(message.data(), message.size()));
        logic->SendCancelToAssistant();
        // The cancel is a single 4-byte word, checked below as 8 followed by three zero bytes.
        EXPECT_TRUE(client.ReadExact(cancel, sizeof cancel));
    });
    AssistantData data;
    std::vector<IconEntry> entries;
    std::string reason;
    // ReadCommandMessage parses the bytes back into the data block and the icon entries, and gives
    // the reason when it fails.
    ASSERT_TRUE(ReadCommandMessage(message, data, entries, reason)) << reason;
    EXPECT_EQ(data.command, eLauncherCmd_GetRights);
    EXPECT_EQ(data.chInstallFolder, logic->InstallFolder());
    EXPECT_EQ(data.chRegPath, "Software\\Quennet\\Talvora");
    EXPECT_EQ(data.chLauncherName, "Launcher.exe");
    // chTemp is the install folder joined with the process file name from the controller's
    // settings.
    EXPECT_EQ(data.chTemp, logic->InstallFolder() + "/" + logic->Settings().processFile);
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // Only the end is checked: a backslash followed by the current account's name.
    EXPECT_THAT(data.chUserName, ::testing::EndsWith(std::string("\\") + account->pw_name));
    // With no app list in the folder, the only entry is the launcher's own shortcut, added.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "Talvora");
    EXPECT_EQ(entries[0].Exec, "Launcher.exe");
    EXPECT_TRUE(entries[0].add);
    EXPECT_EQ(std::vector<unsigned char>(cancel, cancel + 4),
              (std::vector<unsigned char>{8, 0, 0, 0}));
    const std::string log = ReadFileOrEmpty(root_ / "main.log");
    EXPECT_THAT(log, HasSubstr("OnUserMessage: eWindowsMessage_RelaymateInitResult\r\n"
                               "::eLauncherCmd_GetRights .. OK\r\n\r\n"
                               "--- SendDataToAssistant ---\r\n\r\n"
                               "  chInstallFolder = " +
                               logic->InstallFolder() + "\r\n"));
    EXPECT_THAT(log, HasSubstr("  chLauncherName = Launcher.exe\r\n"));
    EXPECT_THAT(log, HasSubstr("\r\n  Icons:\r\n  ------\r\n  Name = Talvora\r\n"
                               "  Exec = Launcher.exe\r\n  Action = Add\r\n\r\n"
                               "---------------------------\r\n"));
    EXPECT_THAT(log, HasSubstr("Send cancel to Relaymate\r\n"));
}

TEST_F(LogicAssistantTest, InstallSendsDelEntriesForTheFoldersOldShortcutsAndDropsItsList) {
    auto logic = MakeLogic("main.log");
    std::string folder;
    std::vector<IconEntry> entries;
    RunWith(*logic, [&] {
        folder = logic->InstallFolder();
        ASSERT_TRUE(platform::CreateFolderPath(folder)) << "[" << folder << "]";
        // An earlier installation in the folder: an internal application with shortcuts and an
        // external one that was started (no shortcuts).
        ASSERT_TRUE(
            WriteAppList(folder, {{"", "ext\\setup.exe"}, {"Map Editor", "tools\\editor.exe"}}));
        ASSERT_TRUE(logic->StartAssistantCommand(eLauncherCmd_Install));
        platform::NamedPipe client;
        ASSERT_TRUE(client.Open(PipeNameFor(spawned_[0].exe))) << client.Error();
        logic->OnUserMessage(msg::kAssistantInit, 0, 0);
        // Only the command word and the block are read first, because the number of icon entries
        // is known only from the block's count.
        std::string message(kCommandWordSize + kBlockSize, '\0');
        ASSERT_TRUE(client.ReadExact(message.data(), message.size()));
        AssistantData data;
        std::string reason;
        ASSERT_TRUE(ReadBlock(std::string_view(message).substr(kCommandWordSize), data, reason))
            << reason;
        // The buffer grows by count entries; with a count of 2 it grows by 2 * kIconEntrySize, and
        // the rest is read straight after the block.
        message.resize(message.size() + data.count * kIconEntrySize);
        ASSERT_TRUE(client.ReadExact(message.data() + kCommandWordSize + kBlockSize,
                                     data.count * kIconEntrySize));
        ASSERT_TRUE(ReadCommandMessage(message, data, entries, reason)) << reason;
    });
    ASSERT_GE(entries.size(), 2u);
    // Removals of the old shortcuts come first and the launcher's own addition comes last.
    EXPECT_EQ(entries.front().Name, "Map Editor");
    EXPECT_EQ(entries.front().Exec, "tools\\editor.exe");
    EXPECT_FALSE(entries.front().add);
    EXPECT_EQ(entries.back().Name, "Talvora");
    EXPECT_TRUE(entries.back().add);
    for (const IconEntry& entry : entries) EXPECT_NE(entry.Exec, "ext\\setup.exe");
    // The old app list is deleted once its entries have been sent.
    EXPECT_FALSE(platform::PathExists(folder + "/applist.dat"));
}

TEST_F(LogicAssistantTest, ClientThatIsNotTheStartedAssistantGetsNoCommand) {
    // The started process is a child of the test; the client connecting is the test itself,
    // neither that child nor one of its descendants, and not running the written file.
    const int child = platform::Spawn("/bin/sleep", "30");
    ASSERT_GT(child, 0);
    // The controller now expects the sleeping child as its client, not the test process.
    spawnResult_ = child;
    auto logic = MakeLogic("main.log");
    bool ended = false;
    RunWith(*logic, [&] {
        ASSERT_TRUE(logic->StartAssistantCommand(eLauncherCmd_GetRights));
        platform::NamedPipe client;
        ASSERT_TRUE(client.Open(PipeNameFor(spawned_[0].exe))) << client.Error();
        logic->OnUserMessage(msg::kAssistantInit, 0, 0);
        unsigned char word[4];
        // A failed read means the pipe was closed without a single command word being sent.
        ended = !client.ReadExact(word, sizeof word);
    });
    platform::TerminateProcess(child);
    // The child is ended and waited for up to 10000 ms, so no process outlives the test.
    platform::WaitProcess(child, 10000, nullptr);
    EXPECT_TRUE(ended);
    const std::string log = ReadFileOrEmpty(root_ / "main.log");
    EXPECT_THAT(log,
                HasSubstr("Relaymate pipe: refused the client process " + std::to_string(getpid()) +
                          ": it is not the assistant started as process " + std::to_string(child)));
}

TEST_F(LogicAssistantTest, EveryResultIsLoggedWithItsTextAndLeadsToItsMessage) {
    // Each case starts one pending command, delivers one message with w and l, and expects a log
    // line, plus a message box when shown is not empty.
    struct Case {
        std::uint32_t pending;
        platform::UINT message;
        platform::WPARAM w;
        platform::LPARAM l;
        const char* line;
        const char* shown;  // the first line of the message box; empty: none
    };
    const Case cases[] = {
        {2, msg::kAssistantInit, 13, 11,
         "::eLauncherCmd_Init .. error: CntOpenPipe, GetLastError() = 13", "Installer error."},
        {2, msg::kAssistantResult, 2, 4, "::eLauncherCmd_GetRights .. error: CntSetRights",
         "You don't have rights"},
        // Success is checked again: the folder (none here) must be writable after it.
        {2, msg::kAssistantResult, 2, 0,
         "The rights given by Relaymate do not let this account write", "You don't have rights"},
        {1, msg::kAssistantResult, 1, 6, "::eLauncherCmd_Install .. error: Unknown",
         "Cant't prepare destination directory"},
        // A result for another command than the pending one is a failure.
        {2, msg::kAssistantResult, 1, 0, "::eLauncherCmd_Install .. OK",
         "Cant't prepare destination directory"},
        {3, msg::kAssistantResult, 3, 14, "::eLauncherCmd_Uninstall .. error: CntKillProcess",
         "Cant't prepare destination directory"},
        {7, msg::kAssistantResult, 7, 1, "::eLauncherCmd_SetLongName .. error: CntCreateDir",
         "Cant't prepare destination directory"},
        {2, msg::kAssistantResult, 0, 0, "error: unknown eLauncherCmd", "Installer error."},
        {2, msg::kAssistantResult, 6, 0, "::eLauncherCmd_KillProcess\r\nPostQuitMessage", ""},
        {2, msg::kAssistantStartFailed, 0, 0, "OnUserMessage: eWindowsMessage_RelaymateNotAdmin",
         "Can't start Relaymate."},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case logs to its own file (case0.log, case1.log, …), so text from an earlier case
        // cannot satisfy a later one.
        const std::string name = "case" + std::to_string(n++) + ".log";
        // Each case gets a fresh controller, so no pending command or failed phase carries over.
        auto logic = MakeLogic(name);
        RunWith(*logic, [&] {
            ASSERT_TRUE(logic->StartAssistantCommand(c.pending));
            logic->OnUserMessage(c.message, c.w, c.l);
        });
        const std::string log = ReadFileOrEmpty(root_ / name);
        EXPECT_THAT(log, HasSubstr(c.line)) << c.line;
        // With shown empty the case must log no MessageBox at all; in the table that is the case
        // logging PostQuitMessage.
        if (*c.shown) {
            // The box's top border followed by the expected text shows that the text is the box's
            // first line.
            EXPECT_THAT(log, HasSubstr("|--------------------------------------|\r\n" +
                                       std::string(c.shown)))
                << c.line;
        } else {
            EXPECT_THAT(log, Not(HasSubstr("MessageBox"))) << c.line;
        }
    }
}

// The started process is watched: pkexec's refusal (126 dismissed, 127 not authorised or no
// agent) and an assistant that ends without a result lead to a message with Retry, never to a
// dialog that waits for good.
TEST_F(LogicAssistantTest, AnAssistantThatEndsWithoutAResultIsNoticed) {
    struct Case {
        const char* name;
        int exitStatus;
        const char* line;
        const char* shown;
    };
    const Case cases[] = {
        {"dismissed", 126, "Relaymate .. elevation refused (pkexec exit status 126)", ""},
        {"not authorised", 127, "Relaymate .. elevation refused (pkexec exit status 127)", ""},
        {"ended", 0, "Relaymate .. ended without a result (exit status 0)", "Installer error."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = root_ / ("watch" + std::to_string(n++) + ".log");
        // A shell that exits with the given status is returned as the started assistant, so the
        // controller watches a process that ends without ever connecting.
        spawnResult_ =
            platform::Spawn("/bin/sh", "-c \"exit " + std::to_string(c.exitStatus) + "\"");
        ASSERT_GT(spawnResult_, 0);
        auto logic = MakeLogic(fs::path(log).filename());
        std::thread closer;
        // The start time is taken before the run, so noticedAfter measures from here to when the
        // closer sees the box logged.
        const std::uint32_t started = platform::TickCount();
        std::uint32_t noticedAfter = 0;
        bool once = false;
        dialog_.onShow = [&] {
            if (once) return;
            once = true;
            ASSERT_TRUE(logic->StartAssistantCommand(eLauncherCmd_Install));
            const platform::HWND window = logic->DialogWindow();
            // The marker is counted only together with the box's closing dashes line after it, so
            // the check does not close the dialog halfway through logging the box.
            closer = CloseOnceLogged(log, window, [&](const std::string& text) {
                const std::size_t box = text.find("-> step 5 kind 8");
                const bool whole = box != std::string::npos &&
                                   text.find(" --------------------------------------\r\n", box) !=
                                       std::string::npos;
                // noticedAfter is written by the closer thread and read only after join, which
                // orders the two.
                if (whole) noticedAfter = platform::TickCount() - started;
                return whole;
            });
        };
        ASSERT_TRUE(logic->run());
        dialog_.onShow = nullptr;
        // A joinable closer proves that onShow ran and the command was started.
        ASSERT_TRUE(closer.joinable());
        closer.join();
        const std::string text = ReadFileOrEmpty(log);
        EXPECT_THAT(text, HasSubstr(c.line));
        // The marker must follow the cause line, so the message was shown because of this cause.
        EXPECT_THAT(text.substr(text.find(c.line)), HasSubstr("-> step 5 kind 8\r\n"));
        // The session waits in its failed phase for Retry or Cancel.
        EXPECT_EQ(logic->AssistantPhase(), AssistantSession::Phase::Failed);
        if (*c.shown) {
            EXPECT_THAT(text, HasSubstr("|--------------------------------------|\r\n" +
                                        std::string(c.shown)));
        }
        // Refusal is seen within a watch period or two; an end without a result after its grace.
        EXPECT_LT(noticedAfter, c.exitStatus == 0 ? 4000u : 1500u);
    }
}

TEST_F(LogicAssistantTest, ProgressOnlyMovesTheBar) {
    auto logic = MakeLogic("main.log");
    RunWith(*logic, [&] {
        ASSERT_TRUE(logic->StartAssistantCommand(eLauncherCmd_Install));
        // Calls made while starting are cleared, so only what the progress message does is
        // compared.
        dialog_.calls.clear();
        // A progress code with 40 moves the bar to 40 and changes nothing else on the dialog.
        logic->OnUserMessage(msg::kAssistantResult, kProgressCode, 40);
        EXPECT_EQ(dialog_.calls, (std::vector<std::string>{"Progress progress_progress 40"}));
    });
    // Progress is not logged as a work result, because it is not one.
    EXPECT_THAT(ReadFileOrEmpty(root_ / "main.log"),
                Not(HasSubstr("eWindowsMessage_RelaymateWorkResult")));
}

TEST_F(LogicAssistantTest, RootLauncherRunsItsOwnAssistantDirectlyForOneCommand) {
    // Without root the assistant cannot change ownership, so the test is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "the assistant does its work as root only";
    // A registered installation the launcher shows as its folder.
    const std::string folder = root_ / "sys/opt/Talvora";
    fs::create_directories(folder + "/data");
    testing_support::WriteFileOrDie(folder + "/Launcher.exe", "launcher");
    testing_support::WriteFileOrDie(folder + "/data/a.pak", "a");
    CInstallFolderList list;
    list.Open(platform::Hive::LocalMachine, "Software\\Quennet\\Talvora");
    list.Load();
    // The folder is registered under LocalMachine, so the launcher starts with it as its install
    // folder, which is checked in onShow.
    ASSERT_TRUE(list.Add(folder));

    // The administrator names the players' group.
    const group* users = getgrnam("users");
    // The "users" group must exist, because the file's group is later compared with its id.
    ASSERT_NE(users, nullptr);
    fs::create_directories(root_ / "sys/etc/launcher");
    // The players-group file names "users", the group the assistant gives the installation's
    // files.
    testing_support::WriteFileOrDie(root_ / "sys/etc/launcher/players-group", "users\n");

    // realStart is true: the controller writes and runs the real assistant as a root process.
    auto logic = MakeLogic("main.log", true);
    const std::string log = root_ / "main.log";
    std::thread closer;
    bool started = false;
    dialog_.onShow = [&] {
        if (started) return;
        started = true;
        ASSERT_EQ(logic->InstallFolder(), folder);
        // The recording dialog is not reachable from other processes by itself.
        ASSERT_TRUE(platform::PublishWindow(logic->DialogWindow(), msg::IsFromOtherProcessAllowed));
        ASSERT_TRUE(logic->StartAssistantCommand(eLauncherCmd_GetRights));
        const platform::HWND window = logic->DialogWindow();
        // The dialog is closed only after the work result is logged, so both results are in the
        // file before it is read.
        closer = CloseOnceLogged(log, window, [](const std::string& text) {
            return text.find("OnUserMessage: eWindowsMessage_RelaymateWorkResult") !=
                   std::string::npos;
        });
    };
    ASSERT_TRUE(logic->run());
    dialog_.onShow = nullptr;
    ASSERT_TRUE(closer.joinable());
    closer.join();
    const std::string text = ReadFileOrEmpty(log);
    EXPECT_THAT(text, HasSubstr("Run Relaymate .. OK\r\n"));
    EXPECT_THAT(text, HasSubstr("OnUserMessage: eWindowsMessage_RelaymateInitResult\r\n"
                                "::eLauncherCmd_GetRights .. OK\r\n"));
    EXPECT_THAT(text, HasSubstr("OnUserMessage: eWindowsMessage_RelaymateWorkResult\r\n"
                                "::eLauncherCmd_GetRights .. OK\r\n"));
    struct stat st {};
    ASSERT_EQ(stat((folder + "/data/a.pak").c_str(), &st), 0);
    // After GetRights the data file belongs to the named group, with mode 0664: read and write for
    // owner and group, read for others.
    EXPECT_EQ(st.st_gid, users->gr_gid);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

}  // namespace
