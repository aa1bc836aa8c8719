// Fuzzes the signature file "update.sig" and the key block text: parsing never accepts what it
// cannot write back, and a check against a fixed key never accepts a forged file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/release_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<SignatureLine> lines;
    std::string error;
    if (ParseSignatureFile(input, lines, error)) {
        if (lines.empty() || lines.size() > kMaxSignatureLines) __builtin_trap();
        for (const SignatureLine& line : lines) {
            std::vector<SignatureLine> again;
            if (!ParseSignatureFile(FormatSignatureLine(line), again, error) || again.size() != 1 ||
                again[0].keyId != line.keyId || again[0].signature != line.signature) {
                __builtin_trap();
            }
        }
    } else if (!lines.empty() || error.empty()) {
        __builtin_trap();
    }
    // The input as a signature of itself under a fixed key whose private half was thrown away:
    // it must never verify.
    std::vector<ReleaseKey> fixed;
    if (!ParseReleaseKeys("3c194926e0e120d54eac3793cdcf98efdfeb07ed7975d2767ee7723c65f2ac69", fixed,
                          error)) {
        __builtin_trap();
    }
    if (VerifyManifestSignature(input, input, fixed).ok) __builtin_trap();

    std::vector<ReleaseKey> keys;
    if (ParseReleaseKeys(input, keys, error)) {
        if (keys.size() > kMaxReleaseKeys) __builtin_trap();
        std::vector<ReleaseKey> again;
        if (!ParseReleaseKeys(FormatReleaseKeys(keys), again, error) || again != keys) {
            __builtin_trap();
        }
    } else if (!keys.empty()) {
        __builtin_trap();
    }
    return 0;
}
