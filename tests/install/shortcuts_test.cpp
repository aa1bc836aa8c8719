/*
 * Exercises the shortcut layer, which maps SpecialFolder values onto XDG folders and writes
 * .desktop entries there, all inside an isolated root with its own home and system folders. The
 * tests cover folder lookup, including user-dirs.dirs, and the content and validity of a written
 * entry. They round-trip names with awkward characters and remove them by target. They also cover
 * submenus with their directory, merge and icon files, the choice of a free portable number, and
 * refused requests and planted symbolic links.
 */
#include "install/shortcuts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "install/desktop_entry.h"
#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/sysroot.h"
#include "support/desktop_validator.h"
#include "support/png_writer.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using testing_support::ExpectAllValid;
using testing_support::ReadFileOrEmpty;
using testing_support::ValidatorComplaints;
using testing_support::WriteFileOrDie;
namespace fs = std::filesystem;

class ShortcutsTest : public testing_support::IsolatedSystemTest {
protected:
    std::string Home() const { return root_ / "home"; }
    std::string Desktop() const { return Home() + "/Desktop"; }
    std::string Menu() const { return Home() + "/.local/share/applications"; }
    // The system-wide menu folder sits under root_/sys, where the isolated system places usr and
    // etc.
    std::string CommonMenu() const { return root_ / "sys/usr/local/share/applications"; }

    ShortcutRequest Request(const std::string& target, const std::string& name,
                            SpecialFolder folder, const std::string& subfolder = "") const {
        ShortcutRequest request;
        request.target = target;
        request.name = name;
        request.folder = folder;
        request.subfolder = subfolder;
        return request;
    }
};

TEST_F(ShortcutsTest, SpecialFoldersFollowXdg) {
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::Desktop), Desktop());
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::DesktopDirectory), Desktop());
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::StartMenu), Menu());
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::Programs), Menu());
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::CommonPrograms), CommonMenu());
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::CommonStartMenu), CommonMenu());
    // Desktop and DesktopDirectory share the user's desktop, StartMenu and Programs share the user
    // menu, the common ones share the system menu, and CommonDesktopDirectory has no folder.
    EXPECT_FALSE(SpecialFolderPath(SpecialFolder::CommonDesktopDirectory));

    // A translated desktop from user-dirs.dirs; a malformed line is passed over.
    WriteFileOrDie(Home() + "/.config/user-dirs.dirs",
                   "# written by xdg-user-dirs-update\n"
                   "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                   "XDG_DESKTOP_DIR=\"relative/ignored\"\n"
                   "XDG_MUSIC_DIR=\"$HOME/Musique\"\n");
    // $HOME is expanded, the later relative value is ignored, and other XDG keys do not affect the
    // desktop.
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::Desktop), Home() + "/Bureau");
    WriteFileOrDie(Home() + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/desk \\\"x\\\"\"\n");
    // Backslash-escaped quotes inside the quoted value are unescaped.
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::Desktop), "/srv/desk \"x\"");
}

TEST_F(ShortcutsTest, AnEntryStartsItsTargetFromItsFolderAndIsValid) {
    ShortcutRequest request =
        Request("/opt/Talvora/Launcher.exe", "Talvora (2)", SpecialFolder::Desktop);
    request.arguments = "/uninstall \"/home/ann/Desktop/Talvora (2).desktop\"";
    request.uninstallArguments = "/uninstall \"/home/ann/Desktop/Talvora (2).desktop\"";
    ASSERT_TRUE(CreateShortcut(request));
    const std::string path = Desktop() + "/Talvora (2).desktop";
    // With an empty subfolder the entry path is the folder plus the ShortcutFileName of the name.
    EXPECT_EQ(ShortcutPath("", request.target, request.name, SpecialFolder::Desktop), path);
    const std::string text = ReadFileOrEmpty(path);
    EXPECT_THAT(text, HasSubstr("\nName=Talvora (2)\n"));
    EXPECT_THAT(text, HasSubstr("\nExec=/opt/Talvora/Launcher.exe /uninstall "
                                "\"/home/ann/Desktop/Talvora (2).desktop\"\n"));
    // Path is the folder of the target, so the program starts from its own folder.
    EXPECT_THAT(text, HasSubstr("\nPath=/opt/Talvora\n"));
    // With no icon installed for the target, the entry uses the generic executable icon.
    EXPECT_THAT(text, HasSubstr("\nIcon=application-x-executable\n"));
    // The Uninstall action appears because uninstallArguments is set.
    EXPECT_THAT(text, HasSubstr("\nActions=Uninstall;\n"));
    EXPECT_THAT(text, HasSubstr("[Desktop Action Uninstall]\nName=Uninstall\nExec="));
    EXPECT_EQ(ValidatorComplaints(path), "");
    // The entry is written with the owner's execute bit set.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(ShortcutsTest, NamesAndFoldersWithAwkwardCharactersRoundTripAndAreRemovedByTarget) {
    const char* const names[] = {"Talvora \"Gold\"", "Grüße 世界",          "Pay $5 `now`",
                                 "back\\slash",      "100% sure; (really)", " spaced "};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string folder = Home() + "/Games/" + name;
        const std::string target = folder + "/Launcher.exe";
        for (SpecialFolder place :
             {SpecialFolder::Desktop, SpecialFolder::StartMenu, SpecialFolder::Programs}) {
            ShortcutRequest request = Request(target, name, place);
            // Only Programs takes a subfolder, here the same awkward name.
            if (place == SpecialFolder::Programs) request.subfolder = name;
            request.arguments = std::string("/uninstall \"") + folder + "\"";
            ASSERT_TRUE(CreateShortcut(request));
            const std::string path = ShortcutPath(request.subfolder, target, name, place);
            const std::string text = ReadFileOrEmpty(path);
            ASSERT_FALSE(text.empty()) << path;
            // ExecProgramOf reads the target back unchanged through all the quoting and escaping.
            EXPECT_EQ(ExecProgramOf(text), target);
            EXPECT_EQ(ValidatorComplaints(path), "") << text;
        }
        ExpectAllValid(Home());
        // Another program's shortcut in the same places stays.
        ASSERT_TRUE(CreateShortcut(Request("/opt/other/run", "Other", SpecialFolder::Desktop)));
        // The stored path is compared without regard to case.
        ASSERT_TRUE(RemoveShortcutsOfTarget(folder + "/LAUNCHER.EXE", name));
        EXPECT_FALSE(platform::PathExists(Desktop() + "/" + ShortcutFileName(name)));
        EXPECT_FALSE(platform::PathExists(Menu() + "/" + ShortcutFileName(name)));
        EXPECT_FALSE(
            platform::PathExists(ShortcutPath(name, target, name, SpecialFolder::Programs)));
        // Removing by target also removes the submenu's directory and merge files.
        EXPECT_FALSE(platform::PathExists(SubmenuDirectoryFile(name, false)));
        EXPECT_FALSE(platform::PathExists(SubmenuMergeFile(name, false)));
        EXPECT_TRUE(platform::PathExists(Desktop() + "/Other.desktop"));
    }
}

TEST_F(ShortcutsTest, ASubmenuHasItsFolderFileMergeFileAndIcon) {
    const std::string target = "/opt/Talvora/Launcher.exe";
    // The last argument true installs the icon for all users, under the system hicolor theme at
    // the picture's 48x48 size.
    ASSERT_TRUE(InstallShortcutIcon(
        target, 0,
        testing_support::EncodeRgbaPng(48, 48, std::vector<std::uint8_t>(48 * 48 * 4, 200)), true));
    const std::string icon = ShortcutIconName(target, 0);
    EXPECT_TRUE(platform::IsRegularFile(
        root_ / ("sys/usr/local/share/icons/hicolor/48x48/apps/" + icon + ".png")));
    // Data that is not a picture is refused.
    EXPECT_FALSE(InstallShortcutIcon(target, 1, "not a picture", true));

    ShortcutRequest request =
        Request(target, "Talvora", SpecialFolder::CommonPrograms, "Talvora & Co <Online>");
    request.folderIcon = true;
    ASSERT_TRUE(CreateShortcut(request));
    request.name = "Uninstall Talvora";
    // Icon index 1 was never installed, and folderIcon false leaves the submenu's directory file
    // as written for the first entry.
    request.iconIndex = 1;
    request.folderIcon = false;  // keeps the folder's icon
    request.arguments = "/uninstall \"/home/ann/Desktop/Talvora.desktop\"";
    ASSERT_TRUE(CreateShortcut(request));

    const std::string folder = CommonMenu() + "/Talvora & Co <Online>";
    const std::string entry = ReadFileOrEmpty(folder + "/Talvora.desktop");
    EXPECT_THAT(entry, HasSubstr("\nIcon=" + icon + "\n"));
    // Entries in a submenu carry the submenu's category, which the merge file uses to gather them.
    EXPECT_THAT(entry, HasSubstr("\nCategories=" + SubmenuCategory(request.subfolder) + ";\n"));
    const std::string directory = SubmenuDirectoryFile(request.subfolder, true);
    EXPECT_EQ(platform::FolderOfPath(directory), root_ / "sys/usr/local/share/desktop-directories");
    const std::string directoryText = ReadFileOrEmpty(directory);
    EXPECT_THAT(directoryText, HasSubstr("Type=Directory\n"));
    EXPECT_THAT(directoryText, HasSubstr("\nName=Talvora & Co <Online>\n"));
    EXPECT_THAT(directoryText, HasSubstr("\nIcon=" + icon + "\n"));
    EXPECT_EQ(ValidatorComplaints(directory), "");
    const std::string merge = SubmenuMergeFile(request.subfolder, true);
    EXPECT_EQ(platform::FolderOfPath(merge), root_ / "sys/etc/xdg/menus/applications-merged");
    const std::string mergeText = ReadFileOrEmpty(merge);
    EXPECT_THAT(mergeText, HasSubstr("<Name>Applications</Name>"));
    EXPECT_THAT(mergeText,
                HasSubstr("<Category>" + SubmenuCategory(request.subfolder) + "</Category>"));
    // The merge file adds a menu under Applications that includes that category and names the
    // directory file.
    EXPECT_THAT(mergeText, HasSubstr("<Directory>" + fs::path(directory).filename().string() +
                                     "</Directory>"));
    ExpectAllValid(root_ / "sys");

    // The submenu goes with its last entry; removing the first leaves it.
    EXPECT_TRUE(
        DeleteShortcut(target, "Talvora", SpecialFolder::CommonPrograms, request.subfolder));
    // The merge file stays while an entry remains in the submenu.
    EXPECT_TRUE(platform::PathExists(merge));
    EXPECT_TRUE(DeleteUninstallShortcut(target, "Talvora", request.subfolder,
                                        SpecialFolder::CommonPrograms));
    // Deleting the last entry removes the submenu folder, its directory file and its merge file.
    EXPECT_FALSE(platform::PathExists(folder));
    EXPECT_FALSE(platform::PathExists(directory));
    EXPECT_FALSE(platform::PathExists(merge));
    // The installed icon file is removed as well.
    RemoveShortcutIcons(target, true);
    EXPECT_FALSE(platform::PathExists(
        root_ / ("sys/usr/local/share/icons/hicolor/48x48/apps/" + icon + ".png")));
}

TEST_F(ShortcutsTest, AUserEntryShowsAnIconInstalledForAllUsers) {
    const std::string png =
        testing_support::EncodeRgbaPng(32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 9));
    ASSERT_TRUE(InstallShortcutIcon("/opt/a/run", 0, png, true));
    ASSERT_TRUE(CreateShortcut(Request("/opt/a/run", "A", SpecialFolder::StartMenu)));
    EXPECT_THAT(ReadFileOrEmpty(Menu() + "/A.desktop"),
                HasSubstr("\nIcon=" + ShortcutIconName("/opt/a/run", 0) + "\n"));
    // An icon installed only for the current user is not used by an entry in the system menu,
    // which falls back to the generic icon.
    ASSERT_TRUE(InstallShortcutIcon("/opt/b/run", 0, png, false));
    ASSERT_TRUE(CreateShortcut(Request("/opt/b/run", "B", SpecialFolder::CommonStartMenu)));
    EXPECT_THAT(ReadFileOrEmpty(CommonMenu() + "/B.desktop"),
                HasSubstr("\nIcon=application-x-executable\n"));
}

TEST_F(ShortcutsTest, APortableInstallationTakesTheFirstNumberNoShortcutUses) {
    // The result is a slot as NumberedName takes it: 0 means "X Portable", 1 means "X Portable
    // (2)", and so on.
    EXPECT_EQ(FreeShortcutNumber("X", true, "X Online"), 0);
    // Taken in any one of the three places, a number is passed over.
    ASSERT_TRUE(CreateShortcut(Request("/a/run", "X Portable", SpecialFolder::Desktop)));
    ASSERT_TRUE(CreateShortcut(Request("/b/run", "X Portable (2)", SpecialFolder::StartMenu)));
    ASSERT_TRUE(
        CreateShortcut(Request("/c/run", "X Portable (3)", SpecialFolder::Programs, "X Online")));
    // Slots 0, 1 and 2 are taken on the desktop, in the menu and in the "X Online" submenu, so 3
    // is free.
    EXPECT_EQ(FreeShortcutNumber("X", true, "X Online"), 3);
    // In another submenu "X Portable (3)" is not seen, so slot 2 is free.
    EXPECT_EQ(FreeShortcutNumber("X", true, "Other submenu"), 2);
    // Non-portable names are counted apart; "X" is unused.
    EXPECT_EQ(FreeShortcutNumber("X", false, "X Online"), 0);
    for (int n = 3; n < 100; ++n) {
        WriteFileOrDie(
            Desktop() + "/" + ShortcutFileName("X Portable (" + std::to_string(n + 1) + ")"), "");
    }
    // The files for "(4)" to "(100)" fill slots 3 to 99, leaving no free number.
    EXPECT_EQ(FreeShortcutNumber("X", true, "X Online"), -1);
}

TEST_F(ShortcutsTest, RefusedRequestsAndPlantedLinks) {
    EXPECT_FALSE(CreateShortcut(Request("", "X", SpecialFolder::Desktop)));
    EXPECT_FALSE(CreateShortcut(Request("/opt/x", "", SpecialFolder::Desktop)));
    EXPECT_FALSE(CreateShortcut(Request("/opt/x", "X", SpecialFolder::CommonDesktopDirectory)));
    // A folder with no path gives an empty entry path.
    EXPECT_EQ(ShortcutPath("", "/opt/x", "X", SpecialFolder::CommonDesktopDirectory), "");
    EXPECT_FALSE(DeleteShortcut("", "X", SpecialFolder::Desktop, ""));
    EXPECT_FALSE(RemoveShortcutsOfTarget("", "Sub"));

    // A link at the entry's path is replaced, its target left alone.
    const std::string victim = root_ / "victim";
    WriteFileOrDie(victim, "keep");
    platform::CreateFolderPath(Desktop());
    fs::create_symlink(victim, Desktop() + "/X.desktop");
    // The planted link at the entry's path is replaced by a regular file.
    ASSERT_TRUE(CreateShortcut(Request("/opt/x", "X", SpecialFolder::Desktop)));
    EXPECT_EQ(ReadFileOrEmpty(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(Desktop() + "/X.desktop"));

    // A link in place of the submenu folder is not written through.
    const std::string elsewhere = root_ / "elsewhere";
    platform::CreateFolderPath(elsewhere);
    platform::CreateFolderPath(Menu());
    fs::create_symlink(elsewhere, Menu() + "/Sub");
    // A submenu folder that is a symbolic link is refused, and nothing is written into its target.
    EXPECT_FALSE(CreateShortcut(Request("/opt/x", "X", SpecialFolder::Programs, "Sub")));
    EXPECT_TRUE(platform::FolderIsEmpty(elsewhere));
}

}  // namespace
