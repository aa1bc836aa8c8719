/*
 * Tests the font unpacking of BuiltInAssets with TMPDIR pointed inside the test's own folder.
 * After LoadSettings and LoadSkin, UnpackFonts makes a private folder per instance under TMPDIR, a
 * launcher- folder of mode 0700 holding LauncherFonts, and logs each font's real path. UninitFonts
 * removes that whole private folder and clears FontsFolder, leaving other instances alone. A
 * LauncherFonts entry planted directly in the temp folder, as a folder or a link, is neither used
 * nor removed. A TMPDIR that cannot be used leaves FontsFolder empty and logs the cause.
 */
#include "core/built_in_assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

// TMPDIR points into the test's own folder; the assets carry the built-in theme with its fonts.
class BuiltInAssetsFontsTest : public testing_support::IsolatedSystemTest {
protected:
    // A failed ASSERT in this helper returns only from the helper, not from the calling test.
    static void Load(BuiltInAssets& assets) {
        ASSERT_TRUE(assets.LoadSettings());
        ASSERT_TRUE(assets.LoadSkin("Talvora.rar"));
    }
    std::string Temp() const { return root_ / "tmp"; }
    std::string log_;
    // Collects each text piece into log_ and ends the line when the sink is told it is the end.
    LogSink Sink() {
        return [this](std::string_view text, bool end) {
            log_ += text;
            if (end) log_ += "\n";
        };
    }
};

bool HasFonts(const std::string& folder) {
    return fs::is_directory(folder) && !fs::is_empty(folder);
}

TEST_F(BuiltInAssetsFontsTest, EachOwnerGetsAPrivateFolderThatUninitRemoves) {
    BuiltInAssets first, second;
    Load(first);
    Load(second);
    first.UnpackFonts(Sink());
    second.UnpackFonts(Sink());

    const std::string folder = first.FontsFolder();
    ASSERT_THAT(folder, StartsWith(Temp() + "/launcher-"));
    EXPECT_EQ(fs::path(folder).filename(), "LauncherFonts");
    EXPECT_NE(second.FontsFolder(), folder);
    EXPECT_TRUE(HasFonts(folder));
    EXPECT_TRUE(HasFonts(second.FontsFolder()));
    // The log names the real place of every font.
    EXPECT_THAT(log_, HasSubstr(folder + "/Inter-Regular.otf .. OK\n"));

    const std::string parent = fs::path(folder).parent_path();
    struct stat status {};
    ASSERT_EQ(lstat(parent.c_str(), &status), 0);
    // Masking with 07777 also checks that no setuid, setgid or sticky bit is set. lstat makes sure
    // the parent is not itself a link.
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // One owner's uninit leaves the other's fonts alone and takes its whole private folder.
    first.UninitFonts(Sink());
    EXPECT_FALSE(fs::exists(parent));
    EXPECT_TRUE(first.FontsFolder().empty());
    EXPECT_TRUE(HasFonts(second.FontsFolder()));
    const std::string secondParent = fs::path(second.FontsFolder()).parent_path();
    second.UninitFonts(Sink());
    EXPECT_FALSE(fs::exists(secondParent));
}

// What another user may have placed in the shared temp folder before the launcher starts.
TEST_F(BuiltInAssetsFontsTest, PlantedFontsFolderIsNeitherUsedNorDeleted) {
    enum class Plant { kLinkToFolder, kFolder };
    for (const Plant plant : {Plant::kLinkToFolder, Plant::kFolder}) {
        SCOPED_TRACE(plant == Plant::kFolder ? "folder" : "link");
        const std::string elsewhere = root_ / "elsewhere";
        fs::create_directory(elsewhere);
        const std::string planted = Temp() + "/LauncherFonts";
        // The planted font sits in the planted folder itself, or in the folder the planted link
        // points to.
        const std::string victim = plant == Plant::kFolder ? planted : elsewhere;
        if (plant == Plant::kLinkToFolder) {
            fs::create_directory_symlink(elsewhere, planted);
        } else {
            fs::create_directory(planted);
        }
        WriteFileOrDie(victim + "/Inter-Regular.otf", "planted");

        BuiltInAssets assets;
        Load(assets);
        assets.UnpackFonts(Sink());
        EXPECT_THAT(assets.FontsFolder(), StartsWith(Temp() + "/launcher-"));
        EXPECT_TRUE(HasFonts(assets.FontsFolder()));
        assets.UninitFonts(Sink());

        EXPECT_EQ(ReadFileOrEmpty(victim + "/Inter-Regular.otf"), "planted");
        // The planted font is the only entry left, untouched.
        EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
        EXPECT_TRUE(fs::exists(fs::symlink_status(planted)));
        // Nothing of the launcher's is left beside the planted entry.
        EXPECT_EQ(std::distance(fs::directory_iterator(Temp()), fs::directory_iterator()), 1);
        // Cleared because the next iteration plants at the same paths.
        fs::remove_all(planted);
        fs::remove_all(elsewhere);
    }
}

TEST_F(BuiltInAssetsFontsTest, UnusableTempFolderIsLoggedWithItsCause) {
    // TMPDIR names a folder that does not exist, so the private folder cannot be made.
    testing_support::ScopedEnv missing("TMPDIR", Temp() + "/missing");
    BuiltInAssets assets;
    Load(assets);
    assets.UnpackFonts(Sink());
    EXPECT_TRUE(assets.FontsFolder().empty());
    EXPECT_THAT(log_, HasSubstr("cannot create a private folder in " + Temp() +
                                "/missing: No such file or directory\n"));
    // Called even though nothing was unpacked.
    assets.UninitFonts(Sink());
}

}  // namespace
