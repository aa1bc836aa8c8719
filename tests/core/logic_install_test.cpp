// The controller's installation work against a recording dialog and real folders: the portable
// install with its numbered shortcuts and the launcher's copy, the failures the user is shown,
// and the write-rights check before an update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "assistant/protocol.h"
#include "common/log_impl.h"
#include "core/logic.h"
#include "install/desktop_entry.h"
#include "install/install_folder_list.h"
#include "install/install_names.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "recording_dialog.h"
#include "support/desktop_validator.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::WriteFileOrDie;

// Registry path under which the list of installation folders is opened; it is also the path named
// in the "Can not write to reg path" log line.
constexpr const char* kRegPath = "Software\\Quennet\\Talvora";

// Fixture that builds controllers against one recording dialog, each with its own log file, and
// drives wizard pages by clicking through that dialog.
class LogicInstallTest : public testing_support::IsolatedSystemTest {
protected:
    LogicInstallTest() {
        // The menu database tool is the only program the installation may find (the entries'
        // validator is the test's own).
        fs::create_directories(root_ / "bin");
        // The tools are linked only when the host has them, and PATH is reduced to root_/bin. The
        // menu database is therefore refreshed only on hosts that provide update-desktop-database,
        // which is why the tests check for the link before expecting a refresh.
        for (const char* tool : {"update-desktop-database", "desktop-file-validate"}) {
            const std::string path = std::string("/usr/bin/") + tool;
            if (fs::exists(path)) fs::create_symlink(path, root_ / ("bin/" + std::string(tool)));
        }
    }

    // A controller started from `executable`, logging to its own file.
    std::unique_ptr<CLogic> MakeLogic(const std::string& executable, const std::string& logName,
                                      bool portable = false) {
        LogicEnvironment env;
        env.executablePath = executable;
        env.makeDialog = [this] { return std::make_unique<RecordingDialog>(dialog_); };
        // When `portable` is set, every path ending in guest.dat is reported present, so the
        // controller sees its folder as a portable installation.
        env.fileExists = [portable](const std::string& path) {
            return portable && path.ends_with("guest.dat");
        };
        // No assistant process is started: each request is counted, and the test's own pid is
        // returned as the id of a live process.
        env.spawnAssistant = [this](const std::string&, const std::string&, const std::string&,
                                     std::string&) {
            ++assistantStarts_;
            return getpid();
        };
        auto logic = std::make_unique<CLogic>(env);
        EXPECT_TRUE(logic->preinit());
        // The controller keeps a plain pointer to its log, so each log is owned here for the
        // fixture's lifetime; unique_ptr keeps each log's address fixed as the vector grows.
        logs_.push_back(std::make_unique<CLogImplW>());
        logs_.back()->Open(root_ / logName);
        logs_.back()->SetNarrow(true);
        logic->SetLog(logs_.back().get());
        EXPECT_TRUE(logic->init(""));
        return logic;
    }

    // Runs `work` once, inside the dialog's first Show, then quits unless `work` already did.
    void RunWith(CLogic& logic, const std::function<void()>& work) {
        bool ran = false;
        dialog_.onShow = [&logic, &work, &ran] {
            if (ran) return;  // shown again in front of a message box
            ran = true;
            work();
            if (!logic.Quitting()) logic.Quit();
        };
        ASSERT_TRUE(logic.run());
        // The handler captures locals of this call by reference, so it is cleared before they go
        // out of scope.
        dialog_.onShow = nullptr;
    }

    // The multi-page wizard from the terms to the installation, portable, into folder.
    // `after` runs next, before the controller quits.
    void InstallPortable(
        CLogic& logic, const std::string& folder, const std::function<void()>& after = [] {}) {
        // Runs one wizard pass through the recording dialog: the terms page is shown, the guest
        // checkbox is checked (portable install), the terms are accepted, the folder is typed and
        // applied, and then Next on the folder page and on the icons page starts the installation.
        RunWith(logic, [&] {
            logic.ShowStep(step::kTerms);
            dialog_.checked = {kCheckboxGuest};
            dialog_.notify->OnBtnClicked(kAgree);
            dialog_.texts[kFolder] = folder;
            dialog_.notify->OnBtnClicked(kChangeFolder);
            dialog_.notify->OnBtnClicked(kNext);
            dialog_.notify->OnBtnClicked(kNextIcons);
            after();
        });
    }

    // Parent folders are created first, so files can be placed deep in a fresh tree.
    static void Put(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        WriteFileOrDie(path, text);
    }

    // The arguments of a desktop entry's Exec line; empty when it has none.
    static std::vector<std::string> ExecOf(const std::string& path) {
        const std::string text = ReadFileOrEmpty(path);
        const std::size_t at = text.find("\nExec=");
        if (at == std::string::npos) return {};
        const std::size_t end = text.find('\n', at + 1);
        return SplitExec(std::string_view(text).substr(at + 6, end - at - 6))
            .value_or(std::vector<std::string>{});
    }

    // Desktop and menu folders under the isolated home in root_.
    std::string Desktop() const { return root_ / "home/Desktop"; }
    std::string Menu() const { return root_ / "home/.local/share/applications"; }

    // Only the tools linked in the constructor can be found through PATH.
    ScopedEnv path_{"PATH", root_ / "bin"};
    RecordingDialog::Shared dialog_;
    std::vector<std::unique_ptr<CLogImplW>> logs_;
    int assistantStarts_ = 0;
};

// Another portable installation already owns the desktop name "Talvora Portable", so this one must
// be numbered "(2)" everywhere. The read-only older launcher must be replaced by the installer's
// image and made owner-executable. The empty guest.dat marks the folder. The uninstall entry runs
// the copied launcher with /uninstall and the desktop file. No assistant is started, and nothing
// is written machine-wide.
TEST_F(LogicInstallTest, PortableInstallMarksTheFolderNumbersItsShortcutsAndCopiesTheLauncher) {
    const std::string installer = root_ / "Downloads/Launcher.exe";
    Put(installer, "the launcher's image");
    const std::string folder = root_ / "games/Talvora";
    // Another portable installation holds the first name; the menu keeps a database.
    DesktopEntry other;
    other.name = "Talvora Portable";
    other.exec = {"/elsewhere/Launcher.exe"};
    fs::create_directories(Desktop());
    WriteFileOrDie(Desktop() + "/Talvora Portable.desktop", FormatDesktopEntry(other));
    fs::create_directories(Menu());
    // An existing mimeinfo.cache counts as a kept menu database, so the install refreshes it;
    // compare the next test.
    WriteFileOrDie(Menu() + "/mimeinfo.cache", "");
    // An earlier copy of the launcher, read-only, is replaced.
    Put(folder + "/Launcher.exe", "an older launcher");
    // The older copy is write-protected, so the install has to replace it despite that.
    ASSERT_TRUE(platform::SetReadOnly(folder + "/Launcher.exe", true));

    auto logic = MakeLogic(installer, "main.log");
    InstallPortable(*logic, folder);
    const std::string log = ReadFileOrEmpty(root_ / "main.log");

    EXPECT_TRUE(platform::IsRegularFile(folder + "/guest.dat"));
    // The marker file is present and empty.
    EXPECT_EQ(ReadFileOrEmpty(folder + "/guest.dat"), "");
    EXPECT_EQ(ReadFileOrEmpty(folder + "/Launcher.exe"), "the launcher's image");
    EXPECT_EQ(fs::status(folder + "/Launcher.exe").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_THAT(log, HasSubstr("\r\nStart - guest install\r\nprepare guest directory .. OK\r\n"));
    EXPECT_EQ(assistantStarts_, 0);

    const std::string launcher = folder + "/Launcher.exe";
    const std::string desktopFile = Desktop() + "/Talvora Portable (2).desktop";
    EXPECT_EQ(ExecOf(desktopFile), std::vector<std::string>{launcher});
    EXPECT_EQ(ExecOf(Menu() + "/Talvora Portable (2).desktop"), std::vector<std::string>{launcher});
    EXPECT_EQ(ExecOf(Menu() + "/Talvora/Talvora Portable (2).desktop"),
              std::vector<std::string>{launcher});
    EXPECT_EQ(ExecOf(Menu() + "/Talvora/Uninstall Talvora Portable (2).desktop"),
              (std::vector<std::string>{launcher, "/uninstall", desktopFile}));
    testing_support::ExpectAllValid(Desktop());
    testing_support::ExpectAllValid(Menu());
    // The refresh can only be checked when the host supplies the tool.
    if (fs::exists(root_ / "bin/update-desktop-database")) {
        EXPECT_THAT(ReadFileOrEmpty(Menu() + "/mimeinfo.cache"), HasSubstr("[MIME Cache]"));
        EXPECT_THAT(log, HasSubstr("Refresh menu database .. refreshed\r\n"));
    }

    // Nothing machine-wide: no uninstall entry, no slot in the list of installations.
    EXPECT_FALSE(platform::registry::KeyExists(platform::Hive::LocalMachine,
                                               UninstallKeyPath(UninstallKeyName("Talvora", 0))));
    CInstallFolderList list;
    list.Open(platform::Hive::LocalMachine, kRegPath);
    list.Load();
    // Find gives -1 when the folder is not in the list.
    EXPECT_EQ(list.Find(folder), -1);
}

// Without a mimeinfo.cache the menu keeps no database, so none is created. With no other
// installation holding the name, the entry is not numbered.
TEST_F(LogicInstallTest, PortableInstallWithoutAMenuDatabaseMakesNone) {
    const std::string installer = root_ / "Downloads/Launcher.exe";
    Put(installer, "image");
    auto logic = MakeLogic(installer, "main.log");
    InstallPortable(*logic, root_ / "games/Talvora");
    EXPECT_TRUE(fs::exists(Menu() + "/Talvora Portable.desktop"));
    EXPECT_FALSE(fs::exists(Menu() + "/mimeinfo.cache"));
    EXPECT_THAT(ReadFileOrEmpty(root_ / "main.log"),
                HasSubstr("Refresh menu database .. no database kept\r\n"));
}

// Two ways preparation fails: the folder lies under a regular file and cannot be made, or the
// installer file is missing, so copying the launcher fails with the system's error text. Each case
// is expected to show the cause and lead back to the folder page.
TEST_F(LogicInstallTest, FailedPreparationShowsItsCauseAndLeadsBackToTheFolderPage) {
    struct Case {
        const char* name;
        bool installerPresent;
        std::string folder;
        const char* logged;
        const char* shown;  // the message box's first line
    };
    WriteFileOrDie(root_ / "occupied", "a file, not a folder");
    const Case cases[] = {
        {"folder cannot be made", true, root_ / "occupied/Talvora",
         "prepare guest directory .. fail\r\n", "Unable to create destination directory"},
        {"launcher cannot be read", false, root_ / "games/Talvora", "Copy ",
         "No such file or directory"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own installer path and log, so a file written for one case cannot
        // satisfy the next.
        const std::string installer = root_ / ("Downloads" + std::to_string(n) + "/Launcher.exe");
        if (c.installerPresent) Put(installer, "image");
        const std::string logName = "case" + std::to_string(n++) + ".log";
        auto logic = MakeLogic(installer, logName);
        // The call list is cleared so that Contains sees only this case's message box.
        dialog_.calls.clear();
        // `after` runs inside the dialog's Show, right after Next on the icons page, while the
        // message box is on screen.
        InstallPortable(*logic, c.folder, [&] {
            ASSERT_EQ(logic->Pages().Current().step, step::kMessageBox);
            EXPECT_EQ(logic->Pages().Current().messageKind, MessageKind::InstallPreparation);
            EXPECT_THAT(dialog_.calls,
                        ::testing::Contains(std::string("ListAdd mblistbox ") + c.shown));
            // OK leads back to the folder, so that another one can be chosen.
            dialog_.notify->OnBtnClicked(kMboxOk);
            EXPECT_EQ(logic->Pages().Current().step, step::kDestination);
        });
        EXPECT_THAT(ReadFileOrEmpty(root_ / logName), HasSubstr(c.logged));
    }
}

// An update whose folder or hive cannot be written. A standard install asks the assistant for
// rights when the folder is missing or the player's hive is locked. A portable install never asks;
// with no folder it shows a fatal "no rights" message. A locked machine hive does not stop either
// kind.
TEST_F(LogicInstallTest, UpdateThatCannotWriteAsksTheAssistantForRightsOrTellsTheUser) {
    enum class Locked { None, PlayersHive, MachineHive };
    struct Case {
        const char* name;
        bool portable;
        bool folderPresent;
        Locked locked;
        bool assistant;      // command 2 started
        const char* logged;  // "" when nothing in particular
    };
    const Case cases[] = {
        {"standard, folder not writable", false, false, Locked::None, true, ""},
        {"standard, the player's hive not writable", false, true, Locked::PlayersHive, true,
         "Can not write to reg path: Software\\Quennet\\Talvora\r\n"},
        // The machine's keys are the assistant's: an update never needs them.
        {"standard, machine hive not writable", false, true, Locked::MachineHive, false, ""},
        {"portable, folder not writable", true, false, Locked::None, false, ""},
        {"portable, the player's hive not writable", true, true, Locked::PlayersHive, false, ""},
    };
    // The lock files sit next to the hive files; a folder in the place of one blocks every change
    // to that hive.
    const std::string playersLock = platform::HiveFile(platform::Hive::CurrentUser) + ".lock";
    const std::string machineLock = platform::HiveFile(platform::Hive::LocalMachine) + ".lock";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = root_ / ("sys/opt/Talvora" + std::to_string(n));
        const std::string logName = "case" + std::to_string(n++) + ".log";
        // Locks left by the previous case are removed before the folder list is written, so Add()
        // can write the machine hive.
        fs::remove_all(playersLock);
        fs::remove_all(machineLock);
        // Keys made by an earlier case would only be opened, not made.
        fs::remove(platform::HiveFile(platform::Hive::CurrentUser));
        CInstallFolderList list;
        list.Open(platform::Hive::LocalMachine, kRegPath);
        list.Load();
        // The folder is listed as installed, so a launcher started from it runs in update mode.
        ASSERT_TRUE(list.Add(folder));
        if (c.folderPresent) fs::create_directories(folder);
        // A folder where the hive's lock file goes: no change to the hive can be made.
        if (c.locked != Locked::None) {
            const std::string& lock = c.locked == Locked::PlayersHive ? playersLock : machineLock;
            // remove_all then create_directories leaves a folder in place of the lock file.
            fs::remove_all(lock);
            fs::create_directories(lock);
        }
        assistantStarts_ = 0;
        auto logic = MakeLogic(folder + "/Launcher.exe", logName, c.portable);
        ASSERT_EQ(logic->Mode(), rmUpdate);
        RunWith(*logic, [] {});
        const std::string log = ReadFileOrEmpty(root_ / logName);
        // HasSubstr("") matches any text, so cases with an empty `logged` check nothing here.
        EXPECT_THAT(log, HasSubstr(c.logged));
        EXPECT_THAT(log, HasSubstr("Clear virtual store path .. skipped"));
        if (c.assistant) {
            EXPECT_EQ(assistantStarts_, 1);
            EXPECT_EQ(logic->PendingAssistantCommand(), assistant::eLauncherCmd_GetRights);
        } else if (!c.folderPresent) {
            EXPECT_EQ(assistantStarts_, 0);
            EXPECT_EQ(logic->Pages().Current().messageKind, MessageKind::Fatal);
            EXPECT_THAT(log, HasSubstr("You don't have rights"));
        } else {
            // The work starts.
            EXPECT_EQ(assistantStarts_, 0);
            EXPECT_THAT(log, Not(HasSubstr("Can not write to reg path")));
            EXPECT_THAT(log, Not(HasSubstr("You don't have rights")));
        }
    }
    // The locks are removed at the end, so later tests can write both hives.
    fs::remove_all(playersLock);
    fs::remove_all(machineLock);
}

}  // namespace
