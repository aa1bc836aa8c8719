#include "tools/publish/release_signing.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

#include "platform/fs.h"
#include "platform/private_file.h"

namespace publish {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

struct SigningKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

SigningKey::SigningKey() = default;
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

bool SigningKey::Load(std::string_view pem, std::string& error) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    auto key = std::make_unique<Key>();
    if (bio) key->pkey = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (key->pkey == nullptr) {
        error = "not a PEM private key (an unencrypted \"BEGIN PRIVATE KEY\" block)";
        return false;
    }
    if (EVP_PKEY_get_id(key->pkey) != EVP_PKEY_ED25519) {
        error = "the private key is not an Ed25519 key";
        return false;
    }
    std::size_t length = public_.size();
    if (EVP_PKEY_get_raw_public_key(key->pkey, public_.data(), &length) != 1 ||
        length != public_.size()) {
        error = "the public half of the key cannot be read";
        return false;
    }
    key_ = std::move(key);
    return true;
}

bool SigningKey::Sign(std::string_view bytes, ReleaseSignatureBytes& signature) const {
    if (!key_) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey) != 1) {
        return false;
    }
    std::size_t length = signature.size();
    return EVP_DigestSign(ctx.get(), signature.data(), &length,
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size()) == 1 &&
           length == signature.size();
}

bool GenerateKeyPair(const std::string& privatePath, const std::string& publicPath,
                     std::string& publicId, std::string& error) {
    for (const std::string& path : {privatePath, publicPath}) {
        if (platform::PathExists(path)) {
            error = path +
                    " exists; a key is never overwritten (remove it first if it is no "
                    "longer used)";
            return false;
        }
    }
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    std::unique_ptr<BIO, BioFree> privateBio(BIO_new(BIO_s_mem()));
    std::unique_ptr<BIO, BioFree> publicBio(BIO_new(BIO_s_mem()));
    if (!pkey || !privateBio || !publicBio ||
        PEM_write_bio_PrivateKey(privateBio.get(), pkey.get(), nullptr, nullptr, 0, nullptr,
                                 nullptr) != 1 ||
        PEM_write_bio_PUBKEY(publicBio.get(), pkey.get()) != 1) {
        error = "OpenSSL cannot make an Ed25519 key pair";
        return false;
    }
    ReleaseKey raw{};
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(pkey.get(), raw.data(), &length) != 1) {
        error = "OpenSSL cannot read the new public key";
        return false;
    }
    int code = 0;
    if (!platform::CreatePrivateFile(privatePath, BioText(privateBio.get()), &code)) {
        error = "cannot create " + privatePath + ": " + std::strerror(code);
        return false;
    }
    if (!platform::WriteWholeFile(publicPath, BioText(publicBio.get()), &code)) {
        platform::DeleteFile(privatePath);
        error = "cannot write " + publicPath + ": " + std::strerror(code);
        return false;
    }
    publicId = ReleaseKeyId(raw);
    return true;
}

bool LoadSigningKey(const std::string& path, SigningKey& key, std::string& error) {
    std::string pem;
    int code = 0;
    if (!platform::ReadWholeFile(path, pem, &code)) {
        error = "cannot read the signing key " + path + ": " + std::strerror(code);
        return false;
    }
    if (platform::OthersMayAccess(path)) {
        error = "the signing key " + path +
                " may be read by others than its owner; restrict it (chmod 600) first";
        return false;
    }
    if (!key.Load(pem, error)) {
        error = "the signing key " + path + ": " + error;
        return false;
    }
    return true;
}

bool SignatureFileFor(std::string_view manifest, const std::vector<SigningKey>& keys,
                      std::string& text, std::string& error) {
    text.clear();
    for (const SigningKey& key : keys) {
        SignatureLine line;
        line.keyId = key.Id();
        if (!key.Sign(manifest, line.signature)) {
            error = "OpenSSL cannot sign with key " + line.keyId;
            return false;
        }
        text += FormatSignatureLine(line) + "\n";
    }
    return true;
}

}  // namespace publish
