// Programs held open from their check to their start: ProgramFile opens a program inside a folder
// without passing a link, and SpawnFromDescriptor starts exactly the file it holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

const std::string kPrintArgs = std::string(TEST_HELPER_DIR) + "/print_args";

void WriteProgram(const std::string& path, const std::string& bytes) {
    WriteFileOrDie(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

int WaitForExit(int pid) {
    int exitCode = -1;
    EXPECT_TRUE(platform::WaitProcess(pid, 20000, &exitCode));
    return exitCode;
}

// The folder that holds the program, the program's name relative to it, and what the open says.
TEST(ProgramFile, OpensOnlyARegularFileReachedWithoutLinks) {
    TempDir dir;
    const std::string root = dir / "install";
    ASSERT_TRUE(platform::CreateFolderPath(root + "/tools/sub"));
    ASSERT_TRUE(platform::CreateFolderPath(dir / "outside"));
    WriteProgram(root + "/tools/tool", "#!/bin/sh\n");
    WriteProgram(dir / "outside/tool", "#!/bin/sh\n");
    ASSERT_EQ(::symlink((dir / "outside/tool").c_str(), (root + "/tools/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (root + "/folderlink").c_str()), 0);
    ASSERT_EQ(::symlink("tool", (root + "/tools/inner").c_str()), 0);  // even to a file inside
    ASSERT_EQ(::mkfifo((root + "/tools/fifo").c_str(), 0700), 0);
    WriteFileOrDie(root + "/plain", "a file where a folder belongs");
    const struct {
        const char* name;
        int error;  // 0: opened
    } cases[] = {
        {"tools\\tool", 0},
        {"./tools//tool", 0},
        {"tools\\link", ELOOP},
        {"tools\\inner", ELOOP},
        {"folderlink\\tool", ELOOP},
        {"plain\\tool", ENOTDIR},
        {"tools\\..\\tools\\tool", EINVAL},
        {"..\\outside\\tool", EINVAL},
        {"/bin/sh", EINVAL},
        {"", EINVAL},
        {"tools\\sub", EISDIR},
        {"tools\\fifo", EINVAL},  // refused at once, never waiting for a writer
        {"tools\\missing", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ProgramFile program;
        int error = 0;
        EXPECT_EQ(program.OpenInside(root, c.name, &error), c.error == 0);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(program.IsOpen(), c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(program.Path(), root + "/tools/tool");
        }
    }
}

// The file that was opened is the one that runs, whatever was renamed over its path since; it
// runs with this process's user, in the given folder, with the split command line.
TEST(SpawnFromDescriptor, StartsTheHeldFileNotTheOneNowAtItsPath) {
    TempDir dir;
    ASSERT_TRUE(platform::CreateFolderPath(dir / "bin"));
    ASSERT_TRUE(platform::CreateFolderPath(dir / "work"));
    std::string image;
    ASSERT_TRUE(platform::ReadWholeFile(kPrintArgs, image));
    WriteProgram(dir / "bin/tool", image);
    platform::ProgramFile program;
    ASSERT_TRUE(program.OpenInside(dir.path(), "bin\\tool"));

    WriteProgram(dir / "bin/swapped",
                 "#!/bin/sh\necho swapped > '" + (dir / "swapped-ran") + "'\n");
    ASSERT_TRUE(platform::RenameFile(dir / "bin/swapped", dir / "bin/tool"));

    const std::string out = dir / "record";
    ScopedEnv env("PRINT_ARGS_OUT", out);
    const int pid = platform::SpawnFromDescriptor(program.Descriptor(), program.Path(),
                                                  "-x \"a b\"", {dir / "work"});
    ASSERT_GT(pid, 0) << "errno " << errno;
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_FALSE(platform::PathExists(dir / "swapped-ran"));
    const std::string record = ReadFileOrEmpty(out);
    EXPECT_EQ(record,
              std::string("-x \"a b\"\0", 9) + dir.path() + "/work" + std::string("\0-x\0a b", 7));
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid()) << "the program ran as another user";
    // The descriptor is the caller's and stays open.
    EXPECT_GE(::fcntl(program.Descriptor(), F_GETFD), 0);
}

// The kernel hands a script to its interpreter as /dev/fd/N: the descriptor stays open across the
// exec for it, and the script runs as this process's user.
TEST(SpawnFromDescriptor, StartsAScriptThroughItsInterpreter) {
    TempDir dir;
    const std::string out = dir / "out";
    WriteProgram(dir / "script", "#!/bin/sh\nprintf '%s %s' \"$(id -u)\" \"$1\" > '" + out + "'\n");
    platform::ProgramFile program;
    ASSERT_TRUE(program.OpenInside(dir.path(), "script"));
    const int pid = platform::SpawnFromDescriptor(program.Descriptor(), program.Path(), "hello");
    ASSERT_GT(pid, 0) << "errno " << errno;
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_EQ(ReadFileOrEmpty(out), std::to_string(::geteuid()) + " hello");
}

// What cannot be executed fails the start itself, with the system's reason.
TEST(SpawnFromDescriptor, FailsWithErrnoForAFileThatCannotRun) {
    TempDir dir;
    WriteFileOrDie(dir / "no-exec-bit", "#!/bin/sh\n");
    WriteProgram(dir / "not-a-program", "plain text\n");
    ASSERT_TRUE(platform::CreateFolderPath(dir / "work"));
    const struct {
        const char* name;
        const char* folder;
        int error;
    } cases[] = {
        {"no-exec-bit", "", EACCES},
        {"not-a-program", "", ENOEXEC},
        {"not-a-program", "missing-folder", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ProgramFile program;
        ASSERT_TRUE(program.OpenInside(dir.path(), c.name));
        platform::SpawnOptions options;
        if (*c.folder) options.workingDirectory = dir / c.folder;
        errno = 0;
        EXPECT_EQ(platform::SpawnFromDescriptor(program.Descriptor(), program.Path(), "", options),
                  -1);
        EXPECT_EQ(errno, c.error);
    }
    errno = 0;
    EXPECT_EQ(platform::SpawnFromDescriptor(-1, "nothing", ""), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
