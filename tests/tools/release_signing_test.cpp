// Signed releases on the publisher's side: keygen, the signature and digests a release carries,
// and the releases it refuses to sign.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/private_file.h"
#include "platform/process.h"
#include "support/launcher_process.h"
#include "tools/publish_fixture.h"
#include "tools/signing_fixture.h"
#include "update/manifest.h"
#include "update/release_signature.h"

namespace {

using publish_testing::FileSet;
using publish_testing::MakeTestKey;
using publish_testing::ReleaseFixture;
using publish_testing::TestKey;
using testing::HasSubstr;
using testing_support::ReadFileOrEmpty;

const FileSet kClient = {{"GameClient.exe", "client program"},
                         {"data\\world.bin", std::string(70000, 'w')},
                         {"readme.txt", "read me"}};

class SignedReleaseTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so `fixture_` exists before `key_` and
    // `other_` call `fixture_.Root()`; the constructor body then writes `kClient` into that
    // fixture.
    SignedReleaseTest() { fixture_.WriteFiles(kClient); }

    // The built launcher branded with these keys (none: unbranded).
    std::string LauncherWithKeys(const std::string& name, std::vector<const TestKey*> keys) {
        // Each key adds a `--release-key PATH` pair. For example, `{&key_}` gives `{"--language",
        // "en", "--release-key", key_.publicPath}`, and an empty list leaves only the language
        // pair.
        std::vector<std::string> options = {"--language", "en"};
        for (const TestKey* key : keys) {
            options.push_back("--release-key");
            options.push_back(key->publicPath);
        }
        // The copy lands in the fixture root under `name`, so each launcher built in one test
        // needs its own name.
        const std::string path = fixture_.Root() + "/" + name;
        testing_support::BrandedCopy(LAUNCHER_EXE_PATH, path, options);
        return path;
    }

    ReleaseFixture fixture_;
    TestKey key_ = MakeTestKey(fixture_.Root(), "release");
    TestKey other_ = MakeTestKey(fixture_.Root(), "other");
};

TEST_F(SignedReleaseTest, SignsTheManifestTextAndGivesPackagesAndLauncherTheirSha256) {
    publish::PublishOptions options;
    // The launcher must accept the key that signs the release, or the publisher refuses to sign
    // (see the next test).
    options.launcherPath = LauncherWithKeys("Launcher.exe", {&key_});
    options.signKeyPaths = {key_.privatePath};
    auto release = fixture_.Publish("pack full data.pkg\n  include data\\\n", options);
    ASSERT_TRUE(release) << fixture_.Error();
    // `signedBy` holds the ids of the signing keys in the order their private files were given.
    EXPECT_EQ(release->report.signedBy, std::vector<std::string>{key_.id});

    // One signature serves both forms: the archived manifest holds the same text.
    const std::string signature = ReadFileOrEmpty(release->Path("update.sig"));
    // The signature is checked against the manifest text the publisher produced, with only `key_`
    // as an accepted key.
    const SignatureCheck check =
        VerifyManifestSignature(release->manifestText, signature, {key_.key});
    EXPECT_TRUE(check.ok) << check.reason;
    std::string archived, error;
    ASSERT_TRUE(
        ExtractArchivedManifest(ReadFileOrEmpty(release->Path("update.rxml")), archived, error))
        << error;
    EXPECT_TRUE(archived == release->manifestText);

    // For each pack, the digest written in the manifest must equal the SHA-256 of the package file
    // it names in the release folder.
    const auto packs = release->manifest.Packs();
    ASSERT_EQ(packs.size(), 2u);
    for (const pugi::xml_node& pack : packs) {
        const PackInfo info = CManifest::ReadPackInfo(pack);
        EXPECT_EQ(info.sha256, Sha256Hex(ReadFileOrEmpty(release->Path(info.file)))) << info.file;
    }
    LauncherInfo launcher;
    ASSERT_TRUE(release->manifest.ReadLauncherInfo(launcher));
    // The launcher digest matches both the copy in the release and the source file, so the
    // publisher ships the launcher byte for byte.
    EXPECT_EQ(launcher.sha256, Sha256Hex(ReadFileOrEmpty(release->Path("Launcher.exe"))));
    EXPECT_EQ(launcher.sha256, Sha256Hex(ReadFileOrEmpty(options.launcherPath)));

    // An unsigned release still carries the digests (older launchers skip them) but no update.sig.
    auto unsigned_ = fixture_.Publish("", {}, "unsigned");
    ASSERT_TRUE(unsigned_) << fixture_.Error();
    EXPECT_FALSE(platform::PathExists(unsigned_->Path("update.sig")));
    // Only the form of the digest is checked here: it must be SHA-256 hex text.
    EXPECT_TRUE(IsSha256Text(CManifest::ReadPackInfo(unsigned_->manifest.Packs()[0]).sha256));
}

TEST_F(SignedReleaseTest, RefusesToSignWhatWouldLeavePlayersUnprotectedOrLockedOut) {
    const TestKey third = MakeTestKey(fixture_.Root(), "third");
    // This is a copy of `key_`'s private key written as an ordinary file, so the permission check
    // rejects it before the key is read.
    const std::string shared = fixture_.Root() + "/shared.pem";
    testing_support::WriteFileOrDie(shared, ReadFileOrEmpty(key_.privatePath));
    const std::string notAKey = fixture_.WriteSideFile("not-a-key.pem", "hello");
    // The file is created owner-only, so this case gets past the permission check and fails on
    // parsing instead.
    platform::CreatePrivateFile(fixture_.Root() + "/private-not-a-key.pem", "hello");
    struct Case {
        const char* name;
        std::string launcher;  // empty: none
        std::vector<std::string> keys;
        std::string reason;
    };
    const Case cases[] = {
        {"launcher without key",
         LauncherWithKeys("none.exe", {}),
         {key_.privatePath},
         "accepts no release key, but the release is signed with key " + key_.id},
        {"launcher with another key",
         LauncherWithKeys("other.exe", {&other_}),
         {key_.privatePath},
         "accepts only key " + other_.id + ", but the release is signed with key " + key_.id},
        {"key readable by others", "", {shared}, "may be read by others than its owner"},
        {"three keys",
         "",
         {key_.privatePath, other_.privatePath, third.privatePath},
         "a release is signed with at most 2 keys"},
        {"not a key", "", {fixture_.Root() + "/private-not-a-key.pem"}, "not a PEM private key"},
        {"missing key file", "", {fixture_.Root() + "/missing.pem"}, "cannot read the signing key"},
    };
    // Every case publishes into the same "refused" folder. That works only because a refusal must
    // leave no folder behind, which the last check asserts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish::PublishOptions options;
        options.launcherPath = c.launcher;
        options.signKeyPaths = c.keys;
        EXPECT_FALSE(fixture_.Publish("", options, "refused"));
        EXPECT_THAT(fixture_.Error(), HasSubstr(c.reason));
        EXPECT_FALSE(platform::PathExists(fixture_.Root() + "/refused"));
    }
    // During a rotation a launcher carrying either signing key is fine.
    publish::PublishOptions rotation;
    // The launcher trusts only `other_`, while the release is signed with both keys. The single
    // `update.sig` must then verify with each key on its own.
    rotation.launcherPath = LauncherWithKeys("rotating.exe", {&other_});
    rotation.signKeyPaths = {key_.privatePath, other_.privatePath};
    auto release = fixture_.Publish("", rotation, "rotation");
    ASSERT_TRUE(release) << fixture_.Error();
    const std::string signature = ReadFileOrEmpty(release->Path("update.sig"));
    EXPECT_TRUE(VerifyManifestSignature(release->manifestText, signature, {key_.key}).ok);
    EXPECT_TRUE(VerifyManifestSignature(release->manifestText, signature, {other_.key}).ok);
}

TEST_F(SignedReleaseTest, KeygenWritesAPrivateKeyOnlyItsOwnerReadsAndNeverOverwrites) {
    // The lambda spawns the publish tool with `keygen` followed by `args` and waits up to 60
    // seconds. If the spawn or the wait fails, the returned code stays -1.
    const auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = {"keygen"};
        all.insert(all.end(), args.begin(), args.end());
        const int pid = platform::Spawn(std::string(TOOLS_DIR) + "/publish",
                                        platform::JoinCommandLine(all), platform::SpawnOptions{});
        int code = -1;
        EXPECT_TRUE(pid > 0 && platform::WaitProcess(pid, 60000, &code));
        return code;
    };
    const std::string privatePath = fixture_.Root() + "/k.pem";
    const std::string publicPath = fixture_.Root() + "/k.pub";
    ASSERT_EQ(run({privatePath, publicPath}), 0);
    // The new private key must be readable by its owner only.
    EXPECT_FALSE(platform::OthersMayAccess(privatePath));
    publish::SigningKey key;
    std::string error;
    ASSERT_TRUE(publish::LoadSigningKey(privatePath, key, error)) << error;
    ReleaseKey pub{};
    ASSERT_TRUE(ReadReleaseKeyPem(ReadFileOrEmpty(publicPath), pub, error)) << error;
    // The public file must hold the same key that the private file derives.
    EXPECT_EQ(pub, key.PublicKey());

    const std::string before = ReadFileOrEmpty(privatePath);
    // An existing file at either target path makes keygen exit with 1. Even the free `new.pem`
    // path is not created, so both paths are checked before anything is written.
    EXPECT_EQ(run({privatePath, fixture_.Root() + "/new.pub"}), 1);
    EXPECT_EQ(run({fixture_.Root() + "/new.pem", publicPath}), 1);
    EXPECT_TRUE(ReadFileOrEmpty(privatePath) == before);
    EXPECT_FALSE(platform::PathExists(fixture_.Root() + "/new.pem"));
    // A single path is a usage error, which exits with 2.
    EXPECT_EQ(run({privatePath}), 2);
}

}  // namespace
