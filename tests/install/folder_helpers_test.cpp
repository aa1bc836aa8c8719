/*
 * Checks that CountEntries counts each file and folder below a folder once, counts a symbolic link
 * as a single entry without entering its target, and returns 0 for a missing path or a plain file.
 */
#include "install/folder_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

TEST(CountEntriesTest, FilesAndFoldersBelowCountedOnceLinksNotFollowed) {
    testing_support::TempDir dir;
    const std::string root = dir / "game";
    EXPECT_EQ(CountEntries(root), 0);  // missing
    platform::CreateFolderPath(root + "/data/maps/empty");
    testing_support::WriteFileOrDie(root + "/Launcher.exe", "x");
    testing_support::WriteFileOrDie(root + "/data/maps/a.map", "a");
    platform::CreateFolderPath(dir / "outside/deep");
    testing_support::WriteFileOrDie(dir / "outside/deep/b", "b");
    // If the link were followed, deep and b would add two more entries.
    std::filesystem::create_symlink(dir / "outside", root + "/link");
    // Launcher.exe, data, maps, empty, a.map, link
    EXPECT_EQ(CountEntries(root), 6);
    EXPECT_EQ(CountEntries(root + "/Launcher.exe"), 0);  // not a folder
}

}  // namespace
