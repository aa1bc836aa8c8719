#include "install/uninstaller_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "common/messages.h"
#include "install/app_list.h"
#include "install/shortcuts.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFileOrDie;

struct NameCase {
    const char* argument;
    const char* name;
    const char* suffix;
};

class ShortcutNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShortcutNameTest, NameAndSuffixFromTheArgument) {
    const NameCase& c = GetParam();
    const std::string name = UninstallShortcutName(c.argument);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(UninstallNameSuffix(name), c.suffix);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ShortcutNameTest,
    ::testing::Values(
        // The closing quote goes with the extension.
        NameCase{"\"/home/u/Desktop/X Portable (3).desktop\"", "X Portable (3)", " Portable (3)"},
        NameCase{"\"/home/u/Desktop/X Portable.desktop\"", "X Portable", " Portable"},
        NameCase{"\"/home/u/Desktop/Two Words Portable (12).desktop\"", "Two Words Portable (12)",
                 " Portable (12)"},
        NameCase{"\"/home/u.v/Desktop/Talvora.desktop\"", "Talvora", "Talvora"},
        // No slash, or only one as the first character: no name.
        NameCase{"\"X Portable (3).desktop\"", "", ""}, NameCase{"/X Portable.desktop", "", ""},
        NameCase{"", "", ""},
        // A dot only at the start is no extension.
        NameCase{"/home/u/Desktop/.hidden", ".hidden", ".hidden"}));

struct ProgressStep {
    std::uint32_t now;
    std::optional<int> posted;
};

struct ProgressCase {
    const char* what;
    std::int32_t total;
    std::vector<ProgressStep> steps;
};

class UninstallProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(UninstallProgressTest, PostsChangedValuesAtMostEvery55Ms) {
    const ProgressCase& c = GetParam();
    UninstallProgress progress;
    progress.Posted(500);  // the start's 0 does not hold back the first entry: Reset clears it
    progress.Reset(c.total);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        EXPECT_EQ(progress.EntryDone(c.steps[i].now), c.steps[i].posted)
            << c.what << ", entry " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rule, UninstallProgressTest,
    ::testing::Values(
        ProgressCase{"four entries",
                     4,
                     {{1000, 25}, {1010, std::nullopt}, {1100, 75}, {1101, std::nullopt}}},
        // The last entry computes 100, which is sent as 99 once the interval passed.
        ProgressCase{"the end is 99", 2, {{1000, 50}, {1056, 99}}},
        ProgressCase{"exactly 55 ms is too early", 2, {{1000, 50}, {1055, std::nullopt}}},
        // Entries that do not change the value send nothing, however late they come.
        ProgressCase{"unchanged value", 1000, {{1000, 1}, {5000, std::nullopt}}},
        ProgressCase{"empty folder", 0, {{1000, std::nullopt}}},
        // More entries than counted (a file appeared meanwhile) stay below 100.
        ProgressCase{"more than counted", 1, {{1000, 99}, {2000, 99}}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

struct Posted {
    platform::UINT message;
    platform::LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

// A portable installation in a temporary home: the launcher, client and data files, a subfolder
// with a launcher of its own, an application list with one internal application, and the
// shortcuts the installation made under "X Portable (3)".
class UninstallerThreadTest : public testing_support::IsolatedSystemTest {
protected:
    UninstallerThreadTest() {
        for (const char* sub : {"/data", "/tools"}) fs::create_directories(folder_ + sub);
        WriteFileOrDie(folder_ + "/Launcher.exe", "launcher");
        WriteFileOrDie(folder_ + "/game.bin", "client");
        WriteFileOrDie(folder_ + "/guest.dat", "");
        for (int i = 0; i < 40; ++i) {
            WriteFileOrDie(folder_ + "/data/file" + std::to_string(i) + ".pak", "data");
        }
        WriteFileOrDie(folder_ + "/tools/Launcher.exe", "another launcher");
        WriteFileOrDie(folder_ + "/tools/editor.bin", "editor");
        EXPECT_TRUE(
            WriteAppList(folder_, {{"", "extra\\setup.bin"}, {"Editor", "tools\\editor.bin"}}));
    }

    std::string Launcher() const { return folder_ + "/Launcher.exe"; }
    std::string Editor() const { return folder_ + "/tools/editor.bin"; }

    // Makes a shortcut and gives its file.
    static std::string Make(const std::string& target, const std::string& name, SpecialFolder where,
                            const std::string& subfolder = "") {
        ShortcutRequest request;
        request.target = target;
        request.name = name;
        request.folder = where;
        request.subfolder = subfolder;
        EXPECT_TRUE(CreateShortcut(request)) << name;
        return ShortcutPath(subfolder, target, name, where);
    }

    // The launcher's and the application's shortcuts under the name, everywhere the user has them.
    std::vector<std::string> MakeShortcuts(const std::string& name) {
        return {Make(Launcher(), name, SpecialFolder::Desktop),
                Make(Launcher(), name, SpecialFolder::StartMenu),
                Make(Launcher(), name, SpecialFolder::Programs, kSubmenu),
                Make(Launcher(), "Uninstall " + name, SpecialFolder::Programs, kSubmenu)};
    }
    std::vector<std::string> MakeEditorShortcuts(const std::string& name) {
        return {Make(Editor(), name, SpecialFolder::Desktop),
                Make(Editor(), name, SpecialFolder::StartMenu),
                Make(Editor(), name, SpecialFolder::Programs, kSubmenu)};
    }

    UninstallerParameters Parameters(const std::string& argument) const {
        UninstallerParameters p;
        p.uninstallArgument = argument;
        p.installFolder = folder_;
        p.fullName = kSubmenu;
        return p;
    }

    // Runs the thread to its end; every report goes to posted_ (the thread's own clock moves by
    // 100 ms a reading, so every changed value is sent).
    void RunThread(const UninstallerParameters& p, CUninstallerThread::PostFn post = {}) {
        if (!post) {
            post = [this](platform::UINT m, platform::WPARAM, platform::LPARAM l) { Record(m, l); };
        }
        CUninstallerThread thread(std::move(post), [this] { return tick_ += 100; });
        thread.SetParameters(p);
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(thread.Wait(60000));
    }
    void Record(platform::UINT m, platform::LPARAM l) {
        std::lock_guard<std::mutex> guard(mutex_);
        posted_.push_back({m, l});
    }

    static constexpr const char* kSubmenu = "Talvora";
    const std::string folder_ = root_ / "games/Talvora Portable";
    std::atomic<std::uint32_t> tick_{1000};
    std::mutex mutex_;
    std::vector<Posted> posted_;
};

TEST_F(UninstallerThreadTest, RemovesTheFolderAndTheNamedShortcutsReportingProgress) {
    const std::vector<std::string> removed = MakeShortcuts("X Portable (3)");
    const std::vector<std::string> editorRemoved = MakeEditorShortcuts("Editor Portable (3)");
    // Another installation's shortcuts and the application under its bare name stay.
    const std::vector<std::string> kept = MakeShortcuts("X Portable (4)");
    const std::vector<std::string> editorKept = MakeEditorShortcuts("Editor");

    RunThread(Parameters("\"" + *SpecialFolderPath(SpecialFolder::Desktop) +
                         "/X Portable (3).desktop\""));

    // The subfolder's own Launcher.exe survives the walk; the final tree deletion takes it.
    EXPECT_FALSE(fs::exists(folder_));
    for (const std::string& file : removed) EXPECT_FALSE(fs::exists(file)) << file;
    for (const std::string& file : editorRemoved) EXPECT_FALSE(fs::exists(file)) << file;
    for (const std::string& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    for (const std::string& file : editorKept) EXPECT_TRUE(fs::exists(file)) << file;

    ASSERT_GE(posted_.size(), 4u);
    EXPECT_EQ(posted_.front(), (Posted{msg::kUninstallProgress, 0}));
    EXPECT_EQ(posted_[posted_.size() - 2], (Posted{msg::kUninstallProgress, 100}));
    EXPECT_EQ(posted_.back(), (Posted{msg::kUninstallResult, 0}));
    platform::LPARAM last = 0;
    for (std::size_t i = 1; i + 2 < posted_.size(); ++i) {
        EXPECT_EQ(posted_[i].message, msg::kUninstallProgress);
        EXPECT_GT(posted_[i].lParam, last);
        EXPECT_LE(posted_[i].lParam, 99);
        last = posted_[i].lParam;
    }
    EXPECT_GT(posted_.size(), 10u) << "the walk reported its entries";
}

TEST_F(UninstallerThreadTest, ArgumentWithoutSlashKeepsTheLauncherShortcutsAndUsesBareNames) {
    const std::vector<std::string> kept = MakeShortcuts("X Portable (3)");
    const std::vector<std::string> bare = MakeEditorShortcuts("Editor");

    RunThread(Parameters("\"X Portable (3).desktop\""));

    EXPECT_FALSE(fs::exists(folder_));
    for (const std::string& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    for (const std::string& file : bare) EXPECT_FALSE(fs::exists(file)) << file;
    ASSERT_FALSE(posted_.empty());
    EXPECT_EQ(posted_.back(), (Posted{msg::kUninstallResult, 0}));
}

TEST_F(UninstallerThreadTest, StopBetweenEntriesLeavesTheRestAndPostsNothingMore) {
    const std::vector<std::string> shortcuts = MakeShortcuts("X Portable (3)");
    CUninstallerThread* running = nullptr;
    std::atomic<bool> stopAsked{false};
    // The controller stops the thread once the walk reported its first entry.
    CUninstallerThread thread(
        [&](platform::UINT m, platform::WPARAM, platform::LPARAM l) {
            Record(m, l);
            if (m == msg::kUninstallProgress && l > 0 && !stopAsked.exchange(true)) {
                running->RequestStop();
            }
        },
        [this] { return tick_ += 100; });
    running = &thread;
    thread.SetParameters(Parameters("\"" + *SpecialFolderPath(SpecialFolder::Desktop) +
                                    "/X Portable (3).desktop\""));
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Wait(60000));

    ASSERT_EQ(posted_.size(), 2u) << "nothing is posted once stopped";
    EXPECT_EQ(posted_[0], (Posted{msg::kUninstallProgress, 0}));
    EXPECT_EQ(posted_[1].message, msg::kUninstallProgress);
    // One entry went, the rest is left: the launcher, most data files, the shortcuts.
    EXPECT_TRUE(fs::exists(Launcher()));
    std::size_t left = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
        static_cast<void>(entry);
        ++left;
    }
    EXPECT_GT(left, 40u);
    for (const std::string& file : shortcuts) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(UninstallerThreadTest, TooShortFolderFailsWithoutTouchingAnything) {
    UninstallerParameters p = Parameters("\"/home/u/Desktop/X Portable.desktop\"");
    p.installFolder = "/ab";
    RunThread(p);
    EXPECT_EQ(posted_, (std::vector<Posted>{{msg::kUninstallResult, 1}}));
    EXPECT_TRUE(fs::exists(Launcher()));
}

}  // namespace
