// Release signatures: the Ed25519 public keys a launcher is branded with, the detached signature
// file "update.sig" served beside the manifest, its verification against the manifest text, and
// the SHA-256 digests the manifest gives for packages and the launcher build.
//
// The signature covers the manifest text exactly as the launcher parses it: the plain
// "update.xml" body, which is also the member "update.xml" of the archived form, so one signature
// serves both forms. Free functions without state; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A raw Ed25519 public key.
using ReleaseKey = std::array<unsigned char, 32>;
using ReleaseSignatureBytes = std::array<unsigned char, 64>;

// A launcher carries at most this many keys: the current one and, during a rotation, the next.
constexpr std::size_t kMaxReleaseKeys = 2;
// The name of the signature file beside the manifest.
constexpr const char* kSignatureFileName = "update.sig";
// A signature file is never larger than this, nor holds more lines.
constexpr std::size_t kSignatureFileMaxBytes = 4096;
constexpr std::size_t kMaxSignatureLines = 8;

// The key's short name in logs and in "update.sig": the first 8 bytes of the SHA-256 of the raw
// key, as 16 lower-case hex digits.
std::string ReleaseKeyId(const ReleaseKey& key);
// The ids of keys, separated by ", ".
std::string FormatReleaseKeyIds(const std::vector<ReleaseKey>& keys);

// The text of the RELEASE_KEYS block: each key as 64 hex digits, separated by one blank.
std::string FormatReleaseKeys(const std::vector<ReleaseKey>& keys);
// Reads that text: 1 to kMaxReleaseKeys keys of 64 hex digits separated by blanks; an empty
// text gives no keys. False, with the reason, for anything else.
bool ParseReleaseKeys(std::string_view text, std::vector<ReleaseKey>& keys, std::string& error);

// The raw key of a PEM file holding an Ed25519 public key ("-----BEGIN PUBLIC KEY-----").
bool ReadReleaseKeyPem(std::string_view pem, ReleaseKey& key, std::string& error);

// One line of "update.sig": "ed25519 <key id> <signature as 128 hex digits>".
struct SignatureLine {
    std::string keyId;
    ReleaseSignatureBytes signature{};
};

std::string FormatSignatureLine(const SignatureLine& line);
// Reads a signature file: one signature per line (line ends "\n" or "\r\n"; blank lines are
// skipped), 1 to kMaxSignatureLines of them, at most kSignatureFileMaxBytes. False, with the
// line and what is wrong in error, for anything else.
bool ParseSignatureFile(std::string_view text, std::vector<SignatureLine>& lines,
                        std::string& error);

struct SignatureCheck {
    bool ok = false;
    std::string keyId;   // the key whose signature matched
    std::string reason;  // why not, for the log and the message box
};

// Whether one line of the signature file is a valid signature over manifest by one of keys (the
// line names the key by its id; the id only picks the key, the signature decides).
SignatureCheck VerifyManifestSignature(std::string_view manifest, std::string_view signatureFile,
                                       const std::vector<ReleaseKey>& keys);

// Ed25519 over bytes with one key; false also for a key OpenSSL does not take.
bool VerifyEd25519(const ReleaseKey& key, const ReleaseSignatureBytes& signature,
                   std::string_view bytes);

// SHA-256 of bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);
// Whether text is a SHA-256 as the manifest writes it: 64 hex digits (either letter case).
bool IsSha256Text(std::string_view text);
// Whether the SHA-256 of bytes is the one given as text (hex digits in either letter case).
bool MatchesSha256(std::string_view bytes, std::string_view expected);

// The keys this launcher accepts: the RELEASE_KEYS block when it is branded, otherwise the
// build's LAUNCHER_RELEASE_KEYS (none when that is empty too). False, with the reason, when the
// text there is not a list of keys: the launcher then accepts no release at all.
bool OwnReleaseKeys(std::vector<ReleaseKey>& keys, std::string& error);
