// Signed releases end to end: a release signed by the publisher, served by a real nginx on
// loopback, and the built launcher branded with release keys running as its own process in a
// portable installation. What it must refuse (an unsigned, changed or foreign manifest, a package
// forged to keep its CRC-32, a launcher build changed after publishing or older than itself) and
// what it must accept (the signed release, a key rotation).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "core/client_launch.h"
#include "image/file_version.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/window.h"
#include "skin/control_ids.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"
#include "tools/signing_fixture.h"

namespace {

using publish_testing::FileSet;
using publish_testing::MakeTestKey;
using publish_testing::PublishedRelease;
using publish_testing::TestKey;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::BrandOptions;
using testing_support::kRunToEndMs;
using testing_support::LauncherDialogOf;
using testing_support::LauncherProcess;
using testing_support::NginxServer;
using testing_support::RandomBytes;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

class SignedReleaseRoadTest : public testing_support::PortableRoadTest {
protected:
    // An empty portable installation again, for the next case.
    void FreshInstall() const {
        ::TerminateClientProcesses(install_ + "/GameClient.exe");
        platform::DeleteTree(install_);
        platform::CreateFolderPath(install_);
        WriteFileOrDie(install_ + "/guest.dat", "");
        platform::DeleteFile(record_);
    }

    FileSet Files() const {
        return {{"GameClient.exe", client_},
                {"data\\world.bin", RandomBytes(1 << 20, 7)},
                {"settings.ini", "quality=alpha\n"}};
    }

    // Publishes the files signed with these keys (none: unsigned).
    std::unique_ptr<PublishedRelease> Publish(std::vector<const TestKey*> keys,
                                              publish::PublishOptions options = {}) {
        for (const TestKey* key : keys) options.signKeyPaths.push_back(key->privatePath);
        return PortableRoadTest::Publish(Files(), "", options);
    }

    // What a launcher copy is branded with to carry these release keys: image's copy (the built
    // launcher when empty).
    static BrandOptions Keys(std::vector<const TestKey*> keys, std::string image = {}) {
        BrandOptions options;
        options.image = std::move(image);
        for (const TestKey* key : keys) options.releaseKeys.push_back(key->publicPath);
        return options;
    }

    // Runs the launcher until it shows a message box (and logged `until`); its log.
    std::string RunToMessageBox(const std::string& image, const std::string& until) {
        LauncherProcess launcher(install_, image);
        EXPECT_TRUE(launcher.Start());
        EXPECT_TRUE(launcher.WaitForLog(until, 30000)) << launcher.Log();
        EXPECT_TRUE(launcher.WaitForMessageBox(5000)) << launcher.Log();
        const std::string log = launcher.Log();
        launcher.Kill();
        return log;
    }

    void ExpectInstalled() const {
        for (const auto& [path, bytes] : Files()) {
            EXPECT_TRUE(ReadFileOrEmpty(install_ + "/" + platform::ToPosixPath(path)) == bytes)
                << path << " differs";
        }
    }

    // Nothing of the client reached the installation and no package was asked for.
    void ExpectNothingDownloaded(const NginxServer& nginx) const {
        EXPECT_FALSE(platform::PathExists(install_ + "/GameClient.exe"));
        EXPECT_FALSE(platform::PathExists(install_ + "/update.xml"));
        EXPECT_FALSE(platform::PathExists(record_));
        EXPECT_THAT(nginx.AccessLog(), Not(HasSubstr("client.pkg")));
    }

    TestKey keyA_ = MakeTestKey(root_.path(), "key-a");
    TestKey keyB_ = MakeTestKey(root_.path(), "key-b");
};

TEST_F(SignedReleaseRoadTest, AManifestThatIsUnsignedChangedOrForeignDownloadsAndRunsNothing) {
    struct Case {
        const char* name;
        std::vector<const TestKey*> signedWith;
        bool changeAfterSigning;
        std::string reason;
    };
    const Case cases[] = {
        {"unsigned",
         {},
         false,
         "the server has no update.sig beside the manifest: the release is not signed"},
        {"signed with a key the launcher does not carry",
         {&keyB_},
         false,
         "update.sig is signed by key " + keyB_.id + "; this launcher accepts key " + keyA_.id},
        {"changed after signing",
         {&keyA_},
         true,
         "the signature by key " + keyA_.id +
             " does not match the manifest (changed after it was signed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshInstall();
        auto release = Publish(c.signedWith, [] {
            publish::PublishOptions options;
            options.force = true;
            return options;
        }());
        ASSERT_TRUE(release);
        if (c.changeAfterSigning) {
            // A man in the middle sends the packages elsewhere; the plain form is what he serves.
            std::string text = release->manifestText;
            text.replace(text.find("<UPDATES "), 9, "<UPDATES baseurl=\"http://127.0.0.1:1/\" ");
            WriteFileOrDie(release->Path("update.xml"), text);
            platform::DeleteFile(release->Path("update.rxml"));
        }
        NginxServer nginx(release->outDir);
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        const std::string log =
            RunToMessageBox(Brand(nginx.url(), Keys({&keyA_})), "release signature: refused");
        EXPECT_THAT(log, HasSubstr("release signatures: on, key " + keyA_.id + "\r\n"));
        EXPECT_THAT(log, HasSubstr("release signature: refused, " + c.reason + "\r\n"));
        // The box names the cause under its heading.
        EXPECT_THAT(log, HasSubstr("Invalid update information"));
        EXPECT_THAT(log, Not(HasSubstr("Finish check thread")));
        ExpectNothingDownloaded(nginx);
    }
}

TEST_F(SignedReleaseRoadTest, ASignedReleaseIsInstalledAlsoAcrossAKeyRotation) {
    struct Case {
        const char* name;
        std::vector<const TestKey*> launcherKeys;
        std::vector<const TestKey*> signedWith;
        const TestKey* verifiedBy;
    };
    const Case cases[] = {
        {"one key", {&keyA_}, {&keyA_}, &keyA_},
        {"rotation: old and new key carried, new key signs", {&keyA_, &keyB_}, {&keyB_}, &keyB_},
        {"rotation: only the old key carried, both keys sign", {&keyA_}, {&keyA_, &keyB_}, &keyA_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshInstall();
        publish::PublishOptions options;
        options.force = true;
        auto release = Publish(c.signedWith, options);
        ASSERT_TRUE(release);
        NginxServer nginx(release->outDir);
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        const std::string log = RunToEnd(Brand(nginx.url(), Keys(c.launcherKeys)));
        EXPECT_THAT(log, HasSubstr("release signature: verified, key " + c.verifiedBy->id));
        EXPECT_THAT(log, HasSubstr("Finish unpack thread .. OK\r\n"));
        ExpectInstalled();
        if (c.verifiedBy != &keyA_) continue;
        // A launcher without keys goes on as before, and says so once.
        FreshInstall();
        const std::string off = RunToEnd(Brand(nginx.url()));
        EXPECT_EQ(testing_support::CountOf(off, "release signatures: off\r\n"), 1u) << off;
        EXPECT_THAT(off, Not(HasSubstr("update.sig")));
        ExpectInstalled();
    }
}

// CRC-32 is forged by changing a byte and patching 4 others: the CRC check passes, the SHA-256
// of the signed manifest does not.
TEST_F(SignedReleaseRoadTest, APackageForgedToKeepItsCrcIsRefusedBeforeUnpacking) {
    auto release = Publish({&keyA_});
    ASSERT_TRUE(release);
    const std::string package = release->Path("client.pkg");
    const std::string good = ReadFileOrEmpty(package);
    const std::string forged =
        publish_testing::ForgeSameCrc32(good, good.size() / 2, good.size() / 2 + 64);
    ASSERT_FALSE(forged == good);
    WriteFileOrDie(package, forged);
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();

    {
        // Without a key the forged bytes pass the CRC check and reach the unpacker.
        LauncherProcess launcher(install_, Brand(nginx.url()));
        ASSERT_TRUE(launcher.Start());
        ASSERT_TRUE(launcher.WaitForLog("Finish unpack thread")) << launcher.Log();
        EXPECT_THAT(launcher.Log(), Not(HasSubstr("crc or size is not correct")));
        launcher.Kill();
    }
    FreshInstall();

    LauncherProcess launcher(install_, Brand(nginx.url(), Keys({&keyA_})));
    ASSERT_TRUE(launcher.Start());
    ASSERT_TRUE(launcher.WaitForMessageBox()) << launcher.Log();
    const std::string refused = launcher.Log();
    EXPECT_THAT(refused,
                HasSubstr("    .. client.pkg: its SHA-256 differs from the signed manifest's\r\n"));
    EXPECT_THAT(refused, HasSubstr("CRC check failed"));
    EXPECT_THAT(refused, Not(HasSubstr("Finish unpack thread")));
    EXPECT_FALSE(platform::PathExists(install_ + "/GameClient.exe"));

    // The genuine package comes after Retry and is installed.
    WriteFileOrDie(package, good);
    const platform::HWND dialog = LauncherDialogOf(launcher.Pid());
    ASSERT_NE(dialog, 0);
    ASSERT_TRUE(platform::PostMessage(dialog, platform::WM_COMMAND, kMboxRetry, 0));
    int exitCode = -1;
    ASSERT_TRUE(launcher.WaitForExit(kRunToEndMs, &exitCode)) << launcher.Log();
    EXPECT_THAT(launcher.Log(), HasSubstr("Finish unpack thread .. OK\r\n"));
    ExpectInstalled();
}

TEST_F(SignedReleaseRoadTest, AnOlderLauncherBuildIsNeverInstalled) {
    // The release names the build before the running one, published exactly as served.
    publish::PublishOptions options;
    options.launcherPath = root_ / "published.exe";
    options.launcherUrl = "/Launcher.exe";
    WriteFileOrDie(options.launcherPath, Brand("http://127.0.0.1:1", Keys({&keyA_})));
    auto release = Publish({&keyA_}, options);
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();

    const std::string running =
        Brand(nginx.url(), Keys({&keyA_}, testing_support::NextLauncherBuild(launcher_)));
    const std::string log = RunToEnd(running);
    const std::optional<FileVersion> older = ReadFileVersion(launcher_);
    ASSERT_TRUE(older);
    FileVersion newer = *older;
    ++newer.revision;
    EXPECT_THAT(log, HasSubstr("release signature: launcher build " + FormatFileVersion(*older) +
                               " is older than the running " + FormatFileVersion(newer) +
                               "; it is not installed\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("only launcher update")));
    EXPECT_THAT(nginx.AccessLog(), Not(HasSubstr("Launcher.exe")));
    EXPECT_TRUE(ReadFileOrEmpty(install_ + "/Launcher.exe") == running);
    // The rest of the release applies.
    ExpectInstalled();
}

TEST_F(SignedReleaseRoadTest, ALauncherBuildIsInstalledOnlyExactlyAsPublished) {
    struct Case {
        const char* name;
        bool rebrandAfterPublishing;  // same size and self-checksum, another key inside
    };
    for (const Case c : {Case{"as published", false}, Case{"rebranded", true}}) {
        SCOPED_TRACE(c.name);
        FreshInstall();
        // The server runs first: the build published carries its address, as an operator
        // brands the build before publishing it.
        NginxServer nginx(release_.Root() + "/out");
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        publish::PublishOptions options;
        options.force = true;
        options.launcherPath = root_ / "next.exe";
        options.launcherUrl = "/Launcher.exe";
        WriteFileOrDie(
            options.launcherPath,
            Brand(nginx.url(), Keys({&keyA_}, testing_support::NextLauncherBuild(launcher_))));
        auto release = Publish({&keyA_}, options);
        ASSERT_TRUE(release);
        const std::string published = ReadFileOrEmpty(release->Path("Launcher.exe"));
        if (c.rebrandAfterPublishing) {
            // The attacker's own key in the served build: the self-checksum cannot tell.
            WriteFileOrDie(release->Path("Launcher.exe"),
                           Brand("http://127.0.0.1:1", Keys({&keyB_}, published)));
        }
        const std::string running = Brand(nginx.url(), Keys({&keyA_}));
        if (c.rebrandAfterPublishing) {
            const std::string log = RunToMessageBox(running, "Launcher.exe: its SHA-256");
            EXPECT_THAT(log, HasSubstr("    .. Launcher.exe: its SHA-256 differs from the signed "
                                       "manifest's\r\n"));
            EXPECT_THAT(log, Not(HasSubstr("Create process Launcher.tmp.exe")));
            EXPECT_FALSE(platform::PathExists(install_ + "/Launcher.tmp.exe"));
            EXPECT_TRUE(ReadFileOrEmpty(install_ + "/Launcher.exe") == running);
            continue;
        }
        const std::string log = RunToEnd(running);
        EXPECT_THAT(log, HasSubstr("Finish check thread .. OK, only launcher update\r\n"));
        EXPECT_THAT(log, HasSubstr("Create process Launcher.tmp.exe from Launcher.exe\r\n"));
        for (int waited = 0; waited < 20000 && !platform::PathExists(record_); waited += 50) {
            platform::SleepMs(50);
        }
        EXPECT_TRUE(ReadFileOrEmpty(install_ + "/Launcher.exe") == published);
        ::TerminateClientProcesses(install_ + "/GameClient.exe");
    }
}

// "/fast" trusts the stored update.xml instead of the files; with release keys the stored copy is
// signature-checked again first. Each case damages a file of the installation, which only a
// check of the files (the normal road) notices and repairs.
TEST_F(SignedReleaseRoadTest, UnderFastATamperedStoredManifestIsNotTrusted) {
    auto release = Publish({&keyA_});
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string image = Brand(nginx.url(), Keys({&keyA_}));
    RunToEnd(image);
    ExpectInstalled();
    const std::string storedXml = ReadFileOrEmpty(install_ + "/update.xml");
    const std::string storedSig = ReadFileOrEmpty(install_ + "/update.sig");
    ASSERT_FALSE(storedSig.empty()) << "the signature is stored beside update.xml";
    ASSERT_TRUE(storedXml == release->manifestText);

    struct Case {
        const char* name;
        bool tamperXml;
        bool dropSig;
        std::string reason;  // empty: trusted
    };
    const Case cases[] = {
        {"intact: trusted", false, false, ""},
        {"update.xml changed", true, false,
         "the signature by key " + keyA_.id +
             " does not match the manifest (changed after it was signed)"},
        {"update.sig gone", false, true, "it has no update.sig beside it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileOrDie(install_ + "/update.xml",
                       c.tamperXml ? storedXml + "<!-- edited -->\n" : storedXml);
        if (c.dropSig) {
            platform::DeleteFile(install_ + "/update.sig");
        } else {
            WriteFileOrDie(install_ + "/update.sig", storedSig);
        }
        WriteFileOrDie(install_ + "/settings.ini", "quality=omega\n");

        const std::string log = RunToEnd(image, "/fast");
        EXPECT_THAT(log, HasSubstr("Use fast update mode"));
        if (c.reason.empty()) {
            EXPECT_THAT(log, HasSubstr("Init check thread (fast mode)\r\n"));
            EXPECT_THAT(log, Not(HasSubstr("is not trusted")));
            EXPECT_EQ(ReadFileOrEmpty(install_ + "/settings.ini"), "quality=omega\n");
            continue;
        }
        EXPECT_THAT(log, HasSubstr("release signature: the stored update.xml is not trusted (" +
                                   c.reason + "); the installation's files are checked instead"));
        EXPECT_THAT(log, HasSubstr("Init check thread\r\n"));
        EXPECT_THAT(log, Not(HasSubstr("fast mode")));
        ExpectInstalled();
        // The run stores the server's manifest and its signature again.
        EXPECT_TRUE(ReadFileOrEmpty(install_ + "/update.xml") == storedXml);
        EXPECT_EQ(ReadFileOrEmpty(install_ + "/update.sig"), storedSig);
    }
}

}  // namespace
