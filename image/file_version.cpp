#include "image/file_version.h"

#include <cstdint>
#include <cstring>

#include "platform/text.h"

namespace {

// Marker (16 bytes), then the most and least significant 32-bit parts, little-endian, as in a
// fixed file-version block: major = high word of the first, minor = its low word, build and
// revision the words of the second.
struct VersionRecord {
    char marker[16];
    std::uint32_t mostSignificant;
    std::uint32_t leastSignificant;
};

// Not const, for the same reason as the placeholder blocks: the debug information of a const
// object would repeat the record.
__attribute__((used)) VersionRecord kVersionRecord = {
    {'L', 'N', 'C', 'H', '_', 'F', 'I', 'L', 'E', 'V', 'E', 'R', 'S', 'I', 'O', 'N'},
    (LAUNCHER_VERSION_MAJOR << 16) | LAUNCHER_VERSION_MINOR,
    (LAUNCHER_VERSION_PATCH << 16) | LAUNCHER_VERSION_TWEAK,
};

FileVersion FromParts(std::uint32_t ms, std::uint32_t ls) {
    return {ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF};
}

}  // namespace

FileVersion OwnFileVersion() {
    const volatile VersionRecord* record = &kVersionRecord;
    return FromParts(record->mostSignificant, record->leastSignificant);
}

std::optional<FileVersion> ReadFileVersion(std::string_view image) {
    // The marker is taken from this program's own record, so it occurs nowhere else in the binary.
    char marker[sizeof kVersionRecord.marker];
    const volatile char* own = kVersionRecord.marker;
    for (std::size_t i = 0; i < sizeof marker; ++i) marker[i] = own[i];
    const auto at = platform::FindLast(image, std::string_view(marker, sizeof marker));
    if (at == std::string_view::npos || at + sizeof(VersionRecord) > image.size())
        return std::nullopt;
    std::uint32_t ms = 0, ls = 0;
    std::memcpy(&ms, image.data() + at + sizeof marker, 4);
    std::memcpy(&ls, image.data() + at + sizeof marker + 4, 4);
    return FromParts(ms, ls);
}

std::optional<FileVersion> ParseFileVersion(std::string_view text) {
    unsigned parts[4] = {};
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        unsigned value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        if (at == start || value > 0xFFFF) return std::nullopt;
        parts[i] = value;
    }
    if (at != text.size()) return std::nullopt;
    return FileVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::string FormatFileVersion(const FileVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) +
           "." + std::to_string(v.revision);
}
