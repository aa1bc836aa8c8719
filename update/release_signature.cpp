/*
 * Parses and formats release-key and signature texts and checks them with OpenSSL. Hex helpers
 * convert between raw bytes and digits, Words splits a line into fields, and Sha256 serves both
 * key ids and package digests. VerifyManifestSignature parses update.sig and matches each line to
 * an accepted key by id, where the id is the first 8 digest bytes of the key in hex. It then runs
 * VerifyEd25519 over the manifest bytes, and the first line that verifies wins. OpenSSL objects
 * are held in unique_ptr with the deleters below, so every early return frees them.
 */
#include "update/release_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>

#include "image/placeholders.h"

namespace {

// Deleters that let unique_ptr release OpenSSL objects on every return path of ReadReleaseKeyPem
// and VerifyEd25519.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kAlgorithm = "ed25519";

// Two lower-case digits per byte, high nibble first: byte 0xA7 gives "a7".
std::string Hex(const unsigned char* bytes, std::size_t size) {
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Returns -1 for any character that is not a hex digit of either case, and FromHex turns that into
// a failure.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly 2 * size hex digits into bytes.
bool FromHex(std::string_view text, unsigned char* bytes, std::size_t size) {
    // The length is checked before any byte is written; a bad digit later can leave bytes partly
    // filled, and every caller then discards them.
    if (text.size() != size * 2) return false;
    for (std::size_t i = 0; i < size; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return true;
}

// False unless OpenSSL succeeds and reports the full 32 bytes, so digest is only used when
// completely filled.
bool Sha256(std::string_view bytes, unsigned char (&digest)[32]) {
    unsigned int length = 0;
    return EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) == 1 &&
           length == 32;
}

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    // Runs of blanks and tabs count as one separator, and leading or trailing ones give no empty
    // word: " ed25519\t ab " yields "ed25519" and "ab". The last word has no separator after it,
    // so npos is clamped to the line's size.
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

}  // namespace

std::string ReleaseKeyId(const ReleaseKey& key) {
    unsigned char digest[32];
    // When hashing fails, the id falls back to 16 '0' digits and keeps the 16-digit form.
    if (!Sha256(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), digest)) {
        return std::string(16, '0');
    }
    // Only the first 8 of the 32 digest bytes are kept, giving 16 digits.
    return Hex(digest, 8);
}

std::string FormatReleaseKeyIds(const std::vector<ReleaseKey>& keys) {
    std::string text;
    for (const ReleaseKey& key : keys) {
        if (!text.empty()) text += ", ";
        text += ReleaseKeyId(key);
    }
    return text;
}

std::string FormatReleaseKeys(const std::vector<ReleaseKey>& keys) {
    std::string text;
    for (const ReleaseKey& key : keys) {
        if (!text.empty()) text += ' ';
        text += Hex(key.data(), key.size());
    }
    return text;
}

bool ParseReleaseKeys(std::string_view text, std::vector<ReleaseKey>& keys, std::string& error) {
    keys.clear();
    const std::vector<std::string_view> words = Words(text);
    // The count is checked before any key is decoded, so three well-formed keys are refused as a
    // whole.
    if (words.size() > kMaxReleaseKeys) {
        error = "more than " + std::to_string(kMaxReleaseKeys) + " release keys";
        return false;
    }
    for (std::string_view word : words) {
        ReleaseKey key{};
        // On a bad word the keys decoded so far are dropped, so the caller never sees a partial
        // list; the quoted word is cut to 80 characters.
        if (!FromHex(word, key.data(), key.size())) {
            keys.clear();
            error =
                "a release key is not 64 hex digits: \"" + std::string(word.substr(0, 80)) + "\"";
            return false;
        }
        keys.push_back(key);
    }
    return true;
}

bool ReadReleaseKeyPem(std::string_view pem, ReleaseKey& key, std::string& error) {
    // The BIO reads the PEM text in place from pem's buffer, with the size narrowed to the int
    // that OpenSSL takes.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        error = "out of memory";
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!pkey) {
        error = "not a PEM public key";
        return false;
    }
    // A well-formed PEM key of another type, such as RSA or EC, is refused here rather than
    // failing later at verification.
    if (EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) {
        error = "the public key is not an Ed25519 key";
        return false;
    }
    // length goes in as the room in key and comes back as the number of bytes written; anything
    // but 32 is refused.
    std::size_t length = key.size();
    if (EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &length) != 1 || length != key.size()) {
        error = "the Ed25519 public key cannot be read";
        return false;
    }
    return true;
}

std::string FormatSignatureLine(const SignatureLine& line) {
    return std::string(kAlgorithm) + " " + line.keyId + " " +
           Hex(line.signature.data(), line.signature.size());
}

bool ParseSignatureFile(std::string_view text, std::vector<SignatureLine>& lines,
                        std::string& error) {
    lines.clear();
    if (text.size() > kSignatureFileMaxBytes) {
        error = "update.sig is " + std::to_string(text.size()) + " bytes; at most " +
                std::to_string(kSignatureFileMaxBytes) + " are accepted";
        return false;
    }
    // number counts every line, blank ones too, so the line number in an error matches the file.
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // For a last line without a newline, at becomes size + 1 and ends the loop; a final "\n"
        // adds no extra empty line.
        at = end + 1;
        ++number;
        // Dropping the '\r' of a "\r\n" ending before the split makes a CRLF file parse like an LF
        // one.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> words = Words(line);
        if (words.empty()) continue;
        const std::string where = "update.sig line " + std::to_string(number) + ": ";
        SignatureLine parsed;
        if (words.size() != 3 || words[0] != kAlgorithm) {
            error = where + "expected \"ed25519 <key id> <signature>\"";
            lines.clear();
            return false;
        }
        unsigned char id[8];
        if (!FromHex(words[1], id, sizeof id)) {
            error = where + "the key id is not 16 hex digits";
            lines.clear();
            return false;
        }
        if (!FromHex(words[2], parsed.signature.data(), parsed.signature.size())) {
            error = where + "the signature is not 128 hex digits";
            lines.clear();
            return false;
        }
        // The limit is checked only when a ninth valid line arrives, so exactly kMaxSignatureLines
        // are accepted and blank lines never count.
        if (lines.size() == kMaxSignatureLines) {
            error =
                "update.sig holds more than " + std::to_string(kMaxSignatureLines) + " signatures";
            lines.clear();
            return false;
        }
        // The id is re-written in lower case from the decoded bytes, so an upper-case id in the
        // file still equals ReleaseKeyId's output.
        parsed.keyId = Hex(id, sizeof id);
        lines.push_back(std::move(parsed));
    }
    if (lines.empty()) {
        error = "update.sig holds no signature";
        return false;
    }
    return true;
}

bool VerifyEd25519(const ReleaseKey& key, const ReleaseSignatureBytes& signature,
                   std::string_view bytes) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    // Ed25519 takes no separate digest, so it is set up with none and verified in one shot over
    // the whole message.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size()) == 1;
}

SignatureCheck VerifyManifestSignature(std::string_view manifest, std::string_view signatureFile,
                                       const std::vector<ReleaseKey>& keys) {
    SignatureCheck check;
    std::vector<SignatureLine> lines;
    if (!ParseSignatureFile(signatureFile, lines, check.reason)) return check;
    std::string signedBy;
    // Each line is tried against each key whose id it names; the first line that verifies returns
    // at once with the reason cleared.
    for (const SignatureLine& line : lines) {
        for (const ReleaseKey& key : keys) {
            if (ReleaseKeyId(key) != line.keyId) continue;
            if (VerifyEd25519(key, line.signature, manifest)) {
                check.ok = true;
                check.keyId = line.keyId;
                check.reason.clear();
                return check;
            }
            // A matching id with a failing signature records this reason, and a later line may
            // overwrite it; it also suppresses the unknown-key message below.
            check.reason = "the signature by key " + line.keyId +
                           " does not match the manifest (changed after it was signed)";
        }
        if (!signedBy.empty()) signedBy += ", ";
        signedBy += line.keyId;
    }
    // A reason that is still empty means no line named an accepted key: the message lists every id
    // in the file and the accepted ids, or "no key" when keys is empty.
    if (check.reason.empty()) {
        const std::string accepted = FormatReleaseKeyIds(keys);
        check.reason = "update.sig is signed by key " + signedBy + "; this launcher accepts " +
                       (accepted.empty() ? std::string("no key") : "key " + accepted);
    }
    return check;
}

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[32];
    if (!Sha256(bytes, digest)) return {};
    return Hex(digest, sizeof digest);
}

bool IsSha256Text(std::string_view text) {
    unsigned char digest[32];
    return FromHex(text, digest, sizeof digest);
}

bool MatchesSha256(std::string_view bytes, std::string_view expected) {
    unsigned char wanted[32];
    unsigned char digest[32];
    // Comparing decoded bytes instead of text makes the letter case of expected irrelevant; a
    // malformed expected value is simply no match.
    if (!FromHex(expected, wanted, sizeof wanted) || !Sha256(bytes, digest)) return false;
    return std::equal(std::begin(digest), std::end(digest), std::begin(wanted));
}

bool OwnReleaseKeys(std::vector<ReleaseKey>& keys, std::string& error) {
    // A branded block wins over the build's own keys.
    std::string text = ReadPlaceholder(Placeholder::ReleaseKeys);
#ifdef LAUNCHER_RELEASE_KEYS
    // The build's keys are used only for an empty placeholder; a non-empty but malformed block is
    // not replaced by them, and the call fails.
    if (text.empty()) text = LAUNCHER_RELEASE_KEYS;
#endif
    if (ParseReleaseKeys(text, keys, error)) return true;
    error = "the launcher's release keys are unreadable: " + error;
    return false;
}
