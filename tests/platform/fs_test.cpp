/*
 * Tests the general file helpers: separator conversion, whole-file reads and writes that report
 * errno, and how each opener treats a FIFO or a link. It also covers read-only marking, existence
 * and kind checks, recursive folder creation and deletion, and emptiness checks. The system root
 * and the user folders taken from the environment are tested last. Most tests work in a TempDir,
 * while SystemRootTest runs under IsolatedSystemTest, whose root_ holds the sys and home folders
 * that the expected paths point into.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/input_file.h"
#include "platform/mapped_file.h"
#include "platform/output_file.h"
#include "platform/sysroot.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using testing_support::IsolatedSystemTest;
using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

TEST(PathStyle, ConvertsSeparatorsBothWays) {
    // Only the separators change; a drive prefix and a trailing separator are kept.
    EXPECT_EQ(platform::ToPosixPath("C:\\Games\\Talvora\\"), "C:/Games/Talvora/");
    EXPECT_EQ(platform::ToWindowsPath("/opt/talvora/bin"), "\\opt\\talvora\\bin");
    EXPECT_EQ(platform::ToPosixPath("plain"), "plain");
}

TEST(WholeFile, RoundTripsBinaryAndTruncates) {
    TempDir dir;
    const std::string file = dir / "data.bin";
    // Six bytes with a NUL, CR LF and 0xff, so any text-mode translation or C-string handling
    // would change them.
    const std::string bytes("a\0b\r\n\xff", 6);
    // The long first content followed by shorter writes shows that each write truncates the file.
    ASSERT_TRUE(platform::WriteWholeFile(file, "a much longer first content"));
    ASSERT_TRUE(platform::WriteWholeFile(file, bytes));
    std::string read;
    ASSERT_TRUE(platform::ReadWholeFile(file, read));
    EXPECT_EQ(read, bytes);
    ASSERT_TRUE(platform::WriteWholeFile(file, ""));
    ASSERT_TRUE(platform::ReadWholeFile(file, read));
    EXPECT_EQ(read, "");
}

TEST(WholeFile, ReportsErrno) {
    TempDir dir;
    std::string out = "untouched";
    int error = 0;
    EXPECT_FALSE(platform::ReadWholeFile(dir / "missing", out, &error));
    EXPECT_EQ(error, ENOENT);
    // A failed read leaves out unchanged.
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(platform::ReadWholeFile(dir.path(), out, &error));
    EXPECT_EQ(error, EISDIR);
    // The parent levels are missing, and the write does not create them.
    EXPECT_FALSE(platform::WriteWholeFile(dir / "no/such/folder/f", "x", &error));
    EXPECT_EQ(error, ENOENT);
}

// Every way a file is opened to be read or appended to, against a FIFO put in a file's place
// (the open must not wait for a peer that never comes) and a link (followed only where the caller
// allows it, so a link swapped in after a check of the path leads nowhere).
TEST(FileOpening, FifoIsRefusedAtOnceAndLinksOnlyWhereAllowed) {
    using platform::LinkPolicy;
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_TRUE(testing_support::MakeFifo(fifo));
    const std::string target = dir / "target";
    WriteFileOrDie(target, "target bytes");
    // 04755 sets the set-user-id bit, so the permission copy below can show that only 0755 carries
    // over.
    ASSERT_EQ(chmod(target.c_str(), 04755), 0);
    const std::string link = dir / "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    struct Opener {
        const char* name;
        std::function<bool(const std::string&, int*)> open;
        int fifoError;
        bool followsLinks;
    };
    // Each opener gives the errno expected on the FIFO and whether it follows a link: the readers
    // expect EINVAL, and appending expects ENXIO, the errno of a non-blocking open for writing
    // with no reader.
    const Opener openers[] = {
        {"ReadWholeFile",
         [](const std::string& p, int* e) {
             std::string out;
             return platform::ReadWholeFile(p, out, e);
         },
         EINVAL, true},
        {"InputFile", [](const std::string& p, int* e) { return platform::InputFile().Open(p, e); },
         EINVAL, true},
        {"InputFile refusing links",
         [](const std::string& p, int* e) {
             return platform::InputFile().Open(p, e, LinkPolicy::kRefuse);
         },
         EINVAL, false},
        {"MappedFile",
         [](const std::string& p, int* e) { return platform::MappedFile().Open(p, e); }, EINVAL,
         true},
        {"MappedFile refusing links",
         [](const std::string& p, int* e) {
             return platform::MappedFile().Open(p, e, LinkPolicy::kRefuse);
         },
         EINVAL, false},
        // Without a reader a FIFO cannot even be opened for writing without waiting.
        {"OutputFile appending",
         [](const std::string& p, int* e) { return platform::OutputFile().OpenAppend(p, e); },
         ENXIO, true},
    };
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name);
        int error = 0;
        bool opened = true;
        // The open must return within 5000 ms; ReleaseFifo is passed as the second callback for
        // the case where the open does block.
        ASSERT_TRUE(testing_support::FinishesWithin(
            5000, [&] { opened = o.open(fifo, &error); },
            [&] { testing_support::ReleaseFifo(fifo); }))
            << "the open waited for the FIFO's other end";
        EXPECT_FALSE(opened);
        EXPECT_EQ(error, o.fifoError);
        error = 0;
        // Openers that follow links open the target; the refusing ones fail with ELOOP, the errno
        // of an O_NOFOLLOW open on a link.
        EXPECT_EQ(o.open(link, &error), o.followsLinks);
        if (!o.followsLinks) {
            EXPECT_EQ(error, ELOOP);
        }
    }

    // A replaced file's mode is taken from the file itself, never from where a link points.
    platform::OutputFile replacement;
    ASSERT_TRUE(replacement.CreateNew(dir / "replacement"));
    // The link is refused as a source of permissions, even though its target is a valid one.
    EXPECT_FALSE(replacement.CopyPermissionsFrom(link));
    ASSERT_TRUE(replacement.CopyPermissionsFrom(target));
    replacement.Close();
    struct stat st {};
    ASSERT_EQ(stat((dir / "replacement").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-id bits are never copied";
}

TEST(ReadOnly, BlocksWholeFileWritesUntilCleared) {
    TempDir dir;
    const std::string file = dir / "f.txt";
    WriteFileOrDie(file, "old");
    EXPECT_FALSE(platform::IsReadOnly(file));
    ASSERT_TRUE(platform::SetReadOnly(file, true));
    EXPECT_TRUE(platform::IsReadOnly(file));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // All three write bits are cleared, not only the owner's.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // Refused even for root, like the read-only attribute.
    int error = 0;
    EXPECT_FALSE(platform::WriteWholeFile(file, "new", &error));
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(ReadFileOrEmpty(file), "old");

    // Clearing runs under a 022 umask; the owner's write bit must come back, but the others' must
    // not.
    const mode_t oldMask = umask(022);
    ASSERT_TRUE(platform::SetReadOnly(file, false));
    umask(oldMask);
    EXPECT_FALSE(platform::IsReadOnly(file));
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << "clearing read-only must not open the file to everyone";
    EXPECT_TRUE(platform::WriteWholeFile(file, "new"));
    // A missing file cannot be marked read-only.
    EXPECT_FALSE(platform::SetReadOnly(dir / "missing", true));
}

TEST(FileKinds, ExistsFollowsNoLinkButKindChecksDo) {
    TempDir dir;
    WriteFileOrDie(dir / "file", "x");
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_EQ(symlink(dir.path().c_str(), (dir / "dirlink").c_str()), 0);
    // PathExists does not follow links: a dangling link exists, its missing target does not, and
    // an empty path does not.
    EXPECT_TRUE(platform::PathExists(dir / "file"));
    EXPECT_TRUE(platform::PathExists(dir / "dangling"));
    EXPECT_FALSE(platform::PathExists(dir / "nowhere"));
    EXPECT_FALSE(platform::PathExists(""));
    EXPECT_TRUE(platform::IsRegularFile(dir / "file"));
    EXPECT_FALSE(platform::IsDirectory(dir / "file"));
    // The kind checks follow links: a link to a folder counts as a folder, and a dangling link is
    // not a regular file.
    EXPECT_TRUE(platform::IsDirectory(dir / "dirlink"));
    EXPECT_FALSE(platform::IsRegularFile(dir / "dangling"));

    // DeleteFile removes the link itself; a second call fails because nothing is left, and a
    // folder is refused.
    EXPECT_TRUE(platform::DeleteFile(dir / "dangling"));
    EXPECT_FALSE(platform::PathExists(dir / "dangling"));
    EXPECT_FALSE(platform::DeleteFile(dir / "dangling"));
    EXPECT_FALSE(platform::DeleteFile(dir.path())) << "a folder is not a file";
}

TEST(CreateFolderPath, CreatesEveryLevelAndRefusesFilesOnTheWay) {
    TempDir dir;
    // Doubled and trailing separators are accepted.
    EXPECT_TRUE(platform::CreateFolderPath(dir / "a/b//c/"));
    EXPECT_TRUE(platform::IsDirectory(dir / "a/b/c"));
    EXPECT_TRUE(platform::CreateFolderPath(dir / "a/b/c")) << "an existing folder is success";

    WriteFileOrDie(dir / "a/file", "x");
    EXPECT_FALSE(platform::CreateFolderPath(dir / "a/file"));
    // A file anywhere on the path makes creation fail, and the file is left as it was.
    EXPECT_FALSE(platform::CreateFolderPath(dir / "a/file/sub/deeper"));
    EXPECT_TRUE(platform::IsRegularFile(dir / "a/file"));
    EXPECT_FALSE(platform::CreateFolderPath(""));

    // Relative paths work from the current folder.
    const std::string old = platform::CurrentDirectory();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_TRUE(platform::CreateFolderPath("rel/x"));
    // Creating a relative path leaves the current folder unchanged.
    EXPECT_EQ(std::filesystem::canonical(platform::CurrentDirectory()),
              std::filesystem::canonical(dir.path()));
    ASSERT_EQ(chdir(old.c_str()), 0);
    EXPECT_TRUE(platform::IsDirectory(dir / "rel/x"));
}

TEST(DeleteTree, RemovesEverythingButNeverFollowsLinksOut) {
    TempDir dir;
    const std::string tree = dir / "tree";
    const std::string outside = dir / "outside";
    ASSERT_TRUE(platform::CreateFolderPath(tree + "/sub/deeper"));
    ASSERT_TRUE(platform::CreateFolderPath(outside));
    WriteFileOrDie(tree + "/a.txt", "a");
    WriteFileOrDie(tree + "/sub/.hidden", "h");
    WriteFileOrDie(tree + "/sub/deeper/ro.txt", "r");
    // A read-only file deep in the tree must not stop the deletion.
    ASSERT_TRUE(platform::SetReadOnly(tree + "/sub/deeper/ro.txt", true));
    WriteFileOrDie(outside + "/keep.txt", "keep");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/sub/link-to-outside").c_str()), 0);
    // Links to a folder and to a file outside the tree; deleting the tree must leave
    // outside/keep.txt intact.
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (tree + "/file-link").c_str()), 0);

    // A trailing slash on the tree's path is accepted.
    EXPECT_TRUE(platform::DeleteTree(tree + "/"));
    EXPECT_FALSE(platform::PathExists(tree));
    EXPECT_EQ(ReadFileOrEmpty(outside + "/keep.txt"), "keep");
}

TEST(DeleteTree, TopLevelLinkLosesOnlyTheLinkAndOtherKindsFail) {
    TempDir dir;
    ASSERT_TRUE(platform::CreateFolderPath(dir / "real"));
    WriteFileOrDie(dir / "real/keep.txt", "keep");
    ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    // A link given as the tree itself is removed as a link, and the folder it points to keeps its
    // content.
    EXPECT_TRUE(platform::DeleteTree(dir / "link"));
    EXPECT_FALSE(platform::PathExists(dir / "link"));
    EXPECT_EQ(ReadFileOrEmpty(dir / "real/keep.txt"), "keep");

    WriteFileOrDie(dir / "file", "x");
    // A regular file, a missing path and an empty path all make DeleteTree fail.
    EXPECT_FALSE(platform::DeleteTree(dir / "file"));
    EXPECT_TRUE(platform::PathExists(dir / "file"));
    EXPECT_FALSE(platform::DeleteTree(dir / "missing"));
    EXPECT_FALSE(platform::DeleteTree(""));
}

TEST(FolderIsEmpty, TrueOnlyWithoutEntries) {
    TempDir dir;
    ASSERT_TRUE(platform::CreateFolderPath(dir / "empty"));
    ASSERT_TRUE(platform::CreateFolderPath(dir / "hidden"));
    WriteFileOrDie(dir / "hidden/.x", "");
    ASSERT_TRUE(platform::CreateFolderPath(dir / "nested/sub"));
    WriteFileOrDie(dir / "file", "x");
    // A missing path and a file both count as empty, and a hidden dotfile makes a folder
    // non-empty. A folder holding only an empty subfolder is not empty either.
    const struct {
        const char* name;
        bool empty;
    } cases[] = {{"missing", true}, {"file", true},    {"empty", true},
                 {"hidden", false}, {"nested", false}, {"nested/sub", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::FolderIsEmpty(dir / c.name), c.empty) << c.name;
    }
}

class SystemRootTest : public IsolatedSystemTest {};

TEST_F(SystemRootTest, MachinePathsLieUnderTheRoot) {
    // Under IsolatedSystemTest the system root is root_/sys, and MachinePath joins it with an
    // absolute machine path.
    const std::string root = root_ / "sys";
    EXPECT_EQ(platform::SystemRoot(), root);
    EXPECT_EQ(platform::MachinePath("/var/lib/x"), root + "/var/lib/x");
    {
        // A trailing slash in the variable does not lead to a doubled separator.
        ScopedEnv slash("LAUNCHER_SYSTEM_ROOT", root + "/");
        EXPECT_EQ(platform::MachinePath("/opt"), root + "/opt");
    }
    // An empty value and "/" both mean the real root, and MachinePath then returns its argument
    // unchanged.
    for (const char* value : {"", "/"}) {
        ScopedEnv unset("LAUNCHER_SYSTEM_ROOT", value);
        EXPECT_EQ(platform::SystemRoot(), "/");
        EXPECT_EQ(platform::MachinePath("/var/lib/x"), "/var/lib/x");
    }
}

TEST_F(SystemRootTest, UserDirectoriesFollowTheEnvironment) {
    // The config folder defaults to .config under the isolated home; an empty or relative
    // XDG_CONFIG_HOME is ignored in favour of that default.
    EXPECT_EQ(platform::UserConfigDirectory(), root_ / "home/.config");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "");
        EXPECT_EQ(platform::UserConfigDirectory(), root_ / "home/.config");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
        EXPECT_EQ(platform::UserConfigDirectory(), root_ / "home/.config");
    }
    {
        // TMPDIR is used as given, and an empty value falls back to /tmp.
        ScopedEnv tmp("TMPDIR", root_ / "t");
        EXPECT_EQ(platform::UserTempDirectory(), root_ / "t");
    }
    {
        ScopedEnv tmp("TMPDIR", "");
        EXPECT_EQ(platform::UserTempDirectory(), "/tmp");
    }
}

}  // namespace
