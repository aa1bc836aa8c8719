// The kill -9 matrix: an update of a published release (a new launcher build, a package, a SETSTR
// edit) is killed at a random point of one of its phases, then run again to the end; every end
// state must be the release exactly (the installation check finds nothing to download or clean
// up), the edit applied once, and no run may stop for the user. CRASHLOOP_RUNS sets the number of
// kills (scripts/crashloop runs many), CRASHLOOP_SEED repeats a sequence of kill points and
// CRASHLOOP_PHASE aims them all at one phase; the result is one summary line on stdout.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>

#include "core/client_launch.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"

namespace {

using publish_testing::FileSet;
using testing_support::LauncherProcess;
using testing_support::NginxServer;
using testing_support::RandomBytes;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

constexpr int kRunToEndMs = 120000;

// Where a kill is aimed: once this line is in the logs of the installation, the launcher
// processes die after a random pause of up to maxDelayMs. In the order the update passes them,
// so the last one the logs hold at the kill is the phase the kill landed in.
struct Phase {
    const char* name;
    const char* logFile;  // in the installation folder
    const char* marker;
    int maxDelayMs;
};

const Phase kPhases[] = {
    {"self-update download", "Launcher.exe.log", "CDownloader::DownloadUpdate: /Launcher.exe", 150},
    {"spill", "Launcher.exe.log", "filePartReceived: file: Launcher.exe", 200},
    {"self-update", "Launcher.exe.log", "Create process Launcher.tmp.exe from Launcher.exe", 200},
    {"self-update", "Launcher.tmp.exe.log", "Copy Launcher.tmp.exe to Launcher.exe", 300},
    {"download", "Launcher.exe.log", "CDownloader::DownloadUpdate: /client.pkg", 400},
    {"unpack", "Launcher.exe.log", "Add task for unpacker: client.pkg", 300},
    {"actions", "Launcher.exe.log", "Apply actions (sed.exe)", 60},
    {"update.xml save", "Launcher.exe.log", "Actions: client version", 15},
};

// The phase the logs of the installation have reached.
const char* PhaseReached(const std::string& install) {
    const char* reached = "start";
    for (const Phase& phase : kPhases) {
        if (ReadFileOrEmpty(install + "/" + phase.logFile).find(phase.marker) !=
            std::string::npos) {
            reached = phase.name;
        }
    }
    return reached;
}

// The running launchers of a folder (Launcher.exe and its temporary copy, even when their file
// was replaced since they started).
std::vector<pid_t> LauncherPids(const std::string& folder) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    const std::string prefix = folder + "/Launcher.";
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        char target[4096];
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        if (std::string(target, static_cast<std::size_t>(n)).rfind(prefix, 0) == 0) {
            pids.push_back(pid);
        }
    }
    closedir(proc);
    return pids;
}

// Kills every launcher of the folder; true when one was running.
bool KillLaunchers(const std::string& folder) {
    bool hit = false;
    for (const pid_t pid : LauncherPids(folder)) hit = kill(pid, SIGKILL) == 0 || hit;
    return hit;
}

// Waits until no launcher of the folder has run for a moment (a self-update hands over from one
// process to the next); false after timeoutMs.
bool WaitUntilNoLauncher(const std::string& folder, int timeoutMs) {
    int quiet = 0;
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        quiet = LauncherPids(folder).empty() ? quiet + 50 : 0;
        if (quiet >= 500) return true;
        platform::SleepMs(50);
    }
    return false;
}

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

CommandResult RunTool(const std::string& arguments, const std::string& scratch) {
    CommandResult result;
    const std::string command = std::string(TOOLS_DIR) + "/" + arguments + " >'" + scratch +
                                ".out' 2>'" + scratch + ".err'";
    const int status = std::system(command.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFileOrEmpty(scratch + ".out");
    result.err = ReadFileOrEmpty(scratch + ".err");
    return result;
}

class CrashLoopTest : public testing_support::RoadTest {};

TEST_F(CrashLoopTest, EveryKilledUpdateEndsAsTheReleaseAfterOneMoreRun) {
    const char* runsText = std::getenv("CRASHLOOP_RUNS");
    const int runs = runsText ? std::atoi(runsText) : 5;
    const char* seedText = std::getenv("CRASHLOOP_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::atoi(seedText))
                                   : static_cast<unsigned>(std::random_device()());
    std::mt19937_64 random(seed);
    // CRASHLOOP_PHASE aims every kill at the phases of that name.
    const char* only = std::getenv("CRASHLOOP_PHASE");
    std::vector<const Phase*> aims;
    for (const Phase& phase : kPhases) {
        if (!only || std::string(only) == phase.name) aims.push_back(&phase);
    }
    ASSERT_FALSE(aims.empty()) << "no phase is called " << only;

    ASSERT_FALSE(client_.empty());
    ASSERT_FALSE(launcher_.empty());
    // A small release: the client, a data file and a few hundred small files (the unpack takes
    // a moment), an edit of a file of the player's, and a newer launcher build.
    FileSet files = {{"GameClient.exe", client_},
                     {"data\\world.bin", RandomBytes(3 << 20, 1)},
                     {"settings.ini", "quality=alpha\n"}};
    for (int i = 0; i < 300; ++i) {
        files["data\\maps\\map" + std::to_string(i) + ".map"] = RandomBytes(4096, i + 2);
    }
    release_.WriteSideFile("actions.xml",
                           "<ACTIONS>\n  <SETSTR id=\"7\" cmd=\"-i s/^/x/ user.txt\"/>\n"
                           "</ACTIONS>\n");
    const std::string nextBuild = testing_support::NextLauncherBuild(launcher_);
    ASSERT_FALSE(nextBuild.empty());
    WriteFileOrDie(release_.Root() + "/next.exe", nextBuild);
    publish::PublishOptions options;
    options.launcherPath = release_.Root() + "/next.exe";
    options.launcherUrl = "/Launcher.exe";
    auto release = Publish(files, "pack full client.pkg\nactions actions.xml\n", options);
    ASSERT_TRUE(release);
    // Packages come at 16 MB/s, so a kill can land inside their download.
    NginxServer nginx(release->outDir, "if ($uri ~ \\.pkg$) { set $limit_rate 16m; }");
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string oldImage = Brand(nginx.url());
    const std::string served = Brand(nginx.url(), {.image = nextBuild});
    ASSERT_FALSE(oldImage.empty());
    ASSERT_FALSE(served.empty());
    WriteFileOrDie(release->Path("Launcher.exe"), served);

    std::map<std::string, int> hits;
    int failures = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int run = 0; run < runs; ++run) {
        const Phase& phase = *aims[random() % aims.size()];
        const int delayMs = static_cast<int>(random() % (phase.maxDelayMs + 1));
        const std::string install = root_ / ("run" + std::to_string(run)) + "/Talvora Game";
        platform::CreateFolderPath(install);
        WriteFileOrDie(install + "/guest.dat", "");
        WriteFileOrDie(install + "/user.txt", "quality=alpha\n");
        SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed) + ", kill " +
                     std::to_string(delayMs) + " ms after \"" + phase.marker + "\"");

        {
            LauncherProcess killed(install, oldImage);
            ASSERT_TRUE(killed.Start());
            const std::string logPath = install + "/" + phase.logFile;
            bool seen = false;
            for (int waited = 0; waited < 60000 && !seen; waited += 5) {
                seen = ReadFileOrEmpty(logPath).find(phase.marker) != std::string::npos;
                if (!seen) platform::SleepMs(5);
            }
            platform::SleepMs(static_cast<std::uint32_t>(delayMs));
            if (KillLaunchers(install)) ++hits[PhaseReached(install)];
            killed.Kill();
            // A killed process keeps its program file busy until the kernel has torn it down
            // (slow for a sanitizer build under load), and a copy may have started one more:
            // the next run rewrites Launcher.exe only once none is left.
            for (int tries = 0; tries < 500 && KillLaunchers(install); ++tries) {
                platform::SleepMs(20);
            }
        }
        ::TerminateClientProcesses(install + "/GameClient.exe");

        // The player starts the launcher again and it runs to the end by itself.
        LauncherProcess again(install, ReadFileOrEmpty(install + "/Launcher.exe"));
        ASSERT_TRUE(again.Start());
        const bool ended = WaitUntilNoLauncher(install, kRunToEndMs);
        ::TerminateClientProcesses(install + "/GameClient.exe");
        const std::string log = again.Log();
        const CommandResult verify =
            RunTool("publish verify '" + release->Path("update.rxml") + "' '" + install + "'",
                    root_ / "verify");
        // Nothing to download and nothing the clean-up would remove.
        const bool clean = ended && verify.exitCode == 0 && verify.out.empty() &&
                           verify.err == "publish: the installation is up to date\n" &&
                           log.find("MessageBox") == std::string::npos &&
                           ReadFileOrEmpty(install + "/user.txt") == "xquality=alpha\n" &&
                           ReadFileOrEmpty(install + "/Launcher.exe") == served &&
                           !platform::PathExists(install + "/Launcher.tmp.exe") &&
                           !platform::PathExists(install + "/changes.journal.log") &&
                           ReadFileOrEmpty(install + "/update.xml") == release->manifestText;
        EXPECT_TRUE(clean) << "ended " << ended << ", verify " << verify.exitCode << "\n"
                           << verify.out << verify.err
                           << "\nuser.txt: " << ReadFileOrEmpty(install + "/user.txt") << "\nlog:\n"
                           << log;
        if (!clean) ++failures;
        if (clean) platform::DeleteTree(root_ / ("run" + std::to_string(run)));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int hitCount = 0;
    std::string phases;
    for (const auto& [name, count] : hits) {
        hitCount += count;
        phases += (phases.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    std::printf("crashloop: %d runs, %d kill points hit during %s, %d failures (%.0f s, seed %u)\n",
                runs, hitCount, phases.empty() ? "no phase" : phases.c_str(), failures, seconds,
                seed);
    std::fflush(stdout);
}

}  // namespace
