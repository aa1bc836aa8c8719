/*
 * Checks how leftover temporary files are recognised and cleared. LeftoverOwnerPid reads a process
 * id out of a file name and gives 0 for anything not in one of the two temporary forms.
 * RemoveLeftovers walks an install folder, deletes matching regular files whose process is no
 * longer running, reports each deletion to a callback and returns the count. It leaves links,
 * folders and the files of live processes in place.
 */
#include "platform/leftovers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path_status.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// Accepted forms are .unpack-<pid>-<n>.tmp and .<name>.<pid>-<n>-<eight lower-case hex
// digits>.new. Each rejected case breaks one rule: a missing second number, a non-digit id, a
// trailing suffix, no leading dot, id 0, upper-case or seven hex digits, an empty name, a plain
// name, or an eleven-digit id.
TEST(LeftoverNameTest, OnlyTheTwoTemporaryFormsCarryAProcess) {
    struct Case {
        std::string name;
        int pid;
    };
    const std::vector<Case> cases = {
        {platform::UnpackTemporaryName(4321, 7), 4321},
        {".unpack-12-0.tmp", 12},
        {".update.xml.555-0-0badf00d.new", 555},
        {".Launcher.exe.9-12-abcdef01.new", 9},
        {".a.77-1-00000000.new", 77},
        {".unpack-12.tmp", 0},
        {".unpack-x-1.tmp", 0},
        {".unpack-12-1.tmp.part", 0},
        {"unpack-12-1.tmp", 0},
        {".unpack-0-1.tmp", 0},
        {".update.xml.555-0-0BADF00D.new", 0},  // the writer's hex is lower case
        {".update.xml.555-0-0badf00.new", 0},
        {"update.xml.555-0-0badf00d.new", 0},
        {"..555-0-0badf00d.new", 0},
        {"notes.new", 0},
        {"client.pkg", 0},
        {".unpack-99999999999-1.tmp", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::LeftoverOwnerPid(c.name), c.pid) << c.name;
}

TEST(LeftoversTest, RemovesADeadProcesssFilesOnlyNeverThroughLinks) {
    TempDir dir;
    const std::string root = dir / "install";
    // A process that has ended: its id names nothing alive.
    const int dead = platform::Spawn("/bin/true", "");
    ASSERT_GT(dead, 0);
    ASSERT_TRUE(platform::WaitProcess(dead, 10000, nullptr));
    const std::string d = std::to_string(dead);
    const std::string self = std::to_string(getpid());
    platform::CreateFolderPath(root + "/data/deep");
    platform::CreateFolderPath(root + "/tmp");
    platform::CreateFolderPath(dir / "outside");

    // One match sits at the top and one two folders down, so removal must reach nested folders.
    const std::vector<std::string> garbage = {
        root + "/.update.xml." + d + "-0-0badf00d.new",
        root + "/data/deep/.unpack-" + d + "-3.tmp",
    };
    const std::vector<std::string> kept = {
        root + "/data/.unpack-" + self + "-1.tmp",  // a running process's
        root + "/tmp/client.pkg",                   // a download part to resume
        root + "/update.xml",
        dir / ("outside/.unpack-" + d + "-1.tmp"),  // reached only through a link
    };
    for (const std::string& path : garbage) WriteFileOrDie(path, "x");
    for (const std::string& path : kept) WriteFileOrDie(path, "x");
    // Three more names match the dead id yet must survive: a link to a matching file outside the
    // tree, a folder link data/out that leads to that file, and a folder. The count of 2 shows
    // none of them was removed or followed.
    const std::string link = root + "/.unpack-" + d + "-2.tmp";
    ASSERT_EQ(symlink((dir / "outside/.unpack-" + d + "-1.tmp").c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside").c_str(), (root + "/data/out").c_str()), 0);
    platform::CreateFolderPath(root + "/.unpack-" + d + "-4.tmp");  // a folder of that name

    std::vector<std::string> removed;
    // The callback is called once per deleted path, so its count must equal the returned count.
    EXPECT_EQ(platform::RemoveLeftovers(root, [&](const std::string& p) { removed.push_back(p); }),
              2);
    EXPECT_EQ(removed.size(), 2u);
    for (const std::string& path : garbage) {
        EXPECT_EQ(platform::GetPathStatusNoFollow(path), platform::PathStatus::Missing) << path;
    }
    for (const std::string& path : kept) {
        EXPECT_EQ(platform::GetPathStatusNoFollow(path), platform::PathStatus::File) << path;
    }
    EXPECT_EQ(platform::GetPathStatusNoFollow(link), platform::PathStatus::SymbolicLink);
    EXPECT_EQ(platform::GetPathStatusNoFollow(root + "/.unpack-" + d + "-4.tmp"),
              platform::PathStatus::Folder);
}

}  // namespace
