// Release signatures: keys, the signature file and its check against the manifest text, and the
// SHA-256 digests.
#include "update/release_signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tools/publish/release_signing.h"
#include "tools/signing_fixture.h"

namespace {

using publish_testing::MakeTestKey;
using publish_testing::TestKey;
using ::testing::HasSubstr;
using testing_support::ReadFileOrEmpty;

// Signatures cover these exact bytes, trailing newline included.
constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UPDATES modification=\"r1\">\n"
    "  <PACK type=\"full\" file=\"client.pkg\" crc=\"1\" size=\"2\" sha256=\"ab\"/>\n"
    "</UPDATES>\n";

class ReleaseSignatureTest : public ::testing::Test {
protected:
    // Loads each test key's private key file and asks publish::SignatureFileFor for one signature
    // file holding a line by each key.
    std::string SignatureBy(std::initializer_list<const TestKey*> keys,
                            std::string_view manifest = kManifest) {
        std::vector<publish::SigningKey> signing;
        for (const TestKey* key : keys) {
            publish::SigningKey copy;
            std::string error;
            EXPECT_TRUE(publish::LoadSigningKey(key->privatePath, copy, error)) << error;
            signing.push_back(std::move(copy));
        }
        std::string text, error;
        EXPECT_TRUE(publish::SignatureFileFor(manifest, signing, text, error)) << error;
        return text;
    }

    testing_support::TempDir dir_;
    // The keys are declared after dir_, so their files are written into a folder that already
    // exists.
    TestKey old_ = MakeTestKey(dir_.path(), "old");
    TestKey new_ = MakeTestKey(dir_.path(), "new");
};

TEST_F(ReleaseSignatureTest, AcceptsOnlyTheExactManifestSignedByAnAcceptedKey) {
    std::string changed(kManifest);
    // The seven characters crc="1" become crc="7": one byte of signed content changes.
    changed.replace(changed.find("crc=\"1\""), 7, "crc=\"7\"");
    const std::string lastByteOff(kManifest.substr(0, kManifest.size() - 1));
    struct Case {
        const char* name;
        std::vector<const TestKey*> accepted;
        std::string signature;
        std::string manifest;
        bool ok;
        std::string reason;  // part of it, when refused
        const TestKey* by;   // the key that matched, when accepted
    };
    const std::string byOld = SignatureBy({&old_});
    const std::string byNew = SignatureBy({&new_});
    const std::string byBoth = SignatureBy({&old_, &new_});
    // The old key's id in front of the new key's signature: the id only picks the key.
    std::string misnamed = byNew;
    // Only the key id is swapped, so the old key is picked and its check of the new key's
    // signature fails as "does not match", not as a wrong key.
    misnamed.replace(misnamed.find(new_.id), new_.id.size(), old_.id);
    const Case cases[] = {
        {"signed by the key", {&old_}, byOld, std::string(kManifest), true, "", &old_},
        {"changed after signing",
         {&old_},
         byOld,
         changed,
         false,
         "the signature by key " + old_.id + " does not match the manifest",
         nullptr},
        {"one byte missing", {&old_}, byOld, lastByteOff, false, "does not match", nullptr},
        {"wrong key",
         {&old_},
         byNew,
         std::string(kManifest),
         false,
         "update.sig is signed by key " + new_.id + "; this launcher accepts key " + old_.id,
         nullptr},
        {"rotation: old and new accepted, new signs",
         {&old_, &new_},
         byNew,
         std::string(kManifest),
         true,
         "",
         &new_},
        {"rotation: signed by both, old accepted",
         {&old_},
         byBoth,
         std::string(kManifest),
         true,
         "",
         &old_},
        {"misnamed signature",
         {&old_},
         misnamed,
         std::string(kManifest),
         false,
         "does not match",
         nullptr},
        {"no key at all", {}, byOld, std::string(kManifest), false, "accepts no key", nullptr},
        {"empty signature file",
         {&old_},
         "",
         std::string(kManifest),
         false,
         "update.sig holds no signature",
         nullptr},
        {"CRLF and blank lines",
         {&old_},
         "\r\n" + byOld.substr(0, byOld.size() - 1) + "\r\n\r\n",
         std::string(kManifest),
         true,
         "",
         &old_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReleaseKey> keys;
        for (const TestKey* key : c.accepted) keys.push_back(key->key);
        // keyId names the key whose signature matched, and reason explains a refusal.
        const SignatureCheck check = VerifyManifestSignature(c.manifest, c.signature, keys);
        EXPECT_EQ(check.ok, c.ok) << check.reason;
        if (c.ok) {
            EXPECT_EQ(check.keyId, c.by->id);
        } else {
            EXPECT_THAT(check.reason, HasSubstr(c.reason));
        }
    }
}

TEST_F(ReleaseSignatureTest, SignatureFilesThatAreNotSignatureLinesAreRefusedWithTheLine) {
    const std::string line = SignatureBy({&old_});
    // The signature is the line's last field, 128 hex digits without the newline.
    const std::string sig = line.substr(line.rfind(' ') + 1, 128);
    struct Case {
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"rsa " + old_.id + " " + sig + "\n", "line 1: expected \"ed25519 <key id> <signature>\""},
        {"\ned25519 " + old_.id + "\n", "line 2: expected"},
        {"ed25519 " + old_.id + " " + sig + " extra\n", "line 1: expected"},
        {"ed25519 xyz " + sig + "\n", "line 1: the key id is not 16 hex digits"},
        {"ed25519 " + old_.id + " " + sig.substr(2) + "\n",
         "line 1: the signature is not 128 hex digits"},
        {"ed25519 " + old_.id + " " + sig.substr(0, 127) + "g\n", "not 128 hex digits"},
        {std::string(9, '\n') + line + std::string(kSignatureFileMaxBytes, ' '), "bytes; at most"},
        {[&] {
             std::string many;
             // kMaxSignatureLines + 1 copies of a valid line exceed the limit that the message
             // gives as 8.
             for (std::size_t i = 0; i <= kMaxSignatureLines; ++i) many += line;
             return many;
         }(),
         "more than 8 signatures"},
        {" \t\n\n", "holds no signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        std::vector<SignatureLine> lines;
        std::string error;
        EXPECT_FALSE(ParseSignatureFile(c.text, lines, error));
        // Every refusal also leaves the parsed lines empty.
        EXPECT_TRUE(lines.empty());
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
    std::vector<SignatureLine> lines;
    std::string error;
    ASSERT_TRUE(ParseSignatureFile(line, lines, error)) << error;
    ASSERT_EQ(lines.size(), 1u);
    // Formatting a parsed line and adding the newline gives back the original line exactly.
    EXPECT_EQ(FormatSignatureLine(lines[0]) + "\n", line);
}

TEST_F(ReleaseSignatureTest, KeyBlockTextHoldsUpToTwoKeys) {
    std::vector<ReleaseKey> keys;
    std::string error;
    // Empty text is a valid list of no keys.
    EXPECT_TRUE(ParseReleaseKeys("", keys, error));
    EXPECT_TRUE(keys.empty());
    const std::string two = FormatReleaseKeys({old_.key, new_.key});
    ASSERT_TRUE(ParseReleaseKeys(two, keys, error)) << error;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], old_.key);
    EXPECT_EQ(keys[1], new_.key);
    EXPECT_EQ(FormatReleaseKeyIds(keys), old_.id + ", " + new_.id);

    // A third key is refused and the keys read so far are dropped.
    EXPECT_FALSE(ParseReleaseKeys(two + " " + FormatReleaseKeys({old_.key}), keys, error));
    EXPECT_THAT(error, HasSubstr("more than 2 release keys"));
    EXPECT_TRUE(keys.empty());
    // Each key is 64 hex digits, so cutting the text after 63 fails.
    EXPECT_FALSE(ParseReleaseKeys(two.substr(0, 63), keys, error));
    EXPECT_THAT(error, HasSubstr("not 64 hex digits"));

    // The public key file of a pair reads back as the key; the private file is not a public key.
    ReleaseKey read{};
    ASSERT_TRUE(ReadReleaseKeyPem(ReadFileOrEmpty(new_.publicPath), read, error)) << error;
    EXPECT_EQ(read, new_.key);
    EXPECT_FALSE(ReadReleaseKeyPem(ReadFileOrEmpty(new_.privatePath), read, error));
    EXPECT_THAT(error, HasSubstr("not a PEM public key"));
}

// The digests of "abc" and of the empty string are pinned; MatchesSha256 accepts either letter
// case but refuses a shortened or empty digest, and IsSha256Text refuses 65 digits.
TEST(Sha256Test, HexDigestsCompareInEitherLetterCase) {
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(Sha256Hex("abc"), abc);
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(MatchesSha256("abc", abc));
    std::string upper = abc;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(MatchesSha256("abc", upper));
    EXPECT_FALSE(MatchesSha256("abd", abc));
    EXPECT_FALSE(MatchesSha256("abc", abc.substr(1)));
    EXPECT_FALSE(MatchesSha256("abc", ""));
    EXPECT_TRUE(IsSha256Text(upper));
    EXPECT_FALSE(IsSha256Text(abc + "0"));
}

}  // namespace
