/*
 * Tests CInstallFolderList, which keeps up to kSlots install folders as registry values named
 * Directory, Directory1 and so on. The values live under the Install subkey of the product path in
 * the machine hive. Each test opens a list on an isolated system, then checks loading,
 * case-insensitive lookup, adding into free slots, removing, and pruning folders that are gone or
 * empty.
 */
#include "install/install_folder_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/registry.h"
#include "support/temp_dir.h"

namespace {

using platform::Hive;
namespace reg = platform::registry;

constexpr const char* kRegPath = "Software\\Quennet\\Talvora";
constexpr const char* kInstallKey = "Software\\Quennet\\Talvora\\Install";

class InstallFolderListTest : public testing_support::IsolatedSystemTest {
protected:
    // Only Open is called here; tests that need the slots read call Load themselves, while Find
    // works on a list that is only opened.
    CInstallFolderList Opened() {
        CInstallFolderList list;
        list.Open(Hive::LocalMachine, kRegPath);
        return list;
    }
    std::string MakeFolder(const std::string& name, bool withFile) {
        const std::string path = root_ / name;
        std::filesystem::create_directories(path);
        if (withFile) testing_support::WriteFileOrDie(path + "/Launcher.exe", "x");
        return path;
    }
};

TEST_F(InstallFolderListTest, WithoutTheKeyEverySlotIsEmptyAndNothingIsWritten) {
    CInstallFolderList list = Opened();
    list.Load();
    for (const auto& slot : list.Slots()) EXPECT_EQ(slot, "");
    // Loading a list whose key is missing must not create the key.
    EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, kRegPath));
    EXPECT_EQ(list.Find("/games/T"), -1);
}

TEST_F(InstallFolderListTest, FindIgnoresCaseAndMissingValuesAreCreatedEmpty) {
    ASSERT_TRUE(reg::SetString(Hive::LocalMachine, kInstallKey, "Directory", "/Games/X"));
    ASSERT_TRUE(reg::SetString(Hive::LocalMachine, kInstallKey, "Directory3", "/games/y"));
    CInstallFolderList list = Opened();
    EXPECT_EQ(list.Find("/games/x"), 0);
    EXPECT_EQ(list.Find("/GAMES/Y"), 3);
    EXPECT_EQ(list.Find("/games/z"), -1);
    // After Find, a value that was absent, here Directory5, exists with an empty string.
    EXPECT_EQ(reg::GetString(Hive::LocalMachine, kInstallKey, "Directory5"), "");
    // Slots 0 and 3 are taken, so 1 is the first free one.
    EXPECT_EQ(list.FirstFree(), 1);
}

TEST_F(InstallFolderListTest, AddRemoveAndAFullList) {
    CInstallFolderList list = Opened();
    for (int i = 0; i < CInstallFolderList::kSlots; ++i) {
        ASSERT_TRUE(list.Add("/games/T" + std::to_string(i)));
    }
    EXPECT_EQ(reg::GetString(Hive::LocalMachine, kInstallKey, "Directory9"), "/games/T9");
    // Ten adds fill slots 0 to 9, so an eleventh folder is refused and is not stored.
    EXPECT_FALSE(list.Add("/games/Eleventh"));
    EXPECT_EQ(list.Find("/games/Eleventh"), -1);
    // Adding a folder already present, in any case, succeeds without taking a second slot.
    EXPECT_TRUE(list.Add("/GAMES/t4"));  // already there
    EXPECT_TRUE(list.Remove("/games/T4"));
    EXPECT_EQ(list.Find("/games/T4"), -1);
    EXPECT_TRUE(list.Add("/games/Eleventh"));
    // The slot freed by Remove is the one reused.
    EXPECT_EQ(list.Find("/games/Eleventh"), 4);
}

TEST_F(InstallFolderListTest, PruneEmptiesSlotsOfGoneOrEmptyFolders) {
    const std::string kept = MakeFolder("kept", true);
    const std::string empty = MakeFolder("empty", false);
    CInstallFolderList list = Opened();
    list.Set(0, kept);
    list.Set(1, empty);
    list.Set(2, root_ / "gone");
    list.Set(3, "/x");
    // Prune empties slots whose folder is missing, has no files, or, like "/x", is not a folder
    // under the test root; reloading shows the registry was changed.
    list.Prune();
    CInstallFolderList reread = Opened();
    reread.Load();
    EXPECT_EQ(reread.Slots()[0], kept);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(reread.Slots()[i], "") << i;
}

TEST(InstallFolderListNames, SlotValueNames) {
    // Slot 0 has no number after the name.
    EXPECT_EQ(CInstallFolderList::ValueName(0), "Directory");
    EXPECT_EQ(CInstallFolderList::ValueName(1), "Directory1");
    EXPECT_EQ(CInstallFolderList::ValueName(9), "Directory9");
}

}  // namespace
