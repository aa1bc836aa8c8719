#include "image/placeholders.h"

#include <cstring>

#include "platform/text.h"

namespace {

// The blocks themselves: marker, zero, zeroed value area. They are referenced only through
// volatile reads so the compiler never folds their (patchable) contents into the code; "used"
// keeps them in the binary. The marker texts exist in the binary only here: everything that needs
// a marker reads it from these arrays. They are deliberately not const (and never written): the
// debug information of a const array repeats its initial bytes, which would put a second copy of
// every marker after the real block.
__attribute__((used)) char kServerUrlBlock[145] = "SERVER_URL_HERE:";
__attribute__((used)) char kUpdatePathBlock[146] = "UPDATE_PATH_HERE:";
__attribute__((used)) char kLanguageBlock[47] = "LANGUAGE_HERE:";
__attribute__((used)) char kAffiliateIdBlock[83] = "AFFILIATE_ID_HERE:";
__attribute__((used)) char kReferrerIdBlock[82] = "REFERRER_ID_HERE:";
__attribute__((used)) char kPromoCodeBlock[80] = "PROMOCODE_HERE:";
__attribute__((used)) char kServerListUrlBlock[534] = "SERVER_LIST_URL_HERE:";
static_assert(sizeof(kServerListUrlBlock) == sizeof("SERVER_LIST_URL_HERE:") + 512);
// Two keys of 64 hex digits, a blank and the terminating zero fit with room to spare.
__attribute__((used)) char kReleaseKeysBlock[211] = "RELEASE_KEYS_HERE:";
static_assert(sizeof(kReleaseKeysBlock) == sizeof("RELEASE_KEYS_HERE:") + 192);

const std::array<PlaceholderLayout, 8> kLayouts = {{
    {Placeholder::ServerUrl, "SERVER_URL", 133, 16, 128},
    {Placeholder::UpdatePath, "UPDATE_PATH", 134, 17, 128},
    {Placeholder::Language, "LANGUAGE", 135, 14, 32},
    {Placeholder::AffiliateId, "AFFILIATE_ID", 136, 18, 64},
    {Placeholder::ReferrerId, "REFERRER_ID", 137, 17, 64},
    {Placeholder::PromoCode, "PROMOCODE", 138, 15, 64},
    {Placeholder::ServerListUrl, "SERVER_LIST_URL", 139, 21, 512},
    {Placeholder::ReleaseKeys, "RELEASE_KEYS", 140, 18, 192},
}};

const volatile char* BlockOf(Placeholder which) {
    switch (which) {
        case Placeholder::ServerUrl:
            return kServerUrlBlock;
        case Placeholder::UpdatePath:
            return kUpdatePathBlock;
        case Placeholder::Language:
            return kLanguageBlock;
        case Placeholder::AffiliateId:
            return kAffiliateIdBlock;
        case Placeholder::ReferrerId:
            return kReferrerIdBlock;
        case Placeholder::PromoCode:
            return kPromoCodeBlock;
        case Placeholder::ServerListUrl:
            return kServerListUrlBlock;
        case Placeholder::ReleaseKeys:
            return kReleaseKeysBlock;
    }
    return kServerUrlBlock;
}

const PlaceholderLayout& LayoutOf(Placeholder which) {
    return kLayouts[static_cast<std::size_t>(which)];
}

std::string ReadZeroTerminated(const volatile char* p, std::size_t max) {
    std::string out;
    for (std::size_t i = 0; i < max; ++i) {
        const char c = p[i];
        if (c == '\0') break;
        out += c;
    }
    return out;
}

}  // namespace

const std::array<PlaceholderLayout, 8>& PlaceholderLayouts() { return kLayouts; }

std::string PlaceholderMarker(Placeholder which) {
    return ReadZeroTerminated(BlockOf(which), LayoutOf(which).markerLength);
}

std::string ReadPlaceholder(Placeholder which) {
    const PlaceholderLayout& layout = LayoutOf(which);
    return ReadZeroTerminated(BlockOf(which) + layout.markerLength + 1, layout.valueSize);
}

std::string ReadPlaceholderFromImage(std::string_view image, Placeholder which) {
    const PlaceholderLayout& layout = LayoutOf(which);
    const std::string marker = PlaceholderMarker(which);
    const auto at = platform::FindLast(image, marker);
    if (at == std::string_view::npos) return {};
    const std::size_t value = at + layout.markerLength + 1;
    if (value >= image.size()) return {};
    const std::string_view area = image.substr(value, layout.valueSize);
    return std::string(area.substr(0, area.find('\0')));
}
