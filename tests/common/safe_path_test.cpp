/*
 * Tests ResolveInside and its held forms, ResolveInsideHeld and ResolveFolderInside, against a
 * real install root built under a temporary folder. The root holds a folder, a file, a link
 * leading out of the root, a link that stays inside, and a dangling link. The string form joins a
 * slash- or backslash-separated name onto the root, or refuses it with a non-empty error and
 * leaves the output untouched. The held form must refuse the same names and also a link swapped in
 * after a string resolution. It opens the name's folder and makes missing folders only when its
 * create flag is true.
 */
#include "common/safe_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path_status.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileOrDie;

class SafePathTest : public ::testing::Test {
protected:
    // Builds the tree every test walks: data/sub, data/file.txt, an outside folder beside the
    // root, and the three links.
    SafePathTest() {
        platform::CreateFolderPath(root_ + "/data/sub");
        platform::CreateFolderPath(dir_ / "outside");
        WriteFileOrDie(root_ + "/data/file.txt", "x");
        // An absolute link from the root to the outside folder, so any name through it would leave
        // the root.
        symlink((dir_ / "outside").c_str(), (root_ + "/escape").c_str());
        symlink("sub", (root_ + "/data/inner").c_str());  // a link that stays inside
        // Points at an entry that does not exist, so the link has no target to check.
        symlink((dir_ / "outside/none").c_str(), (root_ + "/dangling").c_str());
    }

    // Declared before root_ on purpose: members initialise in declaration order, and root_ is
    // built from dir_.
    TempDir dir_;
    const std::string root_ = dir_ / "install";
};

TEST_F(SafePathTest, AcceptsNamesInsideTheRoot) {
    struct Case {
        std::string name;
        std::string expected;  // relative to the root
    };
    // Backslashes become slashes, "." and empty segments drop out, and a trailing separator is
    // removed. ".\\data\\\\.\\x" becomes "data/x". "..x" is an ordinary name, and folders that do
    // not exist yet are accepted by the string form.
    const std::vector<Case> cases = {
        {"a.txt", "a.txt"},
        {"data\\sub\\new\\b.bin", "data/sub/new/b.bin"},
        {"data/sub/b.bin", "data/sub/b.bin"},
        {"data\\file.txt", "data/file.txt"},
        {"data\\sub\\", "data/sub"},  // a folder entry
        {".\\data\\\\.\\x", "data/x"},
        {"missing\\deeper\\..x", "missing/deeper/..x"},
        {"name with spaces\\ü.txt", "name with spaces/ü.txt"},
    };
    for (const Case& c : cases) {
        std::string out;
        std::string error;
        ASSERT_TRUE(ResolveInside(root_, c.name, out, error)) << c.name << ": " << error;
        EXPECT_EQ(out, root_ + "/" + c.expected) << c.name;
    }
    std::string out;
    std::string error;
    // Trailing slashes on the root are trimmed, so root_ + "///" with "a" gives root_ + "/a", and
    // "/" does not double its slash.
    ASSERT_TRUE(ResolveInside(root_ + "///", "a", out, error));
    EXPECT_EQ(out, root_ + "/a");
    ASSERT_TRUE(ResolveInside("/", "srv\\a", out, error));
    EXPECT_EQ(out, "/srv/a");
}

TEST_F(SafePathTest, RefusesNamesThatLeadOutOrCannotBeChecked) {
    // Refused: empty or separator-only names, ".." that climbs above the root, absolute, UNC and
    // drive-letter names, an embedded NUL, and any link on the way.
    const std::vector<std::string> refused = {
        "",
        ".",
        "\\",
        "..",
        "..\\evil.txt",
        "data\\..\\..\\evil.txt",
        "data/sub/../../../evil.txt",
        "\\etc\\passwd",
        "/etc/passwd",
        "\\\\server\\share\\x",
        "C:\\Windows\\x",
        "c:relative",
        std::string("a\0b", 3),
        "escape\\evil.txt",    // through a link to a folder outside
        "escape",              // the link itself
        "data\\inner\\x.txt",  // any link on the way, even one that stays inside
        "dangling",
    };
    for (const std::string& name : refused) {
        // Seeded so the test can check that a refusal never writes the output.
        std::string out = "unchanged";
        std::string error;
        EXPECT_FALSE(ResolveInside(root_, name, out, error)) << name;
        EXPECT_FALSE(error.empty()) << name;
        EXPECT_EQ(out, "unchanged") << name;
    }
    std::string out;
    std::string error;
    // An empty root is refused as well.
    EXPECT_FALSE(ResolveInside("", "a", out, error));
}

// Only links below the root are refused. The result keeps the link's spelling of the root rather
// than its target.
TEST_F(SafePathTest, TheRootItselfMayBeALink) {
    const std::string linkedRoot = dir_ / "linked-install";
    ASSERT_EQ(symlink(root_.c_str(), linkedRoot.c_str()), 0);
    std::string out;
    std::string error;
    ASSERT_TRUE(ResolveInside(linkedRoot, "data\\sub\\a", out, error)) << error;
    EXPECT_EQ(out, linkedRoot + "/data/sub/a");
}

// The held form refuses what ResolveInside refuses, and also what it could only check before
// the open: a link swapped in between a string resolution and the held one is met, not followed.
TEST_F(SafePathTest, TheHeldFormRefusesWhatTheStringFormRefusesAndALateLink) {
    const std::vector<std::string> refused = {
        "",         "..\\evil.txt",       "/etc/passwd",
        "C:\\x",    "escape\\evil.txt",   "escape",
        "dangling", "data\\inner\\x.txt", std::string("a\0b", 3),
    };
    for (const std::string& name : refused) {
        HeldName held;
        std::string error;
        EXPECT_FALSE(ResolveInsideHeld(root_, name, true, held, error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    // With create set, nothing may have been made through the escape link.
    EXPECT_TRUE(platform::FolderIsEmpty(dir_ / "outside"));

    std::string path;
    std::string error;
    // The string form succeeds here. The folder is then replaced by a link to the outside, which
    // makes the string result stale.
    ASSERT_TRUE(ResolveInside(root_, "data\\sub\\new.txt", path, error)) << error;
    ASSERT_EQ(rename((root_ + "/data/sub").c_str(), (root_ + "/data/was-sub").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "outside").c_str(), (root_ + "/data/sub").c_str()), 0);
    HeldName held;
    // Only the held walk sees the swapped link, and its error must name the cause.
    EXPECT_FALSE(ResolveInsideHeld(root_, "data\\sub\\new.txt", true, held, error));
    EXPECT_NE(error.find("symbolic link on the way"), std::string::npos) << error;
    platform::FolderHandle folder;
    EXPECT_FALSE(ResolveFolderInside(root_, "data\\sub\\", true, folder, error));
    EXPECT_TRUE(platform::FolderIsEmpty(dir_ / "outside"));
}

TEST_F(SafePathTest, TheHeldFormOpensTheFolderOfTheNameAndMakesMissingOnes) {
    HeldName held;
    std::string error;
    // Splits the name into an open handle on data/new/deep, which it makes because create is true,
    // the leaf name and the full path.
    ASSERT_TRUE(ResolveInsideHeld(root_, "data\\new\\deep\\b.bin", true, held, error)) << error;
    EXPECT_EQ(held.folder.Path(), root_ + "/data/new/deep");
    EXPECT_EQ(held.name, "b.bin");
    EXPECT_EQ(held.path, root_ + "/data/new/deep/b.bin");
    // Without create, an existing file resolves. Its status is read through the folder handle
    // rather than a path.
    ASSERT_TRUE(ResolveInsideHeld(root_, "data/file.txt", false, held, error)) << error;
    EXPECT_EQ(held.folder.EntryStatus(held.name), platform::PathStatus::File);
    // Without creating, a missing folder on the way is a refusal.
    EXPECT_FALSE(ResolveInsideHeld(root_, "none\\b.bin", false, held, error));
    // The refusal made nothing on disk.
    EXPECT_EQ(platform::GetPathStatusNoFollow(root_ + "/none"), platform::PathStatus::Missing);
    platform::FolderHandle folder;
    // The trailing separator marks a folder name, and both missing levels are made.
    ASSERT_TRUE(ResolveFolderInside(root_, "made\\here\\", true, folder, error)) << error;
    EXPECT_EQ(platform::GetPathStatusNoFollow(root_ + "/made/here"), platform::PathStatus::Folder);
}

}  // namespace
