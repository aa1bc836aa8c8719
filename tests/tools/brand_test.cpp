/*
 * Runs the built brand tool on copies of the launcher image and reads each placeholder back from
 * the result. Every successful run must keep the file size and the self checksum unchanged. The
 * tests also check the length limits of value blocks, that unknown options are refused, and that
 * up to two release keys can be written from public key files. One test starts the branded copy
 * and checks that it uses the new server address.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/placeholders.h"
#include "image/self_checksum.h"
#include "platform/process.h"
#include "support/launcher_process.h"
#include "support/temp_dir.h"
#include "tools/signing_fixture.h"
#include "update/release_signature.h"

namespace {

using ::testing::HasSubstr;
using testing_support::ReadFileOrEmpty;

// Takes the input image, the output path and the options. If the wait fails, exitCode stays -1;
// EXPECT records the failure but does not stop the test.
int RunBrand(const std::string& arguments) {
    const int pid = platform::Spawn(std::string(TOOLS_DIR) + "/brand", arguments);
    EXPECT_GT(pid, 0);
    int exitCode = -1;
    EXPECT_TRUE(platform::WaitProcess(pid, 60000, &exitCode));
    return exitCode;
}

class BrandTest : public testing_support::IsolatedSystemTest {};

TEST_F(BrandTest, WritesEveryValueAndKeepsTheChecksum) {
    const std::string original = ReadFileOrEmpty(LAUNCHER_EXE_PATH);
    const std::string copy = root_ / "Launcher.exe";
    ASSERT_EQ(RunBrand(platform::JoinCommandLine(
                  {LAUNCHER_EXE_PATH, copy, "--server-url", "https://play.example.org",
                   "--update-path", "/live/", "--language", "de", "--affiliate-id", "aff-1",
                   "--referrer-id", "ref-2", "--promo-code", "PROMO3", "--server-list-url",
                   "https://lists.example.org/urlxml.xml"})),
              0);
    const std::string branded = ReadFileOrEmpty(copy);
    // Branding writes values into fixed blocks, so the image keeps its size.
    ASSERT_EQ(branded.size(), original.size());
    EXPECT_EQ(ReadPlaceholderFromImage(branded, Placeholder::ServerUrl),
              "https://play.example.org");
    EXPECT_EQ(ReadPlaceholderFromImage(branded, Placeholder::UpdatePath), "/live/");
    EXPECT_EQ(ReadPlaceholderFromImage(branded, Placeholder::Language), "de");
    EXPECT_EQ(ReadPlaceholderFromImage(branded, Placeholder::AffiliateId), "aff-1");
    EXPECT_EQ(ReadPlaceholderFromImage(branded, Placeholder::ReferrerId), "ref-2");
    EXPECT_EQ(ReadPlaceholderFromImage(branded, Placeholder::PromoCode), "PROMO3");
    EXPECT_EQ(ReadPlaceholderFromImage(branded, Placeholder::ServerListUrl),
              "https://lists.example.org/urlxml.xml");
    // The test expects the branded values to lie outside what the self checksum covers.
    EXPECT_EQ(SelfChecksumOfImage(branded), SelfChecksumOfImage(original));

    // Branding again with a shorter value leaves no trace of the longer one.
    ASSERT_EQ(
        RunBrand(platform::JoinCommandLine({copy, copy, "--server-url", "https://x.example"})), 0);
    EXPECT_EQ(ReadPlaceholderFromImage(ReadFileOrEmpty(copy), Placeholder::ServerUrl),
              "https://x.example");

    // The branded launcher uses the patched address.
    testing_support::LauncherProcess launcher(root_ / "run", ReadFileOrEmpty(copy));
    // The launcher runs from the branded bytes; its log must show the patched address between CRLF
    // line ends.
    ASSERT_TRUE(launcher.Start());
    ASSERT_TRUE(launcher.WaitForLog("Msg cycle - start")) << launcher.Log();
    EXPECT_THAT(launcher.Log(), HasSubstr("\r\nBaseURL : https://x.example\r\n"));
}

TEST_F(BrandTest, RefusesValuesThatDoNotFitAndUnknownOptions) {
    const std::string copy = root_ / "Launcher.exe";
    // The language block holds 31 bytes and its terminating zero.
    EXPECT_EQ(RunBrand(platform::JoinCommandLine(
                  {LAUNCHER_EXE_PATH, copy, "--language", std::string(32, 'x')})),
              1);
    EXPECT_EQ(RunBrand(platform::JoinCommandLine(
                  {LAUNCHER_EXE_PATH, copy, "--language", std::string(31, 'x')})),
              0);
    // The server-list block holds an address of 511 bytes.
    const std::string longUrl = "https://lists.example.org/" + std::string(485, 'u');
    // The prefix is 26 characters; with 485 more the address is 511 bytes, and one extra byte
    // makes 512, which must be refused.
    EXPECT_EQ(RunBrand(platform::JoinCommandLine(
                  {LAUNCHER_EXE_PATH, copy, "--server-list-url", longUrl + "u"})),
              1);
    EXPECT_EQ(RunBrand(platform::JoinCommandLine(
                  {LAUNCHER_EXE_PATH, copy, "--server-list-url", longUrl})),
              0);
    EXPECT_EQ(ReadPlaceholderFromImage(ReadFileOrEmpty(copy), Placeholder::ServerListUrl), longUrl);
    EXPECT_NE(RunBrand(platform::JoinCommandLine({LAUNCHER_EXE_PATH, copy, "--colour", "red"})), 0);
}

// Three key pairs are made; the tool accepts at most two.
TEST_F(BrandTest, ReleaseKeysAreWrittenFromPublicKeyFilesUpToTwo) {
    const publish_testing::TestKey first = publish_testing::MakeTestKey(root_.path(), "first");
    const publish_testing::TestKey second = publish_testing::MakeTestKey(root_.path(), "second");
    const publish_testing::TestKey third = publish_testing::MakeTestKey(root_.path(), "third");
    const std::string copy = root_ / "Launcher.exe";
    // Parses the ReleaseKeys placeholder of the copy, so each call reads the file as it is now.
    const auto keysOf = [&] {
        std::vector<ReleaseKey> keys;
        std::string error;
        EXPECT_TRUE(ParseReleaseKeys(
            ReadPlaceholderFromImage(ReadFileOrEmpty(copy), Placeholder::ReleaseKeys), keys, error))
            << error;
        return keys;
    };
    ASSERT_EQ(
        RunBrand(platform::JoinCommandLine({LAUNCHER_EXE_PATH, copy, "--release-key",
                                            first.publicPath, "--release-key", second.publicPath})),
        0);
    EXPECT_EQ(keysOf(), (std::vector<ReleaseKey>{first.key, second.key}));
    EXPECT_EQ(SelfChecksumOfImage(ReadFileOrEmpty(copy)),
              SelfChecksumOfImage(ReadFileOrEmpty(LAUNCHER_EXE_PATH)));

    // Given again, the keys replace the ones the copy carried; other values stay.
    ASSERT_EQ(RunBrand(platform::JoinCommandLine(
                  {copy, copy, "--release-key", third.publicPath, "--language", "fr"})),
              0);
    // The --language option in the same run does not bring back the two earlier keys.
    EXPECT_EQ(keysOf(), std::vector<ReleaseKey>{third.key});

    // Refused, writing nothing: three keys, a private key, a file that is no key.
    const std::string refused = root_ / "refused.exe";
    const std::vector<std::vector<std::string>> wrong = {
        {"--release-key", first.publicPath, "--release-key", second.publicPath, "--release-key",
         third.publicPath},
        {"--release-key", first.privatePath},
        {"--release-key", LAUNCHER_EXE_PATH},
        {"--release-key", root_ / "missing.pub"},
    };
    // Each case must exit 1 without creating the output file. options.back() names the case in any
    // failure message.
    for (const std::vector<std::string>& options : wrong) {
        std::vector<std::string> args = {LAUNCHER_EXE_PATH, refused};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_EQ(RunBrand(platform::JoinCommandLine(args)), 1) << options.back();
        EXPECT_FALSE(platform::PathExists(refused)) << options.back();
    }
}

}  // namespace
