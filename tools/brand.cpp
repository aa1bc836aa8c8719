// brand: writes a distribution's values into the placeholder blocks of a copy of Launcher.exe.
//
//   brand INPUT OUTPUT [--server-url V] [--update-path V] [--language V]
//                      [--affiliate-id V] [--referrer-id V] [--promo-code V]
//                      [--server-list-url V] [--release-key PUBLIC.pem]...
//   brand INPUT                      (prints the values INPUT carries)
//
// Only the value areas change, so the copy keeps the self-checksum of INPUT; the tool checks that
// and prints it. A value that does not fit its block (with its terminating zero) is refused.
// --release-key may be given twice (a key rotation): the copy then accepts releases signed with
// either key; given at all, it replaces the keys INPUT carried.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image/placeholders.h"
#include "image/self_checksum.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "update/release_signature.h"

namespace {

const std::map<std::string, Placeholder> kOptions = {
    {"--server-url", Placeholder::ServerUrl},
    {"--update-path", Placeholder::UpdatePath},
    {"--language", Placeholder::Language},
    {"--affiliate-id", Placeholder::AffiliateId},
    {"--referrer-id", Placeholder::ReferrerId},
    {"--promo-code", Placeholder::PromoCode},
    {"--server-list-url", Placeholder::ServerListUrl},
};

int Usage() {
    std::fprintf(stderr,
                 "usage: brand INPUT OUTPUT [--server-url V] [--update-path V] [--language V]\n"
                 "                          [--affiliate-id V] [--referrer-id V] [--promo-code V]\n"
                 "                          [--server-list-url V] [--release-key PUBLIC.pem]...\n"
                 "       brand INPUT\n");
    return 2;
}

const PlaceholderLayout& LayoutOf(Placeholder which) {
    for (const PlaceholderLayout& layout : PlaceholderLayouts()) {
        if (layout.which == which) return layout;
    }
    return PlaceholderLayouts().front();
}

void PrintValues(const std::string& image) {
    for (const PlaceholderLayout& layout : PlaceholderLayouts()) {
        std::string value = ReadPlaceholderFromImage(image, layout.which);
        if (layout.which == Placeholder::ReleaseKeys) {
            // The keys by their ids, as the launcher's log and "update.sig" name them.
            std::vector<ReleaseKey> keys;
            std::string error;
            if (ParseReleaseKeys(value, keys, error)) {
                value.clear();
                for (const ReleaseKey& key : keys) {
                    value += (value.empty() ? "" : " ") + ReleaseKeyId(key);
                }
            } else {
                value = "unreadable: " + error;
            }
        }
        std::printf("%-15s %s\n", layout.name, value.c_str());
    }
}

// The value of the RELEASE_KEYS block from the PEM files; false (reported) when one is not an
// Ed25519 public key or there are too many.
bool ReleaseKeysValue(const std::vector<std::string>& paths, std::string& value) {
    if (paths.size() > kMaxReleaseKeys) {
        std::fprintf(stderr,
                     "brand: --release-key is given %zu times; a launcher holds at most %zu keys\n",
                     paths.size(), kMaxReleaseKeys);
        return false;
    }
    std::vector<ReleaseKey> keys;
    for (const std::string& path : paths) {
        std::string pem;
        int error = 0;
        if (!platform::ReadWholeFile(path, pem, &error)) {
            std::fprintf(stderr, "brand: cannot read %s: %s\n", path.c_str(), std::strerror(error));
            return false;
        }
        ReleaseKey key{};
        std::string reason;
        if (!ReadReleaseKeyPem(pem, key, reason)) {
            std::fprintf(stderr, "brand: %s: %s\n", path.c_str(), reason.c_str());
            return false;
        }
        keys.push_back(key);
    }
    value = FormatReleaseKeys(keys);
    return true;
}

// Writes value into the value area of the block in image; false (reported) when it does not fit
// or the image carries no such block.
bool WriteBlock(std::string& image, const std::string& input, const char* option,
                const PlaceholderLayout& layout, const std::string& value) {
    if (value.size() + 1 > layout.valueSize) {
        std::fprintf(stderr, "brand: %s value is %zu bytes; the %s block holds at most %zu\n",
                     option, value.size(), layout.name, layout.valueSize - 1);
        return false;
    }
    const std::string marker = PlaceholderMarker(layout.which);
    const auto at = platform::FindLast(image, marker);
    if (at == std::string::npos || at + layout.blockSize() > image.size()) {
        std::fprintf(stderr, "brand: %s carries no %s block\n", input.c_str(), layout.name);
        return false;
    }
    const std::size_t area = at + marker.size() + 1;
    image.replace(area, layout.valueSize, layout.valueSize, '\0');
    image.replace(area, value.size(), value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string input = argv[1];
    std::string image;
    int error = 0;
    if (!platform::ReadWholeFile(input, image, &error)) {
        std::fprintf(stderr, "brand: cannot read %s: %s\n", input.c_str(), std::strerror(error));
        return 1;
    }
    if (argc == 2) {
        PrintValues(image);
        std::printf("checksum        %u\n", SelfChecksumOfImage(image));
        return 0;
    }
    if (argc % 2 != 1) return Usage();
    const std::string output = argv[2];

    const std::uint32_t before = SelfChecksumOfImage(image);
    std::vector<std::string> keyFiles;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--release-key") == 0) {
            keyFiles.push_back(argv[i + 1]);
            continue;
        }
        const auto option = kOptions.find(argv[i]);
        if (option == kOptions.end()) {
            std::fprintf(stderr, "brand: unknown option %s\n", argv[i]);
            return Usage();
        }
        if (!WriteBlock(image, input, argv[i], LayoutOf(option->second), argv[i + 1])) return 1;
    }
    if (!keyFiles.empty()) {
        std::string keys;
        if (!ReleaseKeysValue(keyFiles, keys) ||
            !WriteBlock(image, input, "--release-key", LayoutOf(Placeholder::ReleaseKeys), keys)) {
            return 1;
        }
    }

    const std::uint32_t after = SelfChecksumOfImage(image);
    if (after != before) {
        std::fprintf(stderr, "brand: the checksum changed (%u -> %u); nothing written\n", before,
                     after);
        return 1;
    }
    if (!platform::WriteWholeFile(output, image, &error)) {
        std::fprintf(stderr, "brand: cannot write %s: %s\n", output.c_str(), std::strerror(error));
        return 1;
    }
    platform::SetExecutable(output);
    PrintValues(image);
    std::printf("checksum        %u\n", after);
    return 0;
}
