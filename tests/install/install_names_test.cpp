/*
 * Covers the names derived from an install slot and the uninstall registry entry built from them.
 * NumberedName adds "(slot + 1)" from slot 1 on. WriteUninstallEntry writes a key named after the
 * full name and slot, replacing any earlier key whole. DesktopShortcutOfUninstallString recovers
 * the shortcut path only from the quoted form that the writer produces. SlotChoiceTest checks how
 * CInstallFolderList picks a slot for a new install.
 */
#include "install/install_names.h"

#include <gtest/gtest.h>

#include "install/install_folder_list.h"
#include "install/uninstall_entry.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

namespace {

using platform::Hive;
namespace reg = platform::registry;

TEST(NumberedNameTest, SlotsAndPortableVariants) {
    struct Case {
        int slot;
        bool portable;
        const char* expected;
    };
    // Slots 0 and below get no number; slot n gets n + 1, e.g. slot 2 portable gives "X Portable
    // (3)", with " Portable" before the number.
    const Case cases[] = {
        {0, false, "X"},
        {-1, false, "X"},
        {1, false, "X (2)"},
        {9, false, "X (10)"},
        {0, true, "X Portable"},
        {-1, true, "X Portable"},
        {2, true, "X Portable (3)"},
        {9, true, "X Portable (10)"},
        {99, true, "X Portable (100)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberedName("X", c.slot, c.portable), c.expected) << c.slot << c.portable;
    }
    // The key name uses the slot as it is, not slot + 1.
    EXPECT_EQ(UninstallKeyName("Talvora Online", 0), "Talvora Online 0");
    EXPECT_EQ(UninstallKeyName("Talvora Online", 3), "Talvora Online 3");
}

class UninstallEntryTest : public testing_support::IsolatedSystemTest {
protected:
    UninstallEntry Entry(int slot) const {
        UninstallEntry entry;
        entry.fullName = "Talvora Online";
        entry.iconName = "Talvora";
        entry.slot = slot;
        entry.installFolder = "/opt/Quennet Games/Talvora";
        entry.desktopFolder = "/home/ann/Schreibtisch";
        entry.helpLink = "https://help.example";
        entry.urlInfoAbout = "https://about.example";
        entry.urlUpdateInfo = "https://updates.example";
        return entry;
    }
};

TEST_F(UninstallEntryTest, EveryValueAsWrittenUnderTheSlotsKey) {
    ASSERT_TRUE(WriteUninstallEntry(Entry(1)));
    const std::string key =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Talvora Online 1";
    // The uninstall string quotes installFolder + "/Launcher.exe" and the desktop file, named
    // iconName with the slot's number in desktopFolder.
    const std::pair<const char*, const char*> expected[] = {
        {"DisplayName", "Talvora Online (2)"},
        {"UninstallString",
         "\"/opt/Quennet Games/Talvora/Launcher.exe\" /uninstall "
         "\"/home/ann/Schreibtisch/Talvora (2).desktop\""},
        {"DisplayIcon", "\"/opt/Quennet Games/Talvora/Launcher.exe\",0"},
        {"InstallLocation", "/opt/Quennet Games/Talvora"},
        {"HelpLink", "https://help.example"},
        {"URLInfoAbout", "https://about.example"},
        {"URLUpdateInfo", "https://updates.example"},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(reg::GetString(Hive::LocalMachine, key, name), value) << name;
    }
    // The key holds exactly these seven values and nothing else.
    EXPECT_EQ(reg::ValueNames(Hive::LocalMachine, key).size(), std::size(expected));
    EXPECT_EQ(DesktopShortcutOfUninstallString(
                  *reg::GetString(Hive::LocalMachine, key, "UninstallString")),
              "/home/ann/Schreibtisch/Talvora (2).desktop");
}

TEST_F(UninstallEntryTest, ReplacesAnOldKeyWholeAndRemovesIt) {
    const std::string key =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Talvora Online 0";
    ASSERT_TRUE(reg::SetString(Hive::LocalMachine, key + "\\Stale", "x", "y"));
    ASSERT_TRUE(reg::SetString(Hive::LocalMachine, key, "Leftover", "z"));
    UninstallEntry entry = Entry(0);
    entry.iconName.clear();  // the desktop shortcut is then named after fullName
    ASSERT_TRUE(WriteUninstallEntry(entry));
    // An old subkey and an unknown value disappear, so the key is rebuilt rather than merged.
    EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, key + "\\Stale"));
    EXPECT_FALSE(reg::GetString(Hive::LocalMachine, key, "Leftover"));
    EXPECT_EQ(reg::GetString(Hive::LocalMachine, key, "DisplayName"), "Talvora Online");
    EXPECT_EQ(UninstallDesktopShortcut(entry), "/home/ann/Schreibtisch/Talvora Online.desktop");
    EXPECT_TRUE(RemoveUninstallEntry("Talvora Online", 0));
    EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, key));
    // Removing a key that no longer exists reports failure.
    EXPECT_FALSE(RemoveUninstallEntry("Talvora Online", 0));
}

TEST(UninstallStringTest, ShortcutReadBackOnlyFromTheWrittenForm) {
    EXPECT_EQ(DesktopShortcutOfUninstallString("\"/a b/L.exe\" /uninstall \"/d/X (2).desktop\""),
              "/d/X (2).desktop");
    for (const char* bad : {"", "/a/L.exe /uninstall", "\"/a/L.exe\" /uninstall",
                            "\"/a/L.exe\" /uninstall \"/d/X.desktop", "\"/a/L.exe"}) {
        EXPECT_EQ(DesktopShortcutOfUninstallString(bad), "") << bad;
    }
}

class SlotChoiceTest : public testing_support::IsolatedSystemTest {};

TEST_F(SlotChoiceTest, TheFoldersOwnSlotThenTheFirstFreeAndNoneWhenFull) {
    CInstallFolderList list;
    list.Open(Hive::LocalMachine, "Software\\Quennet\\Talvora");
    EXPECT_EQ(list.SlotForInstall("/games/a"), 0);
    ASSERT_TRUE(list.Add("/games/a"));
    EXPECT_EQ(list.SlotForInstall("/games/b"), 1);
    for (int i = 1; i < CInstallFolderList::kSlots; ++i) {
        ASSERT_TRUE(list.Add("/games/f" + std::to_string(i)));
    }
    // A folder already listed keeps its own slot, matched without regard to case, even when the
    // list is full.
    EXPECT_EQ(list.SlotForInstall("/GAMES/A"), 0);
    // With every slot taken and the folder not listed there is no slot, -1.
    EXPECT_EQ(list.SlotForInstall("/games/eleventh"), -1);
}

}  // namespace
