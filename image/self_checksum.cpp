#include "image/self_checksum.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/crc32.h"
#include "image/placeholders.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

std::uint32_t SelfChecksumOfImage(std::string_view image) {
    // Excluded stretches: from the last occurrence of each marker, one block long (cut at the end
    // of the image). Overlapping or touching stretches are merged, so no byte of any block is
    // ever counted.
    std::vector<std::pair<std::size_t, std::size_t>> excluded;
    for (const PlaceholderLayout& layout : PlaceholderLayouts()) {
        const auto at = platform::FindLast(image, PlaceholderMarker(layout.which));
        if (at == std::string_view::npos) continue;
        excluded.emplace_back(at, std::min(image.size(), at + layout.blockSize()));
    }
    std::sort(excluded.begin(), excluded.end());

    // The running value starts at 0xFFFFFFFF in the chaining convention: the first stretch is
    // processed with an all-zero register.
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t pos = 0;
    for (const auto& [begin, end] : excluded) {
        if (begin > pos) crc = Crc32(crc, image.data() + pos, begin - pos);
        pos = std::max(pos, end);
    }
    if (pos < image.size()) crc = Crc32(crc, image.data() + pos, image.size() - pos);
    return crc;
}

SelfChecksumResult SelfChecksumOfFile(const std::string& path) {
    SelfChecksumResult result;
    std::string image;
    constexpr int kAttempts = 11;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (platform::ReadWholeFile(path, image, &result.error)) {
            result.ok = true;
            result.error = 0;
            result.checksum = SelfChecksumOfImage(image);
            return result;
        }
        platform::SleepMs(250);
    }
    return result;
}

SelfChecksumResult SelfChecksum() { return SelfChecksumOfFile(platform::OwnExecutablePath()); }
