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

std::string FormatFileVersion(const FileVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) +
           "." + std::to_string(v.revision);
}
