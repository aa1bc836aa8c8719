// The traces Relaymate.exe leaves in the machine and takes away again: uninstall entries, the
// all-users menu entries with their submenu, and the installing user's desktop entries.
#include <gmock/gmock.h>

#include <filesystem>

#include "install/app_list.h"
#include "install/desktop_entry.h"
#include "install/install_folder_list.h"
#include "install/install_names.h"
#include "install/shortcuts.h"
#include "platform/registry.h"
#include "relaymate_fixture.h"
#include "support/desktop_validator.h"

namespace relaymate_test {
namespace {

namespace fs = std::filesystem;
using namespace assistant;
using platform::Hive;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

constexpr const char* kRegPath = "Software\\Quennet\\Talvora";

// Menu is the system-wide applications folder below sys. Desktop matches the chLnkDesctopIcon path
// that Block sets. Serve clears the window first, so WorkResult sees only this run's result.
class RelaymateTracesTest : public RelaymateTest {
protected:
    std::string Menu() const { return Sys("/usr/local/share/applications"); }
    std::string Desktop() const { return root_ / "home/Desktop"; }

    // The block of an installation with every kind of shortcut asked for.
    AssistantData WithShortcuts(std::uint32_t command, const std::string& folder) const {
        AssistantData data = Block(command, folder);
        data.bIconPrograms = data.bIconProgramsFolder = data.bIconStartMenu = true;
        return data;
    }
    // Two entries, both to be created: the launcher, and an editor whose path uses a backslash.
    // The tests expect the editor's shortcut to start folder + "/tools/editor.exe".
    static std::vector<IconEntry> Icons() {
        return {{"Talvora", "Launcher.exe", true}, {"Map Editor", "tools\\editor.exe", true}};
    }

    static int SlotOf(const std::string& folder) {
        CInstallFolderList list;
        list.Open(Hive::LocalMachine, kRegPath);
        return list.Find(folder);
    }
    // Reads one value of the uninstall key for that full name and slot; "<missing>" when the value
    // or key is absent.
    static std::string EntryValue(const std::string& fullName, int slot, const char* value) {
        return platform::registry::GetString(
                   Hive::LocalMachine, UninstallKeyPath(UninstallKeyName(fullName, slot)), value)
            .value_or("<missing>");
    }
    // The program a desktop entry file starts; "<missing>" without the file.
    static std::string ProgramOf(const std::string& path) {
        // "<no Exec>" marks a file that names no program, unlike a missing file.
        if (!fs::exists(path)) return "<missing>";
        return ExecProgramOf(ReadFileOrEmpty(path)).value_or("<no Exec>");
    }

    std::pair<platform::WPARAM, platform::LPARAM> Serve(const AssistantData& data,
                                                        const std::vector<IconEntry>& icons) {
        window_.Clear();
        return WorkResult(RunCommand(data, icons));
    }
};

// Slot 0 gets the plain names; slot 1 gets " (2)" after the display name and each shortcut name.
// MakeInstallation after the first install keeps that folder from being empty, so it holds slot 0
// when the second install runs.
TEST_F(RelaymateTracesTest, InstallRegistersEachFolderWithItsNumberedEntriesAndMenuShortcuts) {
    const std::string first = Sys("/opt/Talvora");
    const std::string second = Sys("/opt/Talvora Two");
    ASSERT_EQ(Serve(WithShortcuts(eLauncherCmd_Install, first), Icons()),
              std::make_pair(platform::WPARAM{1}, platform::LPARAM{0}));
    MakeInstallation(first);  // the launcher copies itself in afterwards
    ASSERT_EQ(Serve(WithShortcuts(eLauncherCmd_Install, second), Icons()),
              std::make_pair(platform::WPARAM{1}, platform::LPARAM{0}));

    struct Expected {
        std::string folder;
        int slot;
        std::string displayName;
        std::string shortcut;  // the launcher's numbered shortcut name
    };
    const Expected expected[] = {
        {first, 0, "Talvora Online", "Talvora"},
        {second, 1, "Talvora Online (2)", "Talvora (2)"},
    };
    const std::string submenu = Menu() + "/Talvora Online";
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.folder);
        const std::string launcher = e.folder + "/Launcher.exe";
        EXPECT_EQ(SlotOf(e.folder), e.slot);
        EXPECT_EQ(EntryValue("Talvora Online", e.slot, "DisplayName"), e.displayName);
        EXPECT_EQ(EntryValue("Talvora Online", e.slot, "InstallLocation"), e.folder);
        // For slot 1 this is the quoted Talvora Two launcher path, then /uninstall, then the
        // quoted path of "Talvora (2).desktop" in Desktop().
        EXPECT_EQ(
            EntryValue("Talvora Online", e.slot, "UninstallString"),
            "\"" + launcher + "\" /uninstall \"" + Desktop() + "/" + e.shortcut + ".desktop\"");
        // Each launcher shortcut appears both at the top of the menu and in the submenu, next to
        // an Uninstall entry.
        EXPECT_EQ(ProgramOf(Menu() + "/" + e.shortcut + ".desktop"), launcher);
        EXPECT_EQ(ProgramOf(submenu + "/" + e.shortcut + ".desktop"), launcher);
        EXPECT_EQ(ProgramOf(submenu + "/Uninstall " + e.shortcut + ".desktop"), launcher);
        const std::string editor = e.slot == 0 ? "Map Editor" : "Map Editor (2)";
        EXPECT_EQ(ProgramOf(submenu + "/" + editor + ".desktop"), e.folder + "/tools/editor.exe");
    }
    // The launcher's own entry offers its uninstall; the submenu is a real menu.
    EXPECT_THAT(ReadFileOrEmpty(Menu() + "/Talvora.desktop"),
                testing::HasSubstr("[Desktop Action Uninstall]"));
    EXPECT_TRUE(fs::exists(SubmenuMergeFile("Talvora Online", true)));
    EXPECT_TRUE(fs::exists(SubmenuDirectoryFile("Talvora Online", true)));
    // Checks the created entry, merge and directory files below /usr/local/share.
    testing_support::ExpectAllValid(Sys("/usr/local/share"));
}

// A listed entry with true creates its shortcut both in the submenu and at the top of the menu;
// the same entry with false deletes both. The launcher's shortcut is never listed here, so it
// never appears.
TEST_F(RelaymateTracesTest, IconUpdateAddsAndDeletesTheListedShortcuts) {
    const std::string folder = Sys("/opt/Talvora");
    MakeInstallation(folder);
    Register(folder);
    ASSERT_EQ(Serve(WithShortcuts(eLauncherCmd_IconUpdate, folder),
                    {{"Map Editor", "tools\\editor.exe", true}}),
              std::make_pair(platform::WPARAM{4}, platform::LPARAM{0}));
    const std::string editor = Menu() + "/Talvora Online/Map Editor.desktop";
    EXPECT_EQ(ProgramOf(editor), folder + "/tools/editor.exe");
    EXPECT_EQ(ProgramOf(Menu() + "/Map Editor.desktop"), folder + "/tools/editor.exe");
    ASSERT_EQ(Serve(WithShortcuts(eLauncherCmd_IconUpdate, folder),
                    {{"Map Editor", "tools\\editor.exe", false}}),
              std::make_pair(platform::WPARAM{4}, platform::LPARAM{0}));
    EXPECT_FALSE(fs::exists(editor));
    EXPECT_FALSE(fs::exists(Menu() + "/Map Editor.desktop"));
    EXPECT_EQ(ProgramOf(Menu() + "/Talvora.desktop"), "<missing>");  // never asked for
}

// Files the installation does not own must survive the uninstall, and so must the menu folders
// that existed before it. These are the user's Notes entry and a menu entry named like a second
// launcher shortcut but starting another program. After the uninstall, both the system and home
// trees must equal their earlier snapshots.
TEST_F(RelaymateTracesTest, UninstallLeavesNothingBehindInTheSystemOrTheUsersFolders) {
    fs::create_directories(Sys("/opt"));
    Register(Sys("/opt/Other"));  // the hive exists before
    // Entries of the user that are no installation's stay, also one named like the launcher's.
    fs::create_directories(Desktop());
    WriteFileOrDie(Desktop() + "/Notes.desktop",
                   "[Desktop Entry]\nType=Application\nName=Notes\nExec=/usr/bin/notes\n");
    // The menu folders a desktop system has; they stay.
    for (const char* folder :
         {"/usr/local/share/applications", "/usr/local/share/desktop-directories",
          "/etc/xdg/menus/applications-merged"}) {
        fs::create_directories(Sys(folder));
    }
    WriteFileOrDie(Menu() + "/Talvora (2).desktop",
                   "[Desktop Entry]\nType=Application\nName=Talvora\nExec=/opt/elsewhere\n");
    const std::vector<std::string> skip = {"var/lib/launcher-registry", "tmp"};
    const auto systemBefore = TreeOf(Sys(""), skip);
    const auto homeBefore = TreeOf(root_ / "home", {});

    const std::string folder = Sys("/opt/Talvora");
    ASSERT_EQ(Serve(WithShortcuts(eLauncherCmd_Install, folder), Icons()),
              std::make_pair(platform::WPARAM{1}, platform::LPARAM{0}));
    MakeInstallation(folder);
    // After its downloads the launcher records the applications and makes the user's entries.
    ASSERT_TRUE(
        WriteAppList(folder, {{"", "ext\\setup.exe"}, {"Map Editor", "tools\\editor.exe"}}));
    // Creates the user's desktop shortcuts, as the launcher does after its downloads; the
    // uninstall must remove these too.
    for (const auto& [name, program] :
         {std::pair<std::string, std::string>{"Talvora", "Launcher.exe"},
          {"Map Editor", "tools/editor.exe"}}) {
        ShortcutRequest request;
        request.target = folder + "/" + program;
        request.name = name;
        request.folder = SpecialFolder::Desktop;
        ASSERT_TRUE(CreateShortcut(request));
    }
    // Makes sure the install changed the system tree, so equality after the uninstall shows its
    // changes were undone.
    ASSERT_NE(TreeOf(Sys(""), skip), systemBefore);

    EXPECT_EQ(Serve(Block(eLauncherCmd_Uninstall, folder), {}),
              std::make_pair(platform::WPARAM{3}, platform::LPARAM{0}));
    EXPECT_EQ(TreeOf(Sys(""), skip), systemBefore);
    EXPECT_EQ(TreeOf(root_ / "home", {}), homeBefore);
    EXPECT_FALSE(platform::registry::KeyExists(
        Hive::LocalMachine, UninstallKeyPath(UninstallKeyName("Talvora Online", 0))));
    EXPECT_EQ(SlotOf(folder), -1);
}

// Installing with full name "Talvora" puts the submenu at Menu()/Talvora. Changing the long name
// to "Talvora Online" must delete the old uninstall key, submenu folder and merge file. The new
// key keeps slot 0, and both menu entries must point into the moved folder.
TEST_F(RelaymateTracesTest, LongNameChangeMovesTheEntryAndTheShortcutsToTheNewName) {
    const std::string folder = Sys("/opt/Talvora");
    const std::string renamed = Sys("/opt/Talvora Online");
    AssistantData install = WithShortcuts(eLauncherCmd_Install, folder);
    install.chFullName = "Talvora";
    ASSERT_EQ(Serve(install, {{"Talvora", "Launcher.exe", true}}),
              std::make_pair(platform::WPARAM{1}, platform::LPARAM{0}));
    MakeInstallation(folder);
    ASSERT_EQ(ProgramOf(Menu() + "/Talvora/Talvora.desktop"), folder + "/Launcher.exe");

    AssistantData change = WithShortcuts(eLauncherCmd_SetLongName, folder);
    change.chTemp = "\"" + renamed + "\" \"TO\" \"Talvora\" \"Talvora Online\" 1";
    ASSERT_EQ(Serve(change, {{"Talvora", "Launcher.exe", true}}),
              std::make_pair(platform::WPARAM{7}, platform::LPARAM{0}));
    EXPECT_FALSE(platform::registry::KeyExists(Hive::LocalMachine,
                                               UninstallKeyPath(UninstallKeyName("Talvora", 0))));
    EXPECT_EQ(EntryValue("Talvora Online", 0, "InstallLocation"), renamed);
    EXPECT_FALSE(fs::exists(Menu() + "/Talvora"));
    EXPECT_FALSE(fs::exists(SubmenuMergeFile("Talvora", true)));
    EXPECT_EQ(ProgramOf(Menu() + "/Talvora Online/Talvora.desktop"), renamed + "/Launcher.exe");
    EXPECT_EQ(ProgramOf(Menu() + "/Talvora.desktop"), renamed + "/Launcher.exe");
    testing_support::ExpectAllValid(Sys("/usr/local/share"));
}

}  // namespace
}  // namespace relaymate_test
