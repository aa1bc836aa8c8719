#include "common/cypher_log.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <limits>

namespace {

// Blowfish lives in OpenSSL's "legacy" provider; loading it replaces the implicit "default"
// provider, so both are loaded, once per process. They are unloaded at exit, before OpenSSL's
// own clean-up (which was registered earlier and so runs later), so nothing of them is leaked.
class CipherProviders {
public:
    CipherProviders()
        : legacy_(OSSL_PROVIDER_load(nullptr, "legacy")),
          default_(OSSL_PROVIDER_load(nullptr, "default")) {}
    ~CipherProviders() {
        if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
        if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    }
    CipherProviders(const CipherProviders&) = delete;
    CipherProviders& operator=(const CipherProviders&) = delete;

    bool Loaded() const { return legacy_ != nullptr && default_ != nullptr; }

private:
    OSSL_PROVIDER* legacy_;
    OSSL_PROVIDER* default_;
};

bool LoadCipherProviders() {
    static const CipherProviders providers;
    return providers.Loaded();
}

// Every stream starts from the same vector, so each decrypts on its own.
constexpr unsigned char kIv[CCypherLog::kBlockSize] = {};

// Largest chunk handed to the cipher at once (its lengths are int).
constexpr std::uint32_t kMaxChunk = 1u << 30;

}  // namespace

CCypherLog::CCypherLog() = default;

CCypherLog::~CCypherLog() {
    // Not virtual dispatch in a destructor: named explicitly so the final block is written.
    CCypherLog::Close();
    cipherBuffer_.Release();
}

bool CCypherLog::OpenWithCipher(const std::string& path, const unsigned char* key,
                                std::uint32_t keyLength, std::uint32_t cipherBufferSize) {
    const bool opened = CLog::Open(path);
    if (!opened || key == nullptr || keyLength == 0) {
        return opened;
    }
    if (keyLength > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
        !LoadCipherProviders()) {
        return false;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) {
        return false;
    }
    if (EVP_EncryptInit_ex(ctx, EVP_bf_cbc(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(keyLength)) != 1 ||
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, kIv) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return false;
    }
    cipher_ = ctx;
    cipherBuffer_.Reserve(cipherBufferSize);
    return true;
}

bool CCypherLog::Write(const void* bytes, std::uint32_t count) {
    if (cipher_ == nullptr) {
        return CLog::Write(bytes, count);
    }
    if (!IsOpen() || (bytes == nullptr && count != 0)) {
        return false;
    }
    std::uint32_t n = count;
    const bool cut = MaxWrite() != 0 && count > MaxWrite();
    if (cut) {
        n = MaxWrite();
    }
    bool ok = EncryptAndWrite(static_cast<const std::uint8_t*>(bytes), n);
    if (cut) {
        ok =
            EncryptAndWrite(reinterpret_cast<const std::uint8_t*>(kTooLarge), sizeof kTooLarge - 1);
    }
    return ok;
}

bool CCypherLog::EncryptAndWrite(const std::uint8_t* bytes, std::uint32_t count) {
    bool ok = true;
    while (count > 0) {
        // The cipher may emit one block more than it is given (bytes pending from before), so a
        // block of the free space stays in reserve. A buffer with no room beyond that block
        // cannot hold any ciphertext: nothing is written.
        const std::uint32_t room = cipherBuffer_.FreeSpace();
        if (room <= kBlockSize) {
            break;
        }
        const std::uint32_t chunk = std::min({count, room - kBlockSize, kMaxChunk});
        std::uint8_t* out = cipherBuffer_.WritePointer(chunk + kBlockSize);
        int produced = 0;
        if (out == nullptr ||
            EVP_EncryptUpdate(cipher_, out, &produced, bytes, static_cast<int>(chunk)) != 1) {
            return false;
        }
        bytes += chunk;
        count -= chunk;
        // No output just means less than a block is pending inside the cipher; the rest of the
        // input still has to go in.
        if (produced > 0) {
            cipherBuffer_.Commit(static_cast<std::uint32_t>(produced));
            ok = WriteFile(cipherBuffer_.Data(), cipherBuffer_.Size());
            cipherBuffer_.Clear();
        }
    }
    return ok;
}

bool CCypherLog::FinishStream() {
    bool ok = false;
    std::uint8_t* out = cipherBuffer_.WritePointer(kBlockSize);
    int produced = 0;
    if (out != nullptr && EVP_EncryptFinal_ex(cipher_, out, &produced) == 1) {
        cipherBuffer_.Commit(static_cast<std::uint32_t>(produced));
        ok = WriteFile(cipherBuffer_.Data(), cipherBuffer_.Size());
    }
    cipherBuffer_.Clear();
    return ok;
}

void CCypherLog::FreeCipher() {
    EVP_CIPHER_CTX_free(cipher_);
    cipher_ = nullptr;
}

bool CCypherLog::Close() {
    if (cipher_ != nullptr) {
        if (IsOpen()) {
            FinishStream();
        }
        FreeCipher();
    }
    return CloseFile();
}
