/*
 * Tests OpenFolderBeneath and FolderHandle under both resolvers, chosen per test through
 * ForceBeneathWalk. The fixture builds install/data/sub with a file, a link leading outside and a
 * link that stays inside. Each test resolves component lists beneath the root and checks either
 * the opened path or the errno of the refusal. An opened folder is shown to be usable by creating
 * a file through its descriptor. Later tests check that a held handle stays on the original folder
 * after a swap and that DeleteSubtree removes links but never their targets.
 */
#include "platform/folder_beneath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/output_file.h"
#include "platform/path_status.h"
#include "support/temp_dir.h"

namespace {

using platform::BeneathResolver;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// Runs each test under both resolvers: the kernel's openat2 and the component walk it falls back
// to under a seccomp filter or on an old kernel.
class FolderBeneathTest : public ::testing::TestWithParam<BeneathResolver> {
protected:
    FolderBeneathTest() {
        // Set first so every resolution in the test uses the chosen resolver; the destructor
        // resets it so the next test starts from the default.
        platform::ForceBeneathWalk(GetParam() == BeneathResolver::kWalk);
        platform::CreateFolderPath(root_ + "/data/sub");
        platform::CreateFolderPath(outside_);
        WriteFileOrDie(root_ + "/data/file.txt", "x");
        // Return values go unchecked here; a missing link would show up as a failing ELOOP case
        // rather than in the fixture.
        symlink(outside_.c_str(), (root_ + "/escape").c_str());
        // The relative target "sub" resolves within data, yet the link is refused all the same, so
        // a link component is rejected wherever it would lead.
        symlink("sub", (root_ + "/data/inner").c_str());  // stays inside, still refused
    }
    ~FolderBeneathTest() override { platform::ForceBeneathWalk(false); }

    // Creates name in the open folder, as the writers do.
    static bool PutInto(const platform::FolderHandle& folder, const std::string& name) {
        // CreateNewAt works on the handle's descriptor, so the file lands in the folder the handle
        // holds, not wherever its path leads now.
        platform::OutputFile out;
        return out.CreateNewAt(folder.Descriptor(), name) && out.Write("y", 1) && out.Close();
    }

    TempDir dir_;
    const std::string root_ = dir_ / "install";
    const std::string outside_ = dir_ / "outside";
};

TEST_P(FolderBeneathTest, OpensFoldersBelowTheRootAndRefusesEveryWayOut) {
    platform::FolderHandle probe;
    // This probe resolution lets the resolver settle: where openat2 is unusable,
    // CurrentBeneathResolver then reports the walk and the kernel run is skipped.
    platform::OpenFolderBeneath(root_, {"data"}, false, probe);
    if (platform::CurrentBeneathResolver() != GetParam()) {
        GTEST_SKIP() << "openat2 is missing or filtered here; the walk serves instead";
    }
    struct Case {
        const char* what;
        std::vector<std::string> components;
        bool create;
        int error;  // 0: opened
    };
    // With create set, missing folders are made, yet a file on the way still gives ENOTDIR and a
    // link leading out still gives ELOOP.
    const Case cases[] = {
        {"the root itself", {}, false, 0},
        {"a folder inside", {"data", "sub"}, false, 0},
        {"missing, made", {"data", "new", "deeper"}, true, 0},
        {"missing, not made", {"none", "deeper"}, false, ENOENT},
        {"a link leading out", {"escape"}, false, ELOOP},
        {"made through a link leading out", {"escape", "made"}, true, ELOOP},
        {"a link that stays inside", {"data", "inner"}, false, ELOOP},
        {"a file on the way", {"data", "file.txt", "x"}, true, ENOTDIR},
        {"a parent component", {"data", ".."}, false, EINVAL},
        {"a component with a separator", {"data/sub"}, false, EINVAL},
        {"an empty component", {"data", ""}, false, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::FolderHandle folder;
        int error = 0;
        const bool opened =
            platform::OpenFolderBeneath(root_, c.components, c.create, folder, &error);
        // The resolver must stay the same across every call, with no fallback from the kernel to
        // the walk midway.
        EXPECT_EQ(platform::CurrentBeneathResolver(), GetParam());
        if (c.error != 0) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(error, c.error) << std::strerror(error);
            continue;
        }
        ASSERT_TRUE(opened) << std::strerror(error);
        std::string expected = root_;
        // The expected path is the root plus each component joined with "/"; the empty list gives
        // the root itself.
        for (const std::string& component : c.components) expected += "/" + component;
        EXPECT_EQ(folder.Path(), expected);
        ASSERT_TRUE(PutInto(folder, "probe.txt"));
        EXPECT_EQ(platform::GetPathStatusNoFollow(expected + "/probe.txt"),
                  platform::PathStatus::File);
    }
    // No case, not even the creating one through "escape", may have made anything outside.
    EXPECT_TRUE(platform::FolderIsEmpty(outside_));
}

TEST_P(FolderBeneathTest, AMissingRootIsMadeOnlyWhenFoldersAreMade) {
    const std::string fresh = dir_ / "fresh/install";
    platform::FolderHandle folder;
    int error = 0;
    // Without create, a missing root gives ENOENT; with create, the root and the folders leading
    // to it are made as well.
    EXPECT_FALSE(platform::OpenFolderBeneath(fresh, {"data"}, false, folder, &error));
    EXPECT_EQ(error, ENOENT);
    ASSERT_TRUE(platform::OpenFolderBeneath(fresh, {"data"}, true, folder, &error))
        << std::strerror(error);
    EXPECT_EQ(platform::GetPathStatusNoFollow(fresh + "/data"), platform::PathStatus::Folder);
}

TEST_P(FolderBeneathTest, TheRootMayBeReachedThroughALink) {
    const std::string linked = dir_ / "linked";
    ASSERT_EQ(symlink(root_.c_str(), linked.c_str()), 0);
    platform::FolderHandle folder;
    int error = 0;
    // The root may itself be a link and may end in a slash; only the components beneath it must be
    // free of links. Path keeps the root as given, with no doubled slash.
    ASSERT_TRUE(platform::OpenFolderBeneath(linked + "/", {"data", "sub"}, false, folder, &error))
        << std::strerror(error);
    EXPECT_EQ(folder.Path(), linked + "/data/sub");
}

TEST_P(FolderBeneathTest, AFolderSwappedForALinkAfterTheOpenIsNotFollowed) {
    platform::FolderHandle folder;
    ASSERT_TRUE(platform::OpenFolderBeneath(root_, {"data", "sub"}, false, folder));
    // Another user puts a link to a folder outside where the held folder was.
    ASSERT_EQ(rename((root_ + "/data/sub").c_str(), (root_ + "/data/moved").c_str()), 0);
    ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/data/sub").c_str()), 0);

    ASSERT_TRUE(PutInto(folder, "late.txt"));
    ASSERT_TRUE(PutInto(folder, "temp.txt"));
    // RenameEntry also works relative to the held folder, so the renamed file ends up in moved.
    ASSERT_TRUE(folder.RenameEntry("temp.txt", "renamed.txt"));
    EXPECT_EQ(platform::GetPathStatusNoFollow(root_ + "/data/moved/late.txt"),
              platform::PathStatus::File);
    EXPECT_EQ(platform::GetPathStatusNoFollow(root_ + "/data/moved/renamed.txt"),
              platform::PathStatus::File);
    EXPECT_TRUE(platform::FolderIsEmpty(outside_));
    // A new resolution meets the link and refuses it.
    platform::FolderHandle again;
    int error = 0;
    // Even with create set, the fresh resolution refuses the link instead of making a folder in
    // its place.
    EXPECT_FALSE(platform::OpenFolderBeneath(root_, {"data", "sub"}, true, again, &error));
    EXPECT_EQ(error, ELOOP);
}

TEST_P(FolderBeneathTest, DeleteSubtreeRemovesLinksInsideNeverTheirTargets) {
    WriteFileOrDie(outside_ + "/keep.txt", "keep");
    platform::CreateFolderPath(root_ + "/old/deep");
    WriteFileOrDie(root_ + "/old/deep/a.txt", "a");
    symlink(outside_.c_str(), (root_ + "/old/deep/out").c_str());
    platform::FolderHandle folder;
    // An empty component list opens the root itself.
    ASSERT_TRUE(platform::OpenFolderBeneath(root_, {}, false, folder));
    EXPECT_TRUE(folder.DeleteSubtree("old"));
    EXPECT_EQ(platform::GetPathStatusNoFollow(root_ + "/old"), platform::PathStatus::Missing);
    EXPECT_EQ(platform::GetPathStatusNoFollow(outside_ + "/keep.txt"), platform::PathStatus::File);
    // A link in the subtree's own place goes as a link; a file is no subtree.
    EXPECT_TRUE(folder.DeleteSubtree("escape"));
    WriteFileOrDie(root_ + "/plain.txt", "p");
    // A regular file is refused and stays in place.
    EXPECT_FALSE(folder.DeleteSubtree("plain.txt"));
    EXPECT_EQ(platform::GetPathStatusNoFollow(root_ + "/plain.txt"), platform::PathStatus::File);
    EXPECT_EQ(platform::GetPathStatusNoFollow(outside_ + "/keep.txt"), platform::PathStatus::File);
}

INSTANTIATE_TEST_SUITE_P(Resolvers, FolderBeneathTest,
                         ::testing::Values(BeneathResolver::kKernel, BeneathResolver::kWalk),
                         [](const ::testing::TestParamInfo<BeneathResolver>& info) {
                             // Names the two instantiations Kernel and Walk in the test output.
                             return info.param == BeneathResolver::kKernel ? "Kernel" : "Walk";
                         });

}  // namespace
