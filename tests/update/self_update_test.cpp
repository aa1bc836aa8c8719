// Launcher self-update: the launcher download task and its temporary file, verification of the
// downloaded build, and the hand-over through "Launcher.tmp.exe" with real files and processes
// (the record_start helper stands in for the launcher builds and records how it was started).
#include "update/self_update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "image/self_checksum.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFileOrDie;

// A launcher task takes its url and size from the manifest and the report string as its request
// body. Its crc field holds 0xFFFFFFFF even though the manifest carries 0x1234ABCD, and all the
// progress fields start at zero.
TEST(LauncherTask, CarriesTheManifestValuesAndTheReport) {
    LauncherInfo info;
    info.version = "2.1.7";
    info.size = 123456;
    info.crc = 0x1234ABCD;
    info.crcPresent = true;
    info.url = "https://dl.test/get?build=2.1.7&x=1";
    const DownloadTask task = MakeLauncherTask(info, "lang=en&aff=7");
    EXPECT_EQ(task.name, "Launcher.exe");
    EXPECT_EQ(task.url, info.url);
    EXPECT_EQ(task.body, "lang=en&aff=7");
    EXPECT_EQ(task.crc, 0xFFFFFFFFu);
    EXPECT_EQ(task.size, 123456);
    EXPECT_EQ(task.partsReceived, 0);
    EXPECT_EQ(task.rangeStart, 0);
    EXPECT_EQ(task.rangeLength, 0);
}

// The expected paths follow folder + "/tmp/Launcher.exe." + version + "." + size. A trailing slash
// on the folder gives the same path, and an empty version leaves two dots in a row.
TEST(LauncherTempFilePath, NamesTheBuildInsideTmp) {
    struct Case {
        const char* folder;
        const char* version;
        std::int32_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"/opt/My Game", "2.1.7", 5000, "/opt/My Game/tmp/Launcher.exe.2.1.7.5000"},
        {"/opt/My Game/", "2.1.7", 5000, "/opt/My Game/tmp/Launcher.exe.2.1.7.5000"},
        {"/g", "", 0, "/g/tmp/Launcher.exe..0"},
        // A version from the server never leads out of "tmp".
        {"/g", "../../../etc/x", 1, "/g/tmp/Launcher.exe..._.._.._etc_x.1"},
        {"/g", "..\\..\\x", 1, "/g/tmp/Launcher.exe..._.._x.1"},
    };
    // Traced from the cases, each '/' or '\' in the version becomes '_' while dots stay, so
    // "../../../etc/x" becomes ".._.._.._etc_x". The result is one file name directly inside tmp.
    for (const Case& c : cases) {
        LauncherInfo info;
        info.version = c.version;
        info.size = c.size;
        // The folder and version are streamed into the failure message so that a mismatch names
        // its case.
        EXPECT_EQ(LauncherTempFilePath(c.folder, info), c.expected) << c.folder << c.version;
    }
}

TEST(VerifyLauncherImage, RequiresTheSizeAndTheSelfChecksumWhenGiven) {
    const std::string image =
        "\x7f"
        "ELF a launcher build with some code in it";
    // The reference checksum is taken over this very image, so each rejected crc case differs from
    // the accepted one only by the flipped 0x10 bit.
    const std::uint32_t good = SelfChecksumOfImage(image);
    const auto size = static_cast<std::int32_t>(image.size());
    struct Case {
        const char* name;
        std::int32_t size;
        bool crcPresent;
        std::uint32_t crc;
        bool modificationChanged;
        bool accepted;
    };
    // The size must equal the image length exactly, so one byte short, one byte long or -1 all
    // fail. The crc counts only when crcPresent is set, and modificationChanged skips the crc but
    // never the size check.
    const Case cases[] = {
        {"crc matches", size, true, good, false, true},
        {"crc differs", size, true, good ^ 0x10u, false, false},
        {"crc absent, size matches", size, false, 0, false, true},
        {"size one short", size - 1, true, good, false, false},
        {"size one long", size + 1, false, 0, false, false},
        {"negative size", -1, false, 0, false, false},
        {"modification changed skips the crc", size, true, good ^ 0x10u, true, true},
        {"modification changed still checks the size", size + 1, true, good, true, false},
    };
    for (const Case& c : cases) {
        LauncherInfo info;
        info.size = c.size;
        info.crc = c.crc;
        info.crcPresent = c.crcPresent;
        EXPECT_EQ(VerifyLauncherImage(image, info, c.modificationChanged), c.accepted) << c.name;
    }
    // An empty image with a default-constructed LauncherInfo is accepted rather than rejected.
    LauncherInfo empty;
    EXPECT_TRUE(VerifyLauncherImage("", empty, false));
}

// These are the three fields the helper writes. WaitForRecord splits them at two NUL bytes.
struct StartRecord {
    std::string executable;
    std::string commandLine;
    std::string workingFolder;
};

// An installation folder with blanks in its path, the helper program's bytes, and the file the
// helper records its start in.
class SelfUpdateTest : public ::testing::Test {
protected:
    // dir_ is declared before folder_ and recordPath_, so it is already built when their
    // initializers use it. Reordering the members would break this.
    SelfUpdateTest()
        : folder_(dir_ / "My Game Folder"),
          recordPath_(dir_ / "start.rec"),
          recordEnv_("RECORD_START_OUT", recordPath_) {
        EXPECT_TRUE(platform::CreateFolderPath(folder_));
        // The helper's bytes are kept in program_, and tests write them under launcher names so
        // that a started "launcher" leaves a start record.
        EXPECT_TRUE(
            platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/record_start", program_));
    }

    std::string InFolder(const std::string& name) const { return folder_ + "/" + name; }

    // Writes bytes as a new executable file of the installation folder (a program started from
    // an earlier file of that name may still be running; its file cannot be written).
    std::string Place(const std::string& name, const std::string& bytes) const {
        const std::string path = InFolder(name);
        platform::DeleteFile(path);
        WriteFileOrDie(path, bytes);
        // Without the executable bit the placed file could not be started as a process.
        EXPECT_TRUE(platform::SetExecutable(path));
        return path;
    }

    // Four attempts with 20 ms waits keep the failing cases short. Log lines collect in lines_,
    // and each showRestarting call is counted.
    ReplaceLoaderRun Run(const std::string& executablePath, bool fast = false) {
        ReplaceLoaderRun run;
        run.executablePath = executablePath;
        run.installFolder = folder_;
        run.fast = fast;
        run.log = [this](std::string_view line) { lines_.emplace_back(line); };
        run.showRestarting = [this] { ++restartingShown_; };
        run.attempts = 4;
        run.retryWaitMs = 20;
        return run;
    }

    // The record is expected as "executable\0commandLine\0workingFolder". For "a\0b\0c", first is
    // 1 and second is 3, so commandLine is substr(2, 1), which is "b". Text missing either
    // separator yields false.
    bool WaitForRecord(StartRecord& record) const {
        if (!WaitUntil([&] { return platform::PathExists(recordPath_); })) return false;
        const std::string text = ReadFileOrEmpty(recordPath_);
        const std::size_t first = text.find('\0');
        // When first is npos, first + 1 wraps to zero. The npos check below still rejects that
        // text.
        const std::size_t second = text.find('\0', first + 1);
        if (first == std::string::npos || second == std::string::npos) return false;
        record.executable = text.substr(0, first);
        record.commandLine = text.substr(first + 1, second - first - 1);
        record.workingFolder = text.substr(second + 1);
        return true;
    }

    // The log of a temporary copy up to the copy attempts.
    std::vector<std::string> CopyPrologue() const {
        // These four lines are logged before any copy attempt. Note the two blanks after "Install
        // Folder".
        return {"replaceLoader()", "Install Folder  " + folder_, "Runned temp copy of launcher",
                "Copy Launcher.tmp.exe to Launcher.exe"};
    }

    TempDir dir_;
    std::string folder_;
    std::string recordPath_;
    ScopedEnv recordEnv_;
    std::string program_;
    std::vector<std::string> lines_;
    int restartingShown_ = 0;
};

TEST_F(SelfUpdateTest, TemporaryCopyReplacesTheRunningOldLauncherAndStartsIt) {
    struct Case {
        const char* runningName;
        bool fast;
        const char* commandLine;
    };
    // The running name is matched without regard to case. The fast flag passes "/fast" to the
    // restarted Launcher.exe, and a normal run passes nothing.
    const Case cases[] = {
        {"Launcher.tmp.exe", false, ""},
        {"Launcher.tmp.exe", true, "/fast"},
        {"LAUNCHER.TMP.EXE", false, ""},
        {"launcher.Tmp.Exe", true, "/fast"},
    };
    std::string sleepProgram;
    // /bin/sleep is placed as Launcher.exe and started for 30 seconds, so a live process runs from
    // the target while it is replaced.
    ASSERT_TRUE(platform::ReadWholeFile("/bin/sleep", sleepProgram));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runningName);
        lines_.clear();
        restartingShown_ = 0;
        // Removing the record first means WaitForRecord can only see the start made in this case.
        platform::DeleteFile(recordPath_);
        // The old launcher is still running from "Launcher.exe" while its copy replaces it.
        const std::string target = Place("Launcher.exe", sleepProgram);
        const int old = platform::Spawn(target, "30");
        ASSERT_GT(old, 0);
        const std::string running = Place(c.runningName, program_);

        EXPECT_EQ(ReplaceLoader(Run(running, c.fast)), ReplaceResult::Restarted);

        EXPECT_EQ(ReadFileOrEmpty(target), program_);
        // After a successful replace, no Launcher.exe.new is left beside the target.
        EXPECT_FALSE(platform::PathExists(target + ".new"));
        EXPECT_TRUE(platform::PathExists(running));  // the new launcher deletes it on its start
        StartRecord record;
        ASSERT_TRUE(WaitForRecord(record));
        EXPECT_EQ(record.executable, target);
        EXPECT_EQ(record.commandLine, c.commandLine);
        std::vector<std::string> expected = CopyPrologue();
        expected.push_back("Create process Launcher.exe from Launcher.tmp.exe");
        expected.push_back("Process started succesful");
        EXPECT_EQ(lines_, expected);
        // The restarting notice is shown exactly once per successful run.
        EXPECT_EQ(restartingShown_, 1);

        // The sleeping process is killed and reaped, and the copy is removed, so the next case
        // starts from the same folder state.
        platform::TerminateProcess(old);
        platform::WaitProcess(old, 5000, nullptr);
        platform::DeleteFile(running);
    }
}

TEST_F(SelfUpdateTest, TargetThatCannotBeReplacedFailsAfterEveryAttempt) {
    struct Case {
        const char* name;
        bool readOnlyFolder;
    };
    const Case cases[] = {
        {"a folder named Launcher.exe", false},
        {"read-only installation folder", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        // Both deletes are needed because the previous case may have left either a folder or a
        // file under this name.
        platform::DeleteTree(InFolder("Launcher.exe"));
        platform::DeleteFile(InFolder("Launcher.exe"));
        const std::string running = Place("Launcher.tmp.exe", program_);
        std::string oldBytes = "old launcher build";
        if (c.readOnlyFolder) {
            Place("Launcher.exe", oldBytes);
            ASSERT_TRUE(platform::SetReadOnly(folder_, true));
            // The probe write shows whether read-only is enforced at all. Where it is not, the
            // case is skipped and the folder is restored.
            if (platform::WriteWholeFile(InFolder("probe"), "x")) {
                // Root writes into read-only folders; the folder case covers this path then.
                platform::SetReadOnly(folder_, false);
                platform::DeleteFile(InFolder("probe"));
                continue;
            }
        } else {
            ASSERT_TRUE(platform::CreateFolderPath(InFolder("Launcher.exe")));
        }

        const auto start = testing_support::Clock::now();
        const ReplaceLoaderRun run = Run(running);
        EXPECT_EQ(ReplaceLoader(run), ReplaceResult::Failed);
        // With 4 attempts and 20 ms waits, the bound is three waits, or 60 ms.
        EXPECT_GE(testing_support::MsSince(start), (run.attempts - 1) * run.retryWaitMs);

        std::vector<std::string> expected = CopyPrologue();
        // One failure line is logged per attempt. Its text says 0.25 second whatever retryWaitMs
        // is.
        for (int i = 0; i < run.attempts; ++i) {
            expected.push_back(" .. copy failed, waiting 0.25 second and try again");
        }
        expected.push_back("Copy failed, exit");
        EXPECT_EQ(lines_, expected);
        EXPECT_FALSE(platform::PathExists(InFolder("Launcher.exe.new")));
        if (c.readOnlyFolder) {
            platform::SetReadOnly(folder_, false);
            EXPECT_EQ(ReadFileOrEmpty(InFolder("Launcher.exe")), oldBytes);
        } else {
            EXPECT_TRUE(platform::IsDirectory(InFolder("Launcher.exe")));
        }
        // The pause gives a wrongly started helper time to write its record before its absence is
        // checked.
        platform::SleepMs(100);
        EXPECT_FALSE(platform::PathExists(recordPath_));  // nothing was started
    }
}

TEST_F(SelfUpdateTest, CopySucceedsOnceTheTargetIsReleased) {
    const std::string running = Place("Launcher.tmp.exe", program_);
    const std::string target = InFolder("Launcher.exe");
    ASSERT_TRUE(platform::CreateFolderPath(target));
    // The target is released once a copy has failed on it, however late the first attempt
    // comes on a busy machine.
    std::atomic<bool> releaseNow{false};
    // The thread polls every 5 ms and deletes the blocking folder only after the log reports a
    // failed copy.
    std::thread release([&] {
        while (!releaseNow) platform::SleepMs(5);
        platform::DeleteTree(target);
    });
    ReplaceLoaderRun run = Run(running, true);
    run.log = [this, &releaseNow](std::string_view line) {
        lines_.emplace_back(line);
        if (line.starts_with(" .. copy failed")) releaseNow = true;
    };
    // 101 attempts leave 100 waits of 25 ms, about 2.5 seconds, for the thread to release the
    // target.
    run.attempts = 101;
    run.retryWaitMs = 25;
    const ReplaceResult result = ReplaceLoader(run);
    // Without this line, join would hang if ReplaceLoader returned before logging any failure.
    releaseNow = true;  // a run that never tried still lets the thread end
    release.join();

    EXPECT_EQ(result, ReplaceResult::Restarted);
    EXPECT_EQ(ReadFileOrEmpty(target), program_);
    StartRecord record;
    ASSERT_TRUE(WaitForRecord(record));
    EXPECT_EQ(record.executable, target);
    EXPECT_EQ(record.commandLine, "/fast");
    // The log holds the four prologue lines, at least one failure line, then the create line and
    // the started line. Index 4 is the first line after the prologue.
    ASSERT_GT(lines_.size(), 6u);
    EXPECT_EQ(lines_[4], " .. copy failed, waiting 0.25 second and try again");
    EXPECT_EQ(lines_.back(), "Process started succesful");
}

// Bytes that are not a program are still copied over Launcher.exe, but starting them fails. The
// log ends at the create line with no success line.
TEST_F(SelfUpdateTest, CopiedBuildThatCannotStartFails) {
    const std::string notAProgram = "these bytes are no executable program";
    const std::string running = Place("Launcher.tmp.exe", notAProgram);
    Place("Launcher.exe", "old build");

    EXPECT_EQ(ReplaceLoader(Run(running)), ReplaceResult::Failed);

    EXPECT_EQ(ReadFileOrEmpty(InFolder("Launcher.exe")), notAProgram);
    std::vector<std::string> expected = CopyPrologue();
    expected.push_back("Create process Launcher.exe from Launcher.tmp.exe");
    EXPECT_EQ(lines_, expected);
}

// Started as Launcher.exe, the run returns Continue, deletes any leftover Launcher.tmp.exe and
// leaves the running file as it was. It never shows the restarting notice or starts a process.
TEST_F(SelfUpdateTest, RegularStartDeletesAnOldTemporaryCopy) {
    const std::string running = Place("Launcher.exe", program_);
    // The leftover pass runs first, so the second pass checks that no delete line appears when
    // nothing is left.
    for (const bool leftOver : {true, false}) {
        SCOPED_TRACE(leftOver ? "temporary copy left over" : "no temporary copy");
        lines_.clear();
        if (leftOver) Place("Launcher.tmp.exe", program_);

        EXPECT_EQ(ReplaceLoader(Run(running)), ReplaceResult::Continue);

        EXPECT_FALSE(platform::PathExists(InFolder("Launcher.tmp.exe")));
        EXPECT_EQ(ReadFileOrEmpty(running), program_);
        std::vector<std::string> expected = {"replaceLoader()", "Install Folder  " + folder_};
        if (leftOver) expected.push_back("delete Launcher.tmp.exe");
        EXPECT_EQ(lines_, expected);
    }
    EXPECT_EQ(restartingShown_, 0);
    platform::SleepMs(100);
    EXPECT_FALSE(platform::PathExists(recordPath_));
}

// StartNewBuild starts Launcher.tmp.exe from the installation folder with "/restart", and with
// "/fast /restart" when fast is set. The working folder is the installation folder.
TEST_F(SelfUpdateTest, StartNewBuildStartsTheTemporaryCopyInTheInstallationFolder) {
    Place("Launcher.tmp.exe", program_);
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "normal");
        lines_.clear();
        platform::DeleteFile(recordPath_);
        const auto log = [this](std::string_view line) { lines_.emplace_back(line); };

        // A trailing separator on the folder changes nothing.
        EXPECT_TRUE(StartNewBuild(fast ? folder_ + "/" : folder_, fast, log));

        StartRecord record;
        ASSERT_TRUE(WaitForRecord(record));
        EXPECT_EQ(record.executable, InFolder("Launcher.tmp.exe"));
        EXPECT_EQ(record.commandLine, fast ? "/fast /restart" : "/restart");
        EXPECT_EQ(record.workingFolder, folder_);
        EXPECT_EQ(lines_,
                  (std::vector<std::string>{"Create process Launcher.tmp.exe from Launcher.exe",
                                            "Process started succesful"}));
    }
}

// Without the temporary copy, StartNewBuild returns false after logging only the create line.
TEST_F(SelfUpdateTest, StartNewBuildWithoutTheTemporaryCopyFails) {
    const auto log = [this](std::string_view line) { lines_.emplace_back(line); };
    EXPECT_FALSE(StartNewBuild(folder_, false, log));
    EXPECT_EQ(lines_,
              (std::vector<std::string>{"Create process Launcher.tmp.exe from Launcher.exe"}));
}

}  // namespace
