// The installation check on installations made from releases the publisher wrote: the packages
// are unpacked with the unpack tool, exactly as the launcher unpacks them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/folder_list.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "publish_fixture.h"
#include "support/checker_fixture.h"
#include "tools/publish/verify.h"
#include "update/record_file.h"

namespace {

using checkertest::CheckerTest;
using publish_testing::FileSet;
using publish_testing::PublishedRelease;
using publish_testing::ReleaseFixture;

publish::VerifyOptions VerifyOf(std::string manifest, std::string folder) {
    publish::VerifyOptions options;
    options.manifestPath = std::move(manifest);
    options.folder = std::move(folder);
    return options;
}

const FileSet kRelease = {
    {"Client.bin", std::string(3000, 'c')},       {"data\\world.pak", std::string(5000, 'w')},
    {"data\\sounds\\theme.ogg", "theme"},         {"tools\\editor.bin", "editor"},
    {"hd\\textures.pak", std::string(2000, 'h')},
};

const char* const kDescription = R"(modification 1
pack full client.pkg
pack full data.pkg format rar
  include data\
pack ext editor.pkg
  include tools\
  info en name Editor exec tools\editor.bin sel 0
pack add hd.pkg
  include hd\
ignore *\keep.me
ignore saves\
)";

class PublishedInstallation : public CheckerTest {
protected:
    PublishedInstallation() { releases_.WriteFiles(kRelease); }

    std::unique_ptr<PublishedRelease> Publish(const std::string& description = kDescription,
                                              publish::PublishOptions options = {},
                                              const std::string& out = "out") {
        std::unique_ptr<PublishedRelease> release = releases_.Publish(description, options, out);
        EXPECT_TRUE(release) << releases_.Error();
        return release;
    }

    // Installs packages of a release the way the launcher does.
    void Unpack(const PublishedRelease& release, const std::vector<std::string>& packs) {
        for (const std::string& pack : packs) {
            const std::string tool = std::string(TOOLS_DIR) + "/unpack";
            const int pid =
                platform::Spawn(tool, platform::JoinCommandLine({release.Path(pack), install_}));
            ASSERT_GT(pid, 0);
            int code = -1;
            ASSERT_TRUE(platform::WaitProcess(pid, 30000, &code));
            ASSERT_EQ(code, 0) << pack;
        }
    }

    ReleaseFixture releases_;
};

TEST_F(PublishedInstallation, ExactInstallationNeedsNothingAndChangedFilesQueueTheirPack) {
    const auto release = Publish();
    ASSERT_TRUE(release);
    Unpack(*release, {"client.pkg", "data.pkg"});
    Install({{"saves\\slot1.sav", "protected folder"}, {"deep\\keep.me", "protected name"}});

    EXPECT_EQ(Check(release->manifestText), checkertest::kOk);
    EXPECT_TRUE(queue_.empty());
    EXPECT_TRUE(Exists("saves/slot1.sav"));
    EXPECT_TRUE(Exists("deep/keep.me"));

    Install({{"data\\world.pak", "edited by hand"}});
    EXPECT_EQ(Check(release->manifestText), checkertest::kOk);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"data.pkg"});
    EXPECT_EQ(total_, CManifest::ReadPackInfo(release->Pack("data.pkg")).size);
    EXPECT_FALSE(Exists("data/world.pak"));  // removed; the package brings it back
    EXPECT_TRUE(Exists("data/sounds/theme.ogg"));
    EXPECT_TRUE(Exists("saves/slot1.sav"));
    EXPECT_TRUE(Exists("deep/keep.me"));

    Unpack(*release, QueueNames());
    EXPECT_EQ(Check(release->manifestText), checkertest::kOk);
    EXPECT_TRUE(queue_.empty());
}

TEST_F(PublishedInstallation, OptionalPacksFollowTheUsersChoices) {
    const auto release = Publish();
    ASSERT_TRUE(release);
    Unpack(*release, {"client.pkg", "data.pkg"});

    // The editor is offered unticked and the HD pack was never requested.
    EXPECT_EQ(Check(release->manifestText), checkertest::kOk);
    EXPECT_TRUE(queue_.empty());
    ASSERT_EQ(checker_->ExternalApps().size(), 1u);
    EXPECT_EQ(checker_->ExternalApps()[0].sel, 0);

    EXPECT_EQ(Check(release->manifestText, "", {"tools\\editor.bin"}), checkertest::kOk);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"editor.pkg"});
    Unpack(*release, QueueNames());

    CRecordFile records(install_ + "/addpkg.dat");
    ASSERT_TRUE(records.Add("hd.pkg"));
    EXPECT_EQ(Check(release->manifestText), checkertest::kOk);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"hd.pkg"});
}

TEST_F(PublishedInstallation, IncrementReplacesThePacksWhenItCoversTheChanges) {
    const auto first = Publish();
    ASSERT_TRUE(first);
    Unpack(*first, {"client.pkg", "data.pkg"});

    // Release 2 changes one file of each full pack; its increment, under the default name, holds
    // just those two.
    releases_.WriteFiles(
        {{"Client.bin", std::string(3000, 'C')}, {"data\\world.pak", std::string(5000, 'W')}});
    publish::PublishOptions options;
    options.previousManifestPath = first->Path("update.xml");
    std::string description = kDescription;
    description.replace(description.find("modification 1"), 14, "modification 2");
    const auto second = Publish(description, options, "out2");
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->Pack("increment.pkg"));
    EXPECT_EQ(Check(second->manifestText, first->manifestText), checkertest::kOk);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"increment.pkg"});
    Unpack(*second, QueueNames());
    EXPECT_EQ(Check(second->manifestText), checkertest::kOk);
    EXPECT_TRUE(queue_.empty());

    // A file the increment does not hold is missing: the full packs are needed again.
    platform::DeleteFile(install_ + "/data/sounds/theme.ogg");
    Install({{"Client.bin", "damaged"}});
    EXPECT_EQ(Check(second->manifestText), checkertest::kOk);
    EXPECT_EQ(QueueNames(), (std::vector<std::string>{"client.pkg", "data.pkg"}));
}

TEST_F(PublishedInstallation, NewLauncherBuildIsReplacedFirst) {
    publish::PublishOptions options;
    options.launcherPath = LAUNCHER_EXE_PATH;
    const auto release = Publish(kDescription, options);
    ASSERT_TRUE(release);
    Unpack(*release, {"client.pkg", "data.pkg"});
    std::string launcher;
    ASSERT_TRUE(platform::ReadWholeFile(LAUNCHER_EXE_PATH, launcher));
    const std::string installed = install_ + "/Launcher.exe";

    const publish::VerifyOptions verify = VerifyOf(release->Path("update.xml"), install_);
    const auto launcherNeeded = [&] {
        publish::VerifyReport report;
        std::string error;
        EXPECT_TRUE(publish::VerifyInstallation(verify, report, error)) << error;
        return report.launcherNeeded;
    };
    platform::WriteWholeFile(installed, launcher);
    EXPECT_FALSE(launcherNeeded());
    platform::WriteWholeFile(installed, launcher + "x");  // another build
    EXPECT_TRUE(launcherNeeded());
}

TEST_F(PublishedInstallation, VerifyListsThePacksToDownloadAndChangesNothing) {
    const auto release = Publish();
    ASSERT_TRUE(release);
    Unpack(*release, {"client.pkg"});
    Install({{"stray.bin", "unknown to the manifest"}});

    publish::VerifyReport report;
    std::string error;
    ASSERT_TRUE(publish::VerifyInstallation(VerifyOf(release->Path("update.rxml"), install_),
                                            report, error))
        << error;
    EXPECT_EQ(report.packs, std::vector<std::string>{"data.pkg"});
    EXPECT_EQ(report.files.size(), 2u);
    EXPECT_TRUE(Exists("stray.bin"));

    // The command line prints the same, one pack per line.
    const std::string out = releases_.Root() + "/verify.out";
    const int pid = platform::Spawn(
        "/bin/sh", platform::JoinCommandLine(
                       {"-c", std::string(TOOLS_DIR) + "/publish verify \"$0\" \"$1\" > \"$2\"",
                        release->Path("update.xml"), install_, out}));
    int code = -1;
    ASSERT_TRUE(platform::WaitProcess(pid, 30000, &code));
    EXPECT_EQ(code, 3);  // downloads needed
    EXPECT_EQ(testing_support::ReadFileOrEmpty(out), "data.pkg\n");

    EXPECT_FALSE(publish::VerifyInstallation(VerifyOf(release->Path("missing.xml"), install_),
                                             report, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

// For scripts: the exit code tells up to date (0) from downloads needed (3), a failure (1) and a
// wrong command line (2); paths keep the manifest's spelling; an optional application is named
// by its exec, and one the manifest does not offer is refused with the offered ones.
TEST_F(PublishedInstallation, VerifyCommandLineForScripts) {
    const auto release = Publish();
    ASSERT_TRUE(release);
    Unpack(*release, {"client.pkg", "data.pkg"});
    const std::string manifest = release->Path("update.rxml");
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after "verify"
        std::function<void()> prepare;
        int code;
        const char* out;
        const char* err;  // a part of stderr
    };
    const Case cases[] = {
        {"up to date", {manifest, install_}, [] {}, 0, "", "the installation is up to date"},
        {"a changed file",
         {manifest, install_},
         [&] {
             Install({{"Client.bin", "damaged"}});
         },
         3,
         "client.pkg\n",
         "publish: Client.bin is missing or different (client.pkg)\n"},
        {"an application chosen by its exec",
         {manifest, install_, "--choose", "TOOLS/editor.bin"},
         [] {},
         3,
         "client.pkg\neditor.pkg\n",
         "tools\\editor.bin is missing or different"},
        {"an application not offered",
         {manifest, install_, "--choose", "tools\\other.bin"},
         [] {},
         2,
         "",
         "--choose tools\\other.bin: no optional application with that exec is offered in "
         "language en; the offered ones are:\n  tools\\editor.bin (Editor)"},
        {"no application in that language",
         {manifest, install_, "--language", "de", "--choose", "tools\\editor.bin"},
         [] {},
         2,
         "",
         "this manifest offers none in that language"},
        {"unknown option", {manifest, install_, "--frob"}, [] {}, 2, "", "unknown option --frob"},
        {"missing manifest", {release->Path("none.xml"), install_}, [] {}, 1, "", "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const std::string out = releases_.Root() + "/verify.out";
        const std::string err = releases_.Root() + "/verify.err";
        std::vector<std::string> argv = {"-c",
                                         "out=$0 err=$1; shift; exec " + std::string(TOOLS_DIR) +
                                             "/publish verify \"$@\" >\"$out\" 2>\"$err\"",
                                         out, err};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const int pid = platform::Spawn("/bin/sh", platform::JoinCommandLine(argv));
        int code = -1;
        ASSERT_TRUE(platform::WaitProcess(pid, 30000, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(testing_support::ReadFileOrEmpty(out), c.out);
        EXPECT_THAT(testing_support::ReadFileOrEmpty(err), testing::HasSubstr(c.err));
    }
}

// What verify says the launcher would remove is what the launcher's cleanup and delete list do
// remove: unknown files, files that differ from the manifest, folders left empty, DEL entries;
// protected entries, logs and matching files stay.
TEST_F(PublishedInstallation, VerifyForeseesTheCleanupExactly) {
    const auto release =
        Publish(std::string(kDescription) + "delete file old\\gone.txt\ndelete dir saves\\old\\\n");
    ASSERT_TRUE(release);
    Unpack(*release, {"client.pkg", "data.pkg"});
    Install({{"stray.bin", "unknown"},
             {"Stray\\Deep\\x.bin", "unknown, in a folder left empty"},
             {"saves\\slot1.sav", "protected folder"},
             {"Notes.TXT", "protected extension"},
             {"run.log", "log"},
             {"deep\\keep.me", "protected name"},
             {"data\\world.pak", "damaged"},
             {"tools\\editor.bin", "an unchosen application's file that differs"},
             {"old\\gone.txt", "protected, but deleted by the manifest"},
             {"saves\\old\\a.sav", "protected, but deleted with its folder by the manifest"},
             {"update.xml", "not a manifest"}});
    platform::CreateFolderPath(install_ + "/Empty");

    publish::VerifyReport report;
    std::string error;
    ASSERT_TRUE(
        publish::VerifyInstallation(VerifyOf(release->Path("update.xml"), install_), report, error))
        << error;
    std::set<std::string> foreseen;
    for (const publish::VerifyRemoval& removal : report.removals) foreseen.insert(removal.path);
    // The copy of the optional application nobody chose stays (it may have been installed and
    // started by an earlier run, which does not offer it again).
    EXPECT_EQ(foreseen, (std::set<std::string>{"Empty\\", "Stray\\", "Stray\\Deep\\",
                                               "Stray\\Deep\\x.bin", "data\\world.pak",
                                               "old\\gone.txt", "saves\\old\\", "stray.bin"}));

    // Everything on disk now, then what the launcher's own check leaves.
    const auto listing = [&] {
        std::set<std::string> paths;
        const std::function<void(const std::string&, const std::string&)> walk =
            [&](const std::string& folder, const std::string& relative) {
                std::vector<platform::FolderEntry> entries;
                platform::ListFolder(folder, entries);
                for (const platform::FolderEntry& entry : entries) {
                    const std::string path = relative + entry.name;
                    if (entry.kind == platform::PathStatus::Folder) {
                        paths.insert(path + "\\");
                        walk(folder + "/" + entry.name, path + "\\");
                    } else {
                        paths.insert(path);
                    }
                }
            };
        walk(install_, "");
        return paths;
    };
    const std::set<std::string> before = listing();
    EXPECT_EQ(Check(release->manifestText, "", {}, /*cleanup=*/true), checkertest::kOk);
    const std::set<std::string> after = listing();
    std::set<std::string> removed;
    for (const std::string& path : before) {
        if (!after.count(path)) removed.insert(path);
    }
    // A DEL dir entry takes the folder's contents with it; verify names the folder.
    removed.erase("saves\\old\\a.sav");
    EXPECT_EQ(removed, foreseen);
}

}  // namespace
