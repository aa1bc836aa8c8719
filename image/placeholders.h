// The eight fixed-size placeholder blocks carried in the executable. A branding tool overwrites
// the value areas in a copy of the executable; the program reads them back at run time.
// Read-only after start; any thread may read.
#pragma once

#include <array>
#include <cstddef>
#include <string>

enum class Placeholder {
    ServerUrl,
    UpdatePath,
    Language,
    AffiliateId,
    ReferrerId,
    PromoCode,
    ServerListUrl,  // where the published server list is fetched (the downloader)
    ReleaseKeys,    // the Ed25519 keys releases must be signed with (update/release_signature)
};

struct PlaceholderLayout {
    Placeholder which;
    const char* name;  // the block's name (its resource type)
    int id;
    std::size_t markerLength;  // marker text without its terminating zero
    std::size_t valueSize;     // bytes of the value area
    std::size_t blockSize() const { return markerLength + 1 + valueSize; }
};

// Layouts in block-id order (133..140).
const std::array<PlaceholderLayout, 8>& PlaceholderLayouts();

// The marker text of a block ("SERVER_URL_HERE:" ...), read from the block carried by this program.
std::string PlaceholderMarker(Placeholder which);

// The zero-terminated UTF-8 value of a block of this program; empty when unpatched.
std::string ReadPlaceholder(Placeholder which);

// The value of a block found inside another executable image (last occurrence of the marker);
// empty when the marker is missing.
std::string ReadPlaceholderFromImage(std::string_view image, Placeholder which);
