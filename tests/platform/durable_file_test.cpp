/*
 * Tests ReplaceFileDurably and the sync helpers in a temporary folder. A replacement must write
 * the whole new content and keep an existing file's permissions. It must put a regular file in
 * place of a symbolic link rather than write through it, and must leave no stray entries behind.
 * Failures must report their errno, and a writer killed mid-write must leave one complete version
 * on disk. Names and ModeOf read back the folder listing and a mode without following links, so
 * the checks see what was really left in place.
 */
#include "platform/durable_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// Sorts the entry names so a comparison with an expected vector does not depend on directory
// order; any temporary entry a replacement left would show up here.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// lstat reports a link's own mode, not its target's; a failed call is recorded as a test failure
// and the zeroed mode is returned.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST(ReplaceFileDurably, ReplacesTheWholeFileAndKeepsItsPermissions) {
    TempDir dir;
    const std::string file = dir / "update.xml";
    // The old content is longer than the new one, so an overwrite without truncation would leave
    // trailing old bytes that the check below would catch.
    WriteFileOrDie(file, "a much longer old content than the new one");
    ASSERT_EQ(chmod(file.c_str(), 0751), 0);
    // Nine bytes with an embedded NUL, built with an explicit length so the content is not cut at
    // the NUL.
    ASSERT_TRUE(platform::ReplaceFileDurably(file, std::string("new\0bytes", 9)));
    EXPECT_EQ(ReadFileOrEmpty(file), std::string("new\0bytes", 9));
    EXPECT_EQ(ModeOf(file) & 07777, 0751u);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"update.xml"});  // nothing left over

    const std::string fresh = dir / "changes.dat";
    // A umask can only be read by setting it, so it is set and restored at once; a new file is
    // expected to get 0666 with the mask's bits cleared, e.g. 0644 under 022.
    const mode_t mask = umask(022);
    umask(mask);
    ASSERT_TRUE(platform::ReplaceFileDurably(fresh, ""));
    EXPECT_EQ(ReadFileOrEmpty(fresh), "");
    EXPECT_EQ(ModeOf(fresh) & 07777, 0666u & ~mask);
}

TEST(ReplaceFileDurably, ReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    const std::string outside = dir / "outside.txt";
    WriteFileOrDie(outside, "not yours");
    platform::CreateFolderPath(dir / "install");
    const std::string file = dir / "install/update.xml";
    // file is a link to a file outside install; the replacement must put a regular file in the
    // link's place and leave the target's bytes alone.
    ASSERT_EQ(symlink(outside.c_str(), file.c_str()), 0);
    ASSERT_TRUE(platform::ReplaceFileDurably(file, "manifest"));
    EXPECT_TRUE(S_ISREG(ModeOf(file)));
    EXPECT_EQ(ReadFileOrEmpty(file), "manifest");
    EXPECT_EQ(ReadFileOrEmpty(outside), "not yours");

    // A dangling link, too.
    const std::string dangling = dir / "install/guest.dat";
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
    ASSERT_TRUE(platform::ReplaceFileDurably(dangling, "x"));
    EXPECT_TRUE(S_ISREG(ModeOf(dangling)));
    // Writing through the dangling link would have created "nowhere".
    EXPECT_FALSE(platform::PathExists(dir / "nowhere"));
}

TEST(ReplaceFileDurably, FailuresNameTheirCauseAndLeaveEverythingAsItWas) {
    TempDir dir;
    const std::string readOnly = dir / "locked.dat";
    WriteFileOrDie(readOnly, "old");
    ASSERT_TRUE(platform::SetReadOnly(readOnly, true));
    WriteFileOrDie(dir / "file", "a file, not a folder");
    struct Case {
        std::string path;
        int error;
    };
    // Each case pairs a path with its expected errno: a read-only file, a missing parent, a file
    // used as a parent, and the folder itself as the target.
    for (const Case& c : {Case{readOnly, EACCES}, Case{dir / "missing/x.dat", ENOENT},
                          Case{dir / "file/x.dat", ENOTDIR}, Case{dir.path(), EISDIR}}) {
        int error = 0;
        EXPECT_FALSE(platform::ReplaceFileDurably(c.path, "new", &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_EQ(ReadFileOrEmpty(readOnly), "old");
    // Only the two prepared entries remain, so no failed replacement left a temporary file behind.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"file", "locked.dat"}));
}

// A writer killed at random moments while it replaces a large file over and over: the file is
// always one of the complete versions, never a cut one (as an in-place rewrite would leave it).
TEST(ReplaceFileDurably, AWriterKilledAtAnyMomentLeavesAWholeVersion) {
    TempDir dir;
    const std::string file = dir / "update.xml";
    // Each version is 8 MiB, so one replacement lasts long enough for a kill to land in the middle
    // of it.
    const std::size_t size = 8u << 20;
    const std::string versions[] = {std::string(size, 'a'), std::string(size, 'b')};
    ASSERT_TRUE(platform::ReplaceFileDurably(file, versions[0]));
    // A fixed seed gives the same kill moments on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child replaces the file forever, alternating the two versions, until it is
            // killed.
            for (unsigned i = 1;; ++i) platform::ReplaceFileDurably(file, versions[i % 2]);
        }
        // Waits 1 to 60 ms before the kill, so it lands at varying points within a replacement.
        usleep(std::uniform_int_distribution<unsigned>(1000, 60000)(random));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string now = ReadFileOrEmpty(file);
        EXPECT_TRUE(now == versions[0] || now == versions[1])
            << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST(SyncFileSystem, FlushesTheFileSystemOfAFolderOrReportsWhyNot) {
    TempDir dir;
    // Both calls succeed on an existing folder; for a missing one they return false and set error
    // to ENOENT.
    EXPECT_TRUE(platform::SyncFileSystem(dir.path()));
    EXPECT_TRUE(platform::SyncFolder(dir.path()));
    int error = 0;
    EXPECT_FALSE(platform::SyncFileSystem(dir / "missing", &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(platform::SyncFolder(dir / "missing", &error));
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
