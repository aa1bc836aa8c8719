/*
 * Tests that RegisterDeletionAtRestart records each path in the registry with the current boot id
 * as its value. ProcessPendingDeletions deletes them only when run under a different boot id. It
 * logs one line per path through the sink and drops each registration once processed.
 */
#include "install/pending_deletion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/boot_id.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using testing_support::WriteFileOrDie;
namespace fs = std::filesystem;

class PendingDeletionTest : public testing_support::IsolatedSystemTest {
protected:
    LogSink Sink() {
        // The sink keeps every logged line in order so the tests can check exact messages.
        return [this](std::string_view line) { lines_.emplace_back(line); };
    }
    std::vector<std::string> lines_;
};

TEST_F(PendingDeletionTest, RegistrationsWaitForTheNextBoot) {
    ASSERT_FALSE(platform::BootId().empty());
    const std::string file = root_ / "UNS1a2b.tmp";
    const std::string link = root_ / "link";
    const std::string linked = root_ / "linked";
    const std::string emptyFolder = root_ / "empty";
    const std::string fullFolder = root_ / "full";
    WriteFileOrDie(file, "");
    WriteFileOrDie(linked, "stays");
    fs::create_symlink(linked, link);
    platform::CreateFolderPath(emptyFolder);
    platform::CreateFolderPath(fullFolder);
    WriteFileOrDie(fullFolder + "/x", "");
    // A file, a symbolic link, an empty folder, a non-empty folder and a path that does not exist.
    for (const std::string& path : {file, link, emptyFolder, fullFolder, root_ / "gone"}) {
        RegisterDeletionAtRestart(path, Sink());
    }
    EXPECT_EQ(lines_.front(), "Register '" + file + "' for deletion successful.");

    // This boot: nothing happens yet.
    lines_.clear();
    EXPECT_EQ(ProcessPendingDeletions(Sink()), 0);
    EXPECT_TRUE(platform::PathExists(file));
    EXPECT_TRUE(lines_.empty());

    // The count is 5 although the full folder fails, so it counts processed registrations rather
    // than successful deletions.
    EXPECT_EQ(ProcessPendingDeletions(Sink(), "another boot"), 5);
    EXPECT_FALSE(platform::PathExists(file));
    EXPECT_FALSE(platform::PathExists(link));
    // The link itself is removed; its target stays.
    EXPECT_TRUE(platform::PathExists(linked));
    EXPECT_FALSE(platform::PathExists(emptyFolder));
    EXPECT_TRUE(platform::PathExists(fullFolder + "/x"));
    EXPECT_EQ(lines_[0], "Deleted at restart: '" + file + "' .. ok");
    EXPECT_EQ(lines_[3], "Deleted at restart: '" + fullFolder +
                             "' .. fail - the folder is not empty or cannot be removed");
    // A path that is already gone is logged as ok.
    EXPECT_EQ(lines_[4], "Deleted at restart: '" + root_ / "gone" + "' .. ok");
    // Each registration is processed once.
    EXPECT_EQ(ProcessPendingDeletions(Sink(), "a third boot"), 0);
}

TEST_F(PendingDeletionTest, AdministratorsUseTheMachineHive) {
    RegisterDeletionAtRestart(root_ / "f", Sink());
    // The hive follows the effective user: root registers in the machine hive, others in their
    // own.
    const platform::Hive own =
        geteuid() == 0 ? platform::Hive::LocalMachine : platform::Hive::CurrentUser;
    // The path is the value name and the boot id of registration is its value.
    EXPECT_THAT(platform::registry::ValueNames(own, kPendingDeletionsKey),
                ElementsAre(root_ / "f"));
    EXPECT_EQ(platform::registry::GetString(own, kPendingDeletionsKey, root_ / "f"),
              platform::BootId());
}

}  // namespace
