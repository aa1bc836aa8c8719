// The ground the player's roads stand on: programs started as a test account run as that
// account with the environment they are given, and that account's pkexec is decided by the real
// polkitd through the tests' rule, one recorded question at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "support/account_fixture.h"
#include "support/launcher_process.h"
#include "support/sync.h"

namespace testing_support {
namespace {

const std::string kPrintArgs = std::string(TEST_HELPER_DIR) + "/print_args";

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// The value of "Name:" in /proc/<pid>/status, tabs made spaces.
std::string StatusField(int pid, const std::string& name) {
    for (const std::string& line :
         SplitAt(ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/status"), '\n')) {
        if (line.rfind(name + ":", 0) != 0) continue;
        std::string value = line.substr(name.size() + 1);
        std::replace(value.begin(), value.end(), '\t', ' ');
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(' ') + 1);
        return value;
    }
    return "<missing>";
}

std::string LinkOf(const std::string& path) {
    char target[4096];
    const ssize_t size = readlink(path.c_str(), target, sizeof target);
    return size < 0 ? std::string() : std::string(target, static_cast<std::size_t>(size));
}

class SpawnAsTest : public AccountSystemTest {};

TEST_F(SpawnAsTest, TheProgramRunsAsTheAccountWithTheGivenEnvironmentOnly) {
    const TestAccount player = Account("player", {"share"});
    const std::uint32_t share = Group("share");
    const AccountHome& who = HomeOf(player);
    const ScopedEnv mine("LAUNCHER_TEST_ROOT_ONLY", "this process's own");

    const int pid = SpawnAs(player, "/usr/bin/sleep", "30", who.home, {"EXTRA=one two"});
    ASSERT_GT(pid, 0);
    // setsid, setpriv and env each replace themselves: the pid becomes the program's.
    // The new program's environment is in place a moment after its file.
    const std::string environPath = "/proc/" + std::to_string(pid) + "/environ";
    ASSERT_TRUE(WaitUntil([&] {
        return platform::ExecutablePathOf(pid) == "/usr/bin/sleep" &&
               !ReadFileOrEmpty(environPath).empty();
    }));

    const std::string uid = std::to_string(player.uid);
    const std::string gid = std::to_string(player.gid);
    EXPECT_EQ(StatusField(pid, "Uid"), uid + " " + uid + " " + uid + " " + uid);
    EXPECT_EQ(StatusField(pid, "Gid"), gid + " " + gid + " " + gid + " " + gid);
    const std::vector<std::string> groups = SplitAt(StatusField(pid, "Groups"), ' ');
    EXPECT_EQ(std::set<std::string>(groups.begin(), groups.end()),
              (std::set<std::string>{gid, std::to_string(share)}));
    EXPECT_EQ(StatusField(pid, "CapEff"), "0000000000000000");
    EXPECT_EQ(StatusField(pid, "NoNewPrivs"), "0");  // pkexec must still be able to rise

    const std::vector<std::string> environment = SplitAt(ReadFileOrEmpty(environPath), '\0');
    EXPECT_EQ(std::set<std::string>(environment.begin(), environment.end()),
              (std::set<std::string>{
                  "PATH=/usr/local/bin:/usr/bin:/bin",
                  "HOME=" + who.home,
                  "XDG_CONFIG_HOME=" + who.home + "/.config",
                  "XDG_DATA_HOME=" + who.home + "/.local/share",
                  "TMPDIR=" + who.tmp,
                  "LAUNCHER_SYSTEM_ROOT=" + SystemRoot(),
                  "LANG=C.UTF-8",
                  "LAUNCHER_COMMAND_LINE=30",
                  "EXTRA=one two",
              }));
    EXPECT_EQ(LinkOf("/proc/" + std::to_string(pid) + "/cwd"), who.home);

    // A session of its own without a terminal, and still this process's child.
    const std::string stat = ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/stat");
    const std::vector<std::string> fields = SplitAt(stat.substr(stat.rfind(')') + 2), ' ');
    ASSERT_GE(fields.size(), 5u);
    EXPECT_EQ(fields[3], std::to_string(pid)) << "session";
    EXPECT_EQ(fields[4], "0") << "controlling terminal";
    EXPECT_EQ(platform::ParentProcessId(pid), getpid());
    platform::TerminateProcess(pid);
    int exitCode = -1;
    EXPECT_TRUE(platform::WaitProcess(pid, 10000, &exitCode));
    EXPECT_EQ(exitCode, 128 + 9);
}

TEST_F(SpawnAsTest, TheCommandLineReachesTheProgramAsGivenAndItsExitStatusComesBack) {
    const TestAccount player = Account("player");
    const AccountHome& who = HomeOf(player);
    const std::string record = who.tmp + "/args";
    const std::string commandLine = R"("two words" back\\slash "quo\"te" "")";

    // A copy in the test's folder: the build folder need not be open to other accounts.
    std::string program;
    ASSERT_TRUE(platform::ReadWholeFile(kPrintArgs, program));
    WriteFileOrDie(root_ / "print_args", program);
    ASSERT_TRUE(platform::SetExecutable(root_ / "print_args"));
    const int pid = SpawnAs(player, root_ / "print_args", commandLine, who.desktop,
                            {"PRINT_ARGS_OUT=" + record, "PRINT_ARGS_EXIT=7"});
    ASSERT_GT(pid, 0);
    int exitCode = -1;
    ASSERT_TRUE(platform::WaitProcess(pid, 30000, &exitCode));
    EXPECT_EQ(exitCode, 7);

    std::string expected = commandLine;
    for (const std::string& part :
         {who.desktop, std::string("two words"), std::string(R"(back\\slash)"),
          std::string("quo\"te"), std::string()}) {
        expected += '\0';
        expected += part;
    }
    EXPECT_EQ(ReadFileOrEmpty(record), expected);
    struct stat st {};
    ASSERT_EQ(stat(record.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, player.uid);
}

// How the account's pkexec ended: its status, and what it and the program wrote.
struct PkexecRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class PolkitSmokeTest : public AccountSystemTest {
protected:
    // The account runs `pkexec command...` from a shell of its own, which stays pkexec's parent
    // (as the launcher does: polkitd asks about pkexec's parent).
    PkexecRun Pkexec(const TestAccount& account, const std::vector<std::string>& command) {
        const AccountHome& who = HomeOf(account);
        std::vector<std::string> args = {"-c", R"(/usr/bin/pkexec "$@" >"$OUT" 2>"$ERR")", "sh"};
        args.insert(args.end(), command.begin(), command.end());
        const int pid = SpawnAs(account, "/bin/sh", platform::JoinCommandLine(args), who.home,
                                {"OUT=" + who.tmp + "/out", "ERR=" + who.tmp + "/err"});
        PkexecRun run;
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            EXPECT_TRUE(platform::WaitProcess(pid, 60000, &run.exitCode));
        }
        run.out = ReadFileOrEmpty(who.tmp + "/out");
        run.err = ReadFileOrEmpty(who.tmp + "/err");
        return run;
    }
};

TEST_F(PolkitSmokeTest, PkexecRunsTheProgramAsRootOnlyWhenTheAccountsAnswerIsYes) {
    struct Case {
        const char* role;
        std::optional<bool> answer;  // none: never answered
        int exitCode;
        const char* out;
    };
    const Case cases[] = {
        {"granted", true, 0, "0\n"},
        {"refused", false, 127, ""},
        {"unanswered", std::nullopt, 127, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        const TestAccount player = Account(c.role);
        if (c.answer) SetPolkitAnswer(player, *c.answer);
        ClearPolkitQuestions(player);

        const PkexecRun run = Pkexec(player, {"/usr/bin/id", "-u"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, c.out);  // id prints whenever it runs
        if (c.exitCode == 127) {
            EXPECT_NE(run.err.find("Not authorized"), std::string::npos) << run.err;
        }
        EXPECT_EQ(PolkitQuestions(player), std::vector<std::string>{"/usr/bin/id"});
    }
}

TEST_F(PolkitSmokeTest, EveryQuestionIsAnsweredAfreshAndRecordedInOrder) {
    const TestAccount player = Account("player");
    const TestAccount other = Account("other");
    ClearPolkitQuestions(player);
    ClearPolkitQuestions(other);

    SetPolkitAnswer(player, true);
    SetPolkitAnswer(other, false);
    EXPECT_EQ(Pkexec(player, {"/usr/bin/true"}).exitCode, 0);
    EXPECT_EQ(Pkexec(other, {"/usr/bin/true"}).exitCode, 127);  // one account's yes is its own
    SetPolkitAnswer(player, false);
    EXPECT_EQ(Pkexec(player, {"/usr/bin/id", "-u"}).exitCode, 127);  // no yes remembered
    SetPolkitAnswer(player, true);
    EXPECT_EQ(Pkexec(player, {"/usr/bin/id", "-u"}).out, "0\n");

    EXPECT_EQ(PolkitQuestions(player),
              (std::vector<std::string>{"/usr/bin/true", "/usr/bin/id", "/usr/bin/id"}));
    EXPECT_EQ(PolkitQuestions(other), std::vector<std::string>{"/usr/bin/true"});
    ClearPolkitQuestions(player);
    EXPECT_TRUE(PolkitQuestions(player).empty());
    EXPECT_EQ(PolkitQuestions(other).size(), 1u);
}

// The launcher of the player's roads: a copy in the account's Downloads, run as the account, its
// window reached by the test acting as the account.
class AccountLauncherTest : public AccountSystemTest {
protected:
    bool HasWindowOf(int pid) {
        for (const platform::HWND hwnd : platform::EnumWindows()) {
            if (platform::GetWindowProcessId(hwnd) == pid) return true;
        }
        return false;
    }
};

TEST_F(AccountLauncherTest, TheLauncherRunsAsTheAccountAndItsWindowIsReachedActingAsIt) {
    const TestAccount player = Account("player");
    const AccountHome& who = HomeOf(player);
    LauncherProcess launcher(who.downloads, ReadFileOrEmpty(LAUNCHER_EXE_PATH));
    launcher.RunAs(who);
    ASSERT_TRUE(launcher.Start());
    ASSERT_TRUE(launcher.WaitForLog("Msg cycle - start")) << launcher.Log();
    EXPECT_EQ(StatusField(launcher.Pid(), "Uid").substr(0, std::to_string(player.uid).size() + 1),
              std::to_string(player.uid) + " ");
    struct stat log {};
    ASSERT_EQ(stat((launcher.Path() + ".log").c_str(), &log), 0);
    EXPECT_EQ(log.st_uid, player.uid);

    EXPECT_FALSE(HasWindowOf(launcher.Pid()));  // root's own IPC folder
    ActAs(player);
    EXPECT_TRUE(WaitUntil([&] { return HasWindowOf(launcher.Pid()); }));
    // The language choice went to the account's own hive.
    EXPECT_EQ(platform::registry::GetString(platform::Hive::CurrentUser,
                                            "Software\\Quennet\\Talvora\\Language", "Language"),
              "en");
    ActAsRoot();
    EXPECT_FALSE(HasWindowOf(launcher.Pid()));
    launcher.Kill();
}

}  // namespace
}  // namespace testing_support
