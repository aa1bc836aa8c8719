// Uninstalling end to end: the built launcher of an installation started with "/uninstall" the
// way its "Uninstall" shortcut starts it, its temporary copy in a private temporary folder, the
// user's clicks sent as WM_COMMAND to the copy's dialog window, and the machine's and the
// user's folders compared with how they were before the installation was made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "assistant/relaymate_fixture.h"
#include "core/dialog_trace.h"
#include "install/app_list.h"
#include "install/shortcuts.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/window.h"
#include "skin/control_ids.h"
#include "support/launcher_process.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::CountOf;
using testing_support::LauncherProcess;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

constexpr int kWaitMs = 30000;
// The product as the launcher's built-in settings name it.
constexpr const char* kFullName = "Talvora";
constexpr const char* kRegPath = "Software\\Quennet\\Talvora";

// Every path below root with its kind and, for files, its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            tree[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[relative] = "folder";
        } else {
            tree[relative] = ReadFileOrEmpty(it->path().string());
        }
    }
    return tree;
}

// The paths whose entries differ between the two snapshots.
std::vector<std::string> Differences(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
    std::vector<std::string> paths;
    for (const auto& [path, content] : before) {
        const auto it = after.find(path);
        if (it == after.end()) {
            paths.push_back("gone: " + path);
        } else if (it->second != content) {
            paths.push_back("changed: " + path);
        }
    }
    for (const auto& [path, content] : after) {
        if (!before.contains(path)) paths.push_back("new: " + path);
    }
    return paths;
}

// The values a hive holds, each with its key, apart from the registrations of files to delete at
// the next restart (the temporary uninstaller's), the emptied slots of the install-folder list and
// the language choice; keys without values do not show.
std::vector<std::string> HiveValues(const std::string& hive) {
    std::vector<std::string> values;
    std::string key;
    std::size_t at = 0;
    while (at < hive.size()) {
        std::size_t end = hive.find('\n', at);
        if (end == std::string::npos) end = hive.size();
        std::string line = hive.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            key = line;
            continue;
        }
        if (line.find('=') == std::string::npos) continue;  // the format's header
        if (key.find("PendingDeletions") != std::string::npos) continue;
        // The user's language choice, which every run of the launcher keeps.
        if (key.ends_with("\\Language]") && line.rfind("\"Language\"=", 0) == 0) continue;
        if (key.ends_with("\\Install]") && line.ends_with("=\"\"")) continue;
        values.push_back(key + " " + line);
    }
    return values;
}

class UninstallRoadTest : public relaymate_test::RelaymateTest {
protected:
    UninstallRoadTest() { EXPECT_TRUE(platform::ReadWholeFile(LAUNCHER_EXE_PATH, image_)); }

    std::string Desktop() const { return root_ / "home/Desktop"; }
    std::string Menu() const { return root_ / "home/.local/share/applications"; }

    // The folders every desktop machine has are there before anything is installed: the
    // programs folder, the desktop, and the shared folders of menu entries and submenu files
    // (a removed menu leaves them to the others).
    void TakeSnapshot() {
        for (const std::string& path : {Sys("/opt"), Sys("/usr/local/share/applications"),
                                        Sys("/usr/local/share/desktop-directories"),
                                        Sys("/etc/xdg/menus/applications-merged"), Desktop(),
                                        Menu(), root_ / "home/.local/share/desktop-directories",
                                        root_ / "home/.config/menus/applications-merged"}) {
            fs::create_directories(path);
        }
        sysBefore_ = Snapshot(root_ / "sys");
        homeBefore_ = Snapshot(root_ / "home");
    }

    // What changed in the system root and the home folder since the snapshot, apart from what
    // every launcher run leaves (its window endpoints, the menu database's cache) and the
    // uninstaller's own registrations.
    std::vector<std::string> ChangesSinceSnapshot() const {
        auto sys = Snapshot(root_ / "sys");
        auto home = Snapshot(root_ / "home");
        std::map<std::string, std::string> sysBefore = sysBefore_;
        std::map<std::string, std::string> homeBefore = homeBefore_;
        std::vector<std::string> changes;
        const auto drop = [](std::map<std::string, std::string>& tree, const std::string& prefix) {
            std::erase_if(tree,
                          [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
        };
        // The IPC folder of the window endpoints and the menu database's cache.
        for (auto* tree : {&sys, &sysBefore}) drop(*tree, "tmp");
        for (auto* tree : {&home, &homeBefore}) {
            drop(*tree, ".local/share/applications/mimeinfo.cache");
        }
        // The hives are compared by their values (a hive file may be made by the first write).
        for (auto [before, after] : {std::pair{&sysBefore, &sys}, std::pair{&homeBefore, &home}}) {
            std::set<std::string> hives;
            for (auto* tree : {before, after}) {
                for (const auto& [path, content] : *tree) {
                    if (path.find("launcher-registry") != std::string::npos) hives.insert(path);
                }
            }
            for (const std::string& path : hives) {
                const auto valuesOf = [&](const std::map<std::string, std::string>& tree) {
                    const auto it = tree.find(path);
                    return it == tree.end() || !path.ends_with(".reg") ? std::vector<std::string>()
                                                                       : HiveValues(it->second);
                };
                EXPECT_EQ(valuesOf(*before), valuesOf(*after)) << path;
                before->erase(path);
                after->erase(path);
                // The folders made for a new hive go with it.
                for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
                     slash = path.rfind('/', slash - 1)) {
                    const std::string parent = path.substr(0, slash);
                    if (!before->contains(parent)) after->erase(parent);
                }
            }
        }
        for (const std::string& d : Differences(sysBefore, sys)) changes.push_back("sys " + d);
        for (const std::string& d : Differences(homeBefore, home)) changes.push_back("home " + d);
        return changes;
    }

    // Starts the installation's launcher as its "Uninstall" shortcut does and waits for it to
    // hand over to its copy; the copy's log path.
    std::string StartUninstall(const std::string& folder, const std::string& argument) {
        launcher_ = std::make_unique<LauncherProcess>(folder, image_);
        EXPECT_TRUE(launcher_->Start("/uninstall " + argument));
        int exitCode = -1;
        EXPECT_TRUE(launcher_->WaitForExit(kWaitMs, &exitCode)) << launcher_->Log();
        const std::string log = launcher_->Log();
        EXPECT_THAT(log, HasSubstr("Temporary uninstaller successfully started"));
        for (const auto& entry : fs::directory_iterator(root_ / "tmp")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("UNS-", 0) != 0) continue;
            EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                      fs::perms::owner_all);
            const std::string unique = name.substr(4);
            copy_ = entry.path().string() + "/UNS" + unique + ".exe";
            EXPECT_TRUE(fs::exists(entry.path().string() + "/UNS" + unique + ".tmp"));
            EXPECT_THAT(log,
                        HasSubstr("Command line to run temporary uninstaller: \"" + copy_ + "\" "));
        }
        EXPECT_FALSE(copy_.empty()) << log;
        return copy_ + ".log";
    }

    std::string CopyLog() const { return ReadFileOrEmpty(copy_ + ".log"); }

    bool WaitForCopyLog(const std::string& text, std::size_t seen = 0) const {
        for (int waited = 0; waited < kWaitMs; waited += 20) {
            if (CountOf(CopyLog(), text) > seen) return true;
            platform::SleepMs(20);
        }
        return false;
    }

    // The copy's process (it runs from the temporary folder); -1 when it is not running.
    int CopyPid() const {
        std::vector<int> ids;
        platform::ListProcessIds(ids);
        for (int pid : ids) {
            if (platform::ExecutablePathOf(pid) == copy_) return pid;
        }
        return -1;
    }

    platform::HWND CopyWindow() const { return testing_support::LauncherDialogOf(CopyPid()); }

    void Click(int control) {
        ASSERT_TRUE(platform::PostMessage(CopyWindow(), platform::WM_COMMAND, control, 0))
            << CopyLog();
    }

    bool WaitForCopyExit() const {
        for (int waited = 0; waited < kWaitMs; waited += 20) {
            if (CopyPid() < 0) return true;
            platform::SleepMs(20);
        }
        return false;
    }

    // Step 6 is up; Uninstall removes the installation and step 7 reports it; Close leaves.
    void ConfirmAndClose() {
        ASSERT_TRUE(WaitForCopyLog("[dialog] step 6 (")) << CopyLog();
        Click(kUninstall);
        ASSERT_TRUE(WaitForCopyLog("[dialog] step 7 (")) << CopyLog();
        // The result line follows the step.
        EXPECT_TRUE(WaitForCopyLog("[dialog] errors + \"Uninstall completed.\"")) << CopyLog();
        Click(kCloseUninstall);
        ASSERT_TRUE(WaitForCopyExit()) << CopyLog();
    }

    // A portable installation as the launcher makes one: guest.dat, the launcher, the client,
    // data, an application list with one internal application, and the user's shortcuts.
    std::string MakePortableInstallation(const std::string& folder) {
        for (const char* sub : {"/data/maps", "/tools"}) fs::create_directories(folder + sub);
        WriteFileOrDie(folder + "/guest.dat", "");
        WriteFileOrDie(folder + "/Launcher.exe", image_);
        EXPECT_TRUE(platform::SetExecutable(folder + "/Launcher.exe"));
        WriteFileOrDie(folder + "/GameClient.exe", "client");
        WriteFileOrDie(folder + "/data/maps/m1.map", "m1");
        WriteFileOrDie(folder + "/tools/editor.bin", "editor");
        WriteFileOrDie(folder + "/tools/Launcher.exe", "a file named like the launcher");
        EXPECT_TRUE(WriteAppList(folder, {{"Editor", "tools\\editor.bin"}}));
        const std::string launcher = folder + "/Launcher.exe";
        const std::string name = "Talvora Portable";
        const auto make = [](ShortcutRequest request) { EXPECT_TRUE(CreateShortcut(request)); };
        make({.target = launcher, .name = name, .folder = SpecialFolder::Desktop});
        make({.target = launcher, .name = name, .folder = SpecialFolder::StartMenu});
        make({.subfolder = kFullName,
              .target = launcher,
              .name = name,
              .folder = SpecialFolder::Programs,
              .folderIcon = true});
        const std::string desktopEntry = ShortcutPath("", launcher, name, SpecialFolder::Desktop);
        const std::string argument = "\"" + desktopEntry + "\"";
        make({.subfolder = kFullName,
              .target = launcher,
              .arguments = "/uninstall " + argument,
              .name = "Uninstall " + name,
              .folder = SpecialFolder::Programs,
              .iconIndex = 1});
        for (SpecialFolder where : {SpecialFolder::Desktop, SpecialFolder::StartMenu}) {
            make({.target = folder + "/tools/editor.bin",
                  .name = "Editor Portable",
                  .folder = where});
        }
        make({.subfolder = kFullName,
              .target = folder + "/tools/editor.bin",
              .name = "Editor Portable",
              .folder = SpecialFolder::Programs});
        RefreshMenuDatabase(false);
        return argument;
    }

    std::string image_;
    std::unique_ptr<LauncherProcess> launcher_;
    std::string copy_;
    std::map<std::string, std::string> sysBefore_;
    std::map<std::string, std::string> homeBefore_;
};

TEST_F(UninstallRoadTest, PortableInstallationLeavesTheMachineAsBefore) {
    ASSERT_FALSE(image_.empty());
    // Something of the user's beside the installation stays.
    fs::create_directories(root_ / "home/Games");
    fs::create_directories(Desktop());
    WriteFileOrDie(root_ / "home/Games/notes.txt", "mine");
    WriteFileOrDie(Desktop() + "/Other.desktop", "[Desktop Entry]\nType=Application\nName=O\n");
    TakeSnapshot();
    const std::string folder = root_ / "home/Games/Talvora Portable";
    const std::string argument = MakePortableInstallation(folder);

    StartUninstall(folder, argument);
    // The copy reads everything after its quoted argument as the folder, blanks and all.
    EXPECT_THAT(launcher_->Log(), HasSubstr("\" /ug " + argument + " " + folder + "\r\n"));
    // Another launcher of the installation is still up (looking for its server), and so is the
    // client (a program that waits).
    std::string sleeper;
    ASSERT_TRUE(platform::ReadWholeFile("/bin/sleep", sleeper));
    WriteFileOrDie(folder + "/GameClient.exe", sleeper);
    ASSERT_TRUE(platform::SetExecutable(folder + "/GameClient.exe"));
    const int other = platform::Spawn(folder + "/Launcher.exe", "");
    const int client = platform::Spawn(folder + "/GameClient.exe", "60");
    ASSERT_GT(other, 0);
    ASSERT_GT(client, 0);
    for (int waited = 0; waited < kWaitMs; waited += 20) {
        if (platform::ExecutablePathOf(other) == folder + "/Launcher.exe" &&
            platform::ExecutablePathOf(client) == folder + "/GameClient.exe") {
            break;
        }
        platform::SleepMs(20);
    }
    ASSERT_NO_FATAL_FAILURE(ConfirmAndClose());
    for (int pid : {other, client}) {
        const bool ended = platform::WaitProcess(pid, kWaitMs, nullptr);
        if (!ended) platform::TerminateProcess(pid);
        EXPECT_TRUE(ended) << pid;
    }

    const std::string log = CopyLog();
    EXPECT_THAT(log, HasSubstr("Process Uninstall Started in Guest mode"));
    EXPECT_THAT(log, HasSubstr("Stop launcher process " + std::to_string(other) + " of " + folder +
                               "/Launcher.exe"));
    EXPECT_THAT(log, HasSubstr("Stop the client " + folder + "/GameClient.exe"));
    EXPECT_THAT(log, HasSubstr("Install Folder: " + folder + "\r\n"));
    EXPECT_THAT(log, HasSubstr("[dialog] progress_progress 100%"));
    EXPECT_THAT(log, HasSubstr("Stop uninstaller thread"));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_THAT(ChangesSinceSnapshot(), ::testing::IsEmpty());
}

TEST_F(UninstallRoadTest, StandardInstallationGoesThroughTheAssistant) {
    ASSERT_FALSE(image_.empty());
    TakeSnapshot();
    // The assistant installs (command 1): the folder, its slot, the uninstall entry and the
    // all-users menu entries; the launcher and the client go in afterwards.
    const std::string folder = Sys("/opt/Talvora Online");
    assistant::AssistantData data = Block(assistant::eLauncherCmd_Install, folder);
    data.chFullName = kFullName;
    data.chIconName = kFullName;
    data.chRegPath = kRegPath;
    data.bIconPrograms = data.bIconStartMenu = true;
    ASSERT_EQ(WorkResult(RunCommand(data, {{kFullName, "Launcher.exe", true}})),
              (std::pair<platform::WPARAM, platform::LPARAM>{assistant::eLauncherCmd_Install, 0}));
    WriteFileOrDie(folder + "/Launcher.exe", image_);
    WriteFileOrDie(folder + "/GameClient.exe", "client");
    fs::create_directories(folder + "/data");
    WriteFileOrDie(folder + "/data/a.pak", "aaaa");
    ASSERT_TRUE(fs::exists(Sys("/usr/local/share/applications")));

    StartUninstall(folder, "\"" + Desktop() + "/Talvora.desktop\"");
    EXPECT_THAT(launcher_->Log(), HasSubstr("\" /u " + folder + "\r\n"));
    ASSERT_NO_FATAL_FAILURE(ConfirmAndClose());

    const std::string log = CopyLog();
    EXPECT_THAT(log, HasSubstr("Process Uninstall Started in Standard mode"));
    EXPECT_THAT(log, HasSubstr("::eLauncherCmd_Uninstall .. OK"));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_THAT(ChangesSinceSnapshot(), ::testing::IsEmpty());
}

TEST_F(UninstallRoadTest, CancelOnTheQuestionChangesNothing) {
    ASSERT_FALSE(image_.empty());
    const std::string folder = root_ / "home/Games/Talvora Portable";
    const std::string argument = MakePortableInstallation(folder);
    TakeSnapshot();

    StartUninstall(folder, argument);
    ASSERT_TRUE(WaitForCopyLog("[dialog] step 6 (")) << CopyLog();
    Click(kCancelUninstall);
    ASSERT_TRUE(WaitForCopyExit()) << CopyLog();

    EXPECT_THAT(CopyLog(), Not(HasSubstr("Process Uninstall Started")));
    // The first launcher's log in the folder is the only change.
    std::vector<std::string> changes = ChangesSinceSnapshot();
    std::erase(changes, "home new: Games/Talvora Portable/Launcher.exe.log");
    EXPECT_THAT(changes, ::testing::IsEmpty());
}

TEST_F(UninstallRoadTest, CloseDuringAPortableUninstallStopsBetweenEntries) {
    ASSERT_FALSE(image_.empty());
    const std::string folder = root_ / "home/Games/Talvora Portable";
    const std::string argument = MakePortableInstallation(folder);
    // Enough entries that the walk is still under way when the user's answer arrives.
    for (int f = 0; f < 40; ++f) {
        const std::string sub = folder + "/data/pack" + std::to_string(f);
        fs::create_directories(sub);
        for (int i = 0; i < 500; ++i) WriteFileOrDie(sub + "/" + std::to_string(i), "d");
    }

    StartUninstall(folder, argument);
    ASSERT_TRUE(WaitForCopyLog("[dialog] step 6 (")) << CopyLog();
    // Uninstall, then Close on the progress step and Yes on its question, in one go.
    Click(kUninstall);
    Click(kClose);
    Click(kMboxYes);
    ASSERT_TRUE(WaitForCopyExit()) << CopyLog();

    const std::string log = CopyLog();
    EXPECT_THAT(log, HasSubstr("Install Folder: " + folder));
    EXPECT_THAT(log, HasSubstr("Stop uninstaller thread\r\nUninstaller thread stopped; what it "
                               "had not removed yet stays in " +
                               folder));
    EXPECT_THAT(log, Not(HasSubstr("[dialog] step 7 (")));
    EXPECT_TRUE(fs::exists(folder + "/Launcher.exe"));
    std::size_t left = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) ++left;
    EXPECT_GT(left, 100u) << "the walk stopped between entries";
    // The shortcuts go after the folder: they are all still there.
    EXPECT_TRUE(fs::exists(Desktop() + "/Talvora Portable.desktop"));
    EXPECT_TRUE(fs::exists(Desktop() + "/Editor Portable.desktop"));
}

}  // namespace
