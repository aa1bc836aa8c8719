// The launcher starting its elevated assistant: a launcher that runs as an ordinary user (nobody)
// on an installation it cannot write to asks the assistant for the rights, through the elevation
// command first on PATH. A stand-in for pkexec records how it was called and runs the program
// without elevating it, so the assistant reports that it has no administrator rights.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "install/install_folder_list.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/launcher_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

constexpr uid_t kNobody = 65534;

class AssistantLauncherTest : public testing_support::IsolatedSystemTest {};

TEST_F(AssistantLauncherTest, OrdinaryUserStartsTheAssistantThroughPkexecOnPath) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the launcher as another user";
    // The machine as nobody sees it: traversable folders, a sticky temporary folder for the IPC
    // folder and its own home and temporary folders.
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    for (const std::string& folder : {root_ / "sys", root_ / "sys/tmp", root_ / "tmp"}) {
        fs::create_directories(folder);
        ASSERT_EQ(chmod(folder.c_str(), folder == root_ / "sys" ? 0755 : 01777), 0);
    }
    ASSERT_EQ(chown((root_ / "home").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((root_ / "home/.config").c_str(), kNobody, kNobody), 0);

    // A registered installation owned by root: nobody may read it but not write to it (the log
    // file alone is open to it, so that the test can follow the run).
    const std::string folder = root_ / "sys/opt/Talvora";
    testing_support::LauncherProcess launcher(folder, ReadFileOrEmpty(LAUNCHER_EXE_PATH));
    WriteFileOrDie(folder + "/Launcher.exe.log", "");
    ASSERT_EQ(chmod((folder + "/Launcher.exe.log").c_str(), 0666), 0);
    CInstallFolderList list;
    list.Open(platform::Hive::LocalMachine, "Software\\Quennet\\Talvora");
    list.Load();
    ASSERT_TRUE(list.Add(folder));

    const std::string bin = root_ / "bin";
    const std::string record = root_ / "shared/pkexec-args";
    fs::create_directories(root_ / "shared");
    ASSERT_EQ(chmod((root_ / "shared").c_str(), 0777), 0);
    fs::create_directories(bin);
    WriteFileOrDie(bin + "/pkexec",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\nexec \"$@\"\n");
    ASSERT_TRUE(platform::SetExecutable(bin + "/pkexec"));

    const int pid =
        platform::Spawn("/usr/bin/setpriv",
                        platform::JoinCommandLine(
                            {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                             "/usr/bin/env", "PATH=" + bin + ":/usr/bin:/bin", launcher.Path()}));
    ASSERT_GT(pid, 0);
    const bool answered = launcher.WaitForLog("OnUserMessage: eWindowsMessage_RelaymateNotAdmin");
    const bool shown = answered && launcher.WaitForMessageBox();
    platform::TerminateProcess(pid);
    platform::WaitProcess(pid, 10000, nullptr);
    const std::string log = launcher.Log();
    ASSERT_TRUE(shown) << log;

    EXPECT_THAT(log, HasSubstr("Put Relaymate to temp .. OK"));
    EXPECT_THAT(log, HasSubstr(" create .. OK"));
    EXPECT_THAT(log, HasSubstr("Run Relaymate .. OK"));
    EXPECT_THAT(log, HasSubstr("\r\nit ran without root rights (pkexec or\r\n"));

    // pkexec got the absolute path of the written assistant and the window handle, nothing more.
    const std::string args = ReadFileOrEmpty(record);
    const std::string temp = root_ / "tmp";
    ASSERT_THAT(args,
                MatchesRegex(temp + "/Talvora-installer-[A-Za-z0-9]{6}/Relaymate[A-Za-z0-9]{6}\\.exe\n"
                                    "[0-9]+\n"));
    const std::string assistant = args.substr(0, args.find('\n'));
    EXPECT_THAT(log, HasSubstr("Pipe name: launcher_" + fs::path(assistant).filename().string()));
    // The private folder: the user's own, closed to everyone else.
    struct stat st {};
    ASSERT_EQ(stat(fs::path(assistant).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::IsRegularFile(assistant));
}

}  // namespace
