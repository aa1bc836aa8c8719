// The publisher's side of release signatures: making an Ed25519 key pair, reading signing keys,
// and the text of "update.sig" for a manifest (update/release_signature.h reads and checks it).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "update/release_signature.h"

namespace publish {

// A private Ed25519 key read from a PEM file, with its public half. Movable, not copyable.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;

    // Reads a PEM private key ("-----BEGIN PRIVATE KEY-----"); false with the reason for
    // anything but an Ed25519 key.
    bool Load(std::string_view pem, std::string& error);
    const ReleaseKey& PublicKey() const { return public_; }
    std::string Id() const { return ReleaseKeyId(public_); }
    // The Ed25519 signature over bytes; false when OpenSSL fails.
    bool Sign(std::string_view bytes, ReleaseSignatureBytes& signature) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
    ReleaseKey public_{};
};

// Writes a new key pair: the private key (PEM, mode 0600) and the public key (PEM). Refuses
// when either file exists, so a key in use is never overwritten. False with the reason.
bool GenerateKeyPair(const std::string& privatePath, const std::string& publicPath,
                     std::string& publicId, std::string& error);

// Reads the signing key at path; a key file that others may read is refused, as ssh refuses
// one. False with the reason (naming the file).
bool LoadSigningKey(const std::string& path, SigningKey& key, std::string& error);

// The text of "update.sig": one line per key, each signing the manifest text exactly.
bool SignatureFileFor(std::string_view manifest, const std::vector<SigningKey>& keys,
                      std::string& text, std::string& error);

}  // namespace publish
