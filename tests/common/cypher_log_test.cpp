/*
 * Tests CCypherLog, a CLog that stores what it writes as Blowfish-CBC ciphertext under the given
 * key. Each OpenWithCipher followed by Close, or by the destructor, appends one complete padded
 * stream to the file. Decrypt checks the stored bytes with OpenSSL, separately from the code under
 * test. The cases cover padding sizes, matching a plain CLog's bytes, writing plain bytes when
 * there is no key, open failures, and cipher buffers too small to hold a block.
 */
#include "common/cypher_log.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Decrypts one Blowfish-CBC stream (zero IV, PKCS padding); nullopt when it does not decrypt.
std::optional<std::string> Decrypt(const std::string& cipherText, const std::string& key) {
    // OpenSSL 3 keeps Blowfish in the legacy provider. Loading any provider explicitly stops the
    // default one loading on its own, so both are loaded, once per process.
    static const bool providers = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                                  OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    // Without the providers every comparison fails rather than crashing.
    if (!providers) return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const unsigned char iv[8] = {};
    // One spare block of room, since a decrypt update may write up to a block more than its input.
    std::string plain(cipherText.size() + 8, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int n = 0;
    int tail = 0;
    // Blowfish takes keys of varying length, so the cipher is chosen first, then the key length is
    // set, and only then are the key and IV installed.
    const bool ok = EVP_DecryptInit_ex(ctx, EVP_bf_cbc(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
                    EVP_DecryptInit_ex(ctx, nullptr, nullptr, Bytes(key), iv) == 1 &&
                    EVP_DecryptUpdate(ctx, out, &n, Bytes(cipherText),
                                      static_cast<int>(cipherText.size())) == 1 &&
                    EVP_DecryptFinal_ex(ctx, out + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    // n + tail is the true plaintext length after the padding is removed.
    plain.resize(static_cast<std::size_t>(n + tail));
    return plain;
}

class CypherLogTest : public ::testing::Test {
protected:
    std::string Content() const { return ReadFileOrEmpty(path_); }

    TempDir dir_;
    std::string path_ = dir_ / "1234.ctx.log";
    const std::string key_ = "0123456789abcdef";
};

TEST_F(CypherLogTest, StoresBlocksOfPaddedCiphertext) {
    struct Case {
        std::size_t plainBytes;
        std::size_t storedBytes;
    };
    // Padding always adds 1 to 8 bytes: 7 bytes store as 8, 8 bytes as 16, and 0 bytes as one
    // whole block.
    const std::vector<Case> cases = {{0, 8}, {3, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string plain(c.plainBytes, 'p');
        {
            CCypherLog log;
            ASSERT_TRUE(log.OpenWithCipher(dir / "l.log", Bytes(key_), 16, 4096));
            EXPECT_TRUE(log.Write(plain.data(), static_cast<std::uint32_t>(plain.size())));
            // Close writes the final padded block.
            EXPECT_TRUE(log.Close());
        }
        const std::string stored = ReadFileOrEmpty(dir / "l.log");
        EXPECT_EQ(stored.size(), c.storedBytes) << c.plainBytes << " bytes";
        EXPECT_EQ(Decrypt(stored, key_), plain) << c.plainBytes << " bytes";
    }
}

// The plaintext of a stream is exactly what a plain log stores, whatever the buffer size.
TEST_F(CypherLogTest, RoundTripMatchesThePlainLog) {
    std::string big;
    // The text is well over 4096 bytes, so the maximum-write cut applies.
    for (int i = 0; i < 700; ++i) big += "line " + std::to_string(i) + ";";
    const auto writeAll = [&big](CLog& log) {
        log.SetMaxWrite(4096);
        log.WriteLine("GET /update.xml", 0, 1);
        log.Write(big.data(), static_cast<std::uint32_t>(big.size()));  // cut at 4096
        log.Write("abc", 3);
        log.EntryEnd();
    };
    std::string plain;
    {
        TempDir dir;
        CLog log;
        ASSERT_TRUE(log.Open(dir / "plain.log"));
        writeAll(log);
        log.Close();
        plain = ReadFileOrEmpty(dir / "plain.log");
    }
    // Guards that the reference really takes the cut path that the ciphered runs must match.
    ASSERT_NE(plain.find(" ...block is too large..."), std::string::npos);

    // Buffer sizes of 9 to 16 leave less than one block of room per step.
    for (const std::uint32_t bufferSize : {9u, 15u, 16u, 17u, 64u, 4096u}) {
        TempDir dir;
        {
            CCypherLog log;
            ASSERT_TRUE(log.OpenWithCipher(dir / "c.log", Bytes(key_), 16, bufferSize));
            writeAll(log);
        }  // the destructor completes the stream
        const std::string stored = ReadFileOrEmpty(dir / "c.log");
        // Only whole 8-byte blocks may reach the file.
        EXPECT_EQ(stored.size() % 8, 0u) << "buffer " << bufferSize;
        EXPECT_EQ(Decrypt(stored, key_), plain) << "buffer " << bufferSize;
    }
}

TEST_F(CypherLogTest, EachOpenCloseAppendsASeparateStream) {
    CCypherLog log;
    ASSERT_TRUE(log.OpenWithCipher(path_, Bytes(key_), 16, 4096));
    log.Write("first", 5);
    log.Close();
    ASSERT_TRUE(log.OpenWithCipher(path_, Bytes(key_), 16, 4096));
    log.Write("second stream", 13);
    log.Close();

    const std::string stored = Content();
    // "first" (5 bytes) pads to 8, and "second stream" (13 bytes) pads to 16. Each stream starts
    // over with the zero IV, so each decrypts on its own.
    ASSERT_EQ(stored.size(), 8u + 16u);
    EXPECT_EQ(Decrypt(stored.substr(0, 8), key_), "first");
    EXPECT_EQ(Decrypt(stored.substr(8), key_), "second stream");
}

TEST_F(CypherLogTest, KeyLengthIsTheGivenCount) {
    const std::string shortKey = "k3y!5";
    CCypherLog log;
    ASSERT_TRUE(log.OpenWithCipher(path_, Bytes(shortKey), 5, 4096));
    log.Write("hello", 5);
    log.Close();
    EXPECT_EQ(Decrypt(Content(), shortKey), "hello");
    // The key padded with zeros to 16 bytes is a different Blowfish key, which proves only the
    // given count of key bytes is used.
    EXPECT_NE(Decrypt(Content(), shortKey + std::string(11, '\0')), "hello");
}

TEST_F(CypherLogTest, WithoutKeyWritesPlainBytes) {
    struct Case {
        const unsigned char* key;
        std::uint32_t keyLength;
    };
    // A null key and a zero key length both mean no encryption.
    for (const Case& c : {Case{nullptr, 16}, Case{Bytes(key_), 0}}) {
        TempDir dir;
        CCypherLog log;
        log.SetMaxWrite(4);
        ASSERT_TRUE(log.OpenWithCipher(dir / "l.log", c.key, c.keyLength, 4096));
        log.WriteLine("plain text", 0, 1);
        log.Close();
        // A maximum write of 4 cuts "plain text" to "plai" and adds the marker before the line
        // end.
        EXPECT_EQ(ReadFileOrEmpty(dir / "l.log"), "plai ...block is too large...\r\n");
    }
}

TEST_F(CypherLogTest, OpenFailures) {
    CCypherLog log;
    // Only the last folder level is created, so missing parents make Open fail.
    EXPECT_FALSE(log.OpenWithCipher(dir_ / "missing/deeper/x.log", Bytes(key_), 16, 4096));
    EXPECT_FALSE(log.IsOpen());
    ASSERT_TRUE(log.OpenWithCipher(path_, Bytes(key_), 16, 4096));
    // Opening again while open is refused.
    EXPECT_FALSE(log.OpenWithCipher(path_, Bytes(key_), 16, 4096));
}

// A buffer with no room beyond one block cannot take ciphertext: nothing of the content is
// stored, and nothing overruns the buffer.
TEST_F(CypherLogTest, TooSmallCipherBufferStoresNoContent) {
    for (const std::uint32_t bufferSize : {0u, 4u, 8u}) {
        TempDir dir;
        {
            CCypherLog log;
            ASSERT_TRUE(log.OpenWithCipher(dir / "l.log", Bytes(key_), 16, bufferSize));
            log.Write("some content that is longer than a block", 40);
        }
        const std::string stored = ReadFileOrEmpty(dir / "l.log");
        // At most the final padding block may appear; none of the written text is stored.
        EXPECT_LE(stored.size(), 8u) << "buffer " << bufferSize;
        if (!stored.empty()) {
            EXPECT_EQ(Decrypt(stored, key_), "") << "buffer " << bufferSize;
        }
    }
}

}  // namespace
