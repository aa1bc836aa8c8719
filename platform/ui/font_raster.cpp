/*
 * Opens a font face for a FontRequest and renders lines of text into coverage masks. Open checks
 * the height, asks fontconfig (MatchFace) for the best scalable face, and opens its file with
 * SDL_ttf. It then adds synthetic bold, italic and underline styles and sizes the face, either to
 * a cell height by binary search (SetCellHeight) or to an em size. Face pairs the open font with
 * one TTF_Init, so the library stays initialised while a RasterFont lives. Width and Rasterise
 * measure and render through that face, and TextShapingAvailable opens a face of its own to probe
 * the library.
 */
#include "platform/ui/font_raster.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>

namespace platform {
namespace {

// Cell heights beyond this are refused: no dialog draws text that large.
constexpr int kMaxHeight = 2048;

// What MatchFace reads from fontconfig's chosen pattern; weight and slant are on fontconfig's
// scales, not OpenType's.
struct Match {
    std::string file;
    int index = 0;
    std::vector<std::string> families;  // every family name the face answers to
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
};

bool MatchFace(const FontRequest& request, Match& match, std::string& error) {
    if (!FcInit()) {
        error = "fontconfig could not be initialised";
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    if (!request.family.empty()) {
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(request.family.c_str()));
    }
    // A weight of 0 means normal, so it is sent as OpenType 400, and FcWeightFromOpenType maps it
    // onto fontconfig's scale.
    FcPatternAddInteger(pattern, FC_WEIGHT,
                        FcWeightFromOpenType(request.weight > 0 ? request.weight : 400));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Configuration and default substitution must run before FcFontMatch, so that family aliases
    // and unset properties are filled in.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    // The query pattern is no longer needed; found is a separate pattern, destroyed on every path
    // below.
    FcPatternDestroy(pattern);
    if (found == nullptr) {
        error = "fontconfig knows no font at all";
        return false;
    }
    FcChar8* file = nullptr;
    if (FcPatternGetString(found, FC_FILE, 0, &file) != FcResultMatch) {
        FcPatternDestroy(found);
        error = "fontconfig matched a font without a file";
        return false;
    }
    match.file = reinterpret_cast<const char*>(file);
    // A missing index, weight or slant leaves match's defaults: index 0, regular, roman.
    FcPatternGetInteger(found, FC_INDEX, 0, &match.index);
    FcPatternGetInteger(found, FC_WEIGHT, 0, &match.weight);
    FcPatternGetInteger(found, FC_SLANT, 0, &match.slant);
    FcChar8* family = nullptr;
    // Collects every family name in fontconfig's order, so Open can compare the request against
    // all of them.
    for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        match.families.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcPatternDestroy(found);
    return true;
}

// The largest size whose cell is at most `height` pixels. The size is set as 1 point at a
// resolution of `dpi`, which steps the em by 1/72 pixel, so every cell height is reachable.
bool SetCellHeight(TTF_Font* font, int height) {
    unsigned low = 72;  // a 1-pixel em: FreeType refuses smaller ones
    // A dpi of high makes the em 4 * height pixels, the largest size the search tries.
    unsigned high = static_cast<unsigned>(height) * 72 * 4;
    if (TTF_SetFontSizeDPI(font, 1, low, low) != 0) return false;
    while (low < high) {
        // Rounding the midpoint up keeps low = middle from looping: with low 72 and high 73,
        // middle is 73.
        const unsigned middle = low + (high - low + 1) / 2;
        if (TTF_SetFontSizeDPI(font, 1, middle, middle) != 0) return false;
        // If even the 1-pixel em is taller than height, the search ends at 72 dpi.
        if (TTF_FontHeight(font) <= height) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // Reapplies the winner, since the last size tried may have been too tall.
    return TTF_SetFontSizeDPI(font, 1, low, low) == 0;
}

}  // namespace

// The opened face; keeps the font library initialised while it lives (TTF_Init counts).
struct RasterFont::Face {
    TTF_Font* font = nullptr;

    // Closes the font before TTF_Quit; this balances the TTF_Init done in Open before the Face was
    // made, even when opening failed.
    ~Face() {
        if (font != nullptr) TTF_CloseFont(font);
        TTF_Quit();
    }
};

RasterFont::RasterFont(std::unique_ptr<Face> face) : face_(std::move(face)) {}
RasterFont::~RasterFont() = default;

std::unique_ptr<RasterFont> RasterFont::Open(const FontRequest& request, std::string& error) {
    // A height of 0 and magnitudes beyond kMaxHeight are refused before fontconfig is touched.
    if (request.height == 0 || request.height > kMaxHeight || request.height < -kMaxHeight) {
        error = "font height " + std::to_string(request.height) + " is out of range";
        return nullptr;
    }
    Match match;
    if (!MatchFace(request, match, error)) return nullptr;
    if (TTF_Init() != 0) {
        error = std::string("the font library could not be initialised: ") + TTF_GetError();
        return nullptr;
    }
    auto face = std::make_unique<Face>();
    // The point size 1 is replaced by the sizing below.
    face->font = TTF_OpenFontIndex(match.file.c_str(), 1, match.index);
    if (face->font == nullptr) {
        error = "cannot open " + match.file + ": " + TTF_GetError();
        return nullptr;
    }
    int style = TTF_STYLE_NORMAL;
    // Bold is synthesised only for a request of 600 or more when the matched face is lighter than
    // demibold; a face that is already bold is left alone.
    if (request.weight >= 600 && match.weight < FC_WEIGHT_DEMIBOLD) style |= TTF_STYLE_BOLD;
    if (request.italic && match.slant == FC_SLANT_ROMAN) style |= TTF_STYLE_ITALIC;
    if (request.underline) style |= TTF_STYLE_UNDERLINE;
    TTF_SetFontStyle(face->font, style);
    // A positive height is a cell height found by search. A negative one is an em in pixels,
    // because size -height at 72 dpi is -height pixels: -12 gives a 12-pixel em.
    const bool sized = request.height > 0
                           ? SetCellHeight(face->font, request.height)
                           : TTF_SetFontSizeDPI(face->font, -request.height, 72, 72) == 0;
    if (!sized) {
        error = "cannot size " + match.file + ": " + TTF_GetError();
        return nullptr;
    }

    std::unique_ptr<RasterFont> result(new RasterFont(std::move(face)));
    result->file_ = match.file;
    // A face without family names reports its file path as Family().
    result->family_ = match.families.empty() ? match.file : match.families.front();
    // Substituted only when a family was asked for and none of the face's names equals it,
    // ignoring ASCII case; an empty request is never substituted.
    result->substituted_ =
        !request.family.empty() &&
        std::none_of(match.families.begin(), match.families.end(), [&](const std::string& name) {
            return strcasecmp(name.c_str(), request.family.c_str()) == 0;
        });
    return result;
}

int RasterFont::Height() const { return TTF_FontHeight(face_->font); }

int RasterFont::Width(std::string_view utf8) const {
    if (utf8.empty()) return 0;
    // SDL_ttf takes a terminated string, so the view is copied.
    const std::string text(utf8);
    int width = 0;
    int height = 0;
    // A layout failure reports width 0, the same as empty text.
    if (TTF_SizeUTF8(face_->font, text.c_str(), &width, &height) != 0) return 0;
    return width;
}

bool RasterFont::Rasterise(std::string_view utf8, CoverageMask& mask, std::string& error) const {
    // The mask is reset first, so a failure or empty text leaves it empty.
    mask = CoverageMask{};
    if (utf8.empty()) return true;
    const std::string text(utf8);
    // Blended rendering leaves the coverage in the alpha channel of an ARGB8888 surface.
    SDL_Surface* surface =
        TTF_RenderUTF8_Blended(face_->font, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (surface == nullptr) {
        error = std::string("cannot render text with ") + file_ + ": " + TTF_GetError();
        return false;
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    mask.width = surface->w;
    // Rows below the cell height are dropped, so the mask is never taller than Height().
    mask.height = std::min(surface->h, Height());
    // Rounds the width up to a multiple of 4: width 13 gives stride 16, and the padding bytes stay
    // 0.
    mask.stride = (mask.width + 3) & ~3;
    mask.coverage.assign(static_cast<std::size_t>(mask.stride) * mask.height, 0);
    const int alphaShift = surface->format->Ashift;
    for (int y = 0; y < mask.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch);
        std::uint8_t* out = mask.coverage.data() + static_cast<std::size_t>(y) * mask.stride;
        for (int x = 0; x < mask.width; ++x) {
            // Shifting by the format's alpha position and keeping the low 8 bits takes the alpha
            // byte as coverage.
            out[x] = static_cast<std::uint8_t>(row[x] >> alphaShift);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    return true;
}

bool TextShapingAvailable() {
    Match match;
    std::string error;
    // The default face is enough for the probe; short-circuiting means TTF_Quit below runs only
    // after TTF_Init succeeded.
    if (!MatchFace({}, match, error) || TTF_Init() != 0) return false;
    bool available = false;
    // Only a build with HarfBuzz accepts a script to shape with.
    if (TTF_Font* font = TTF_OpenFontIndex(match.file.c_str(), 12, match.index)) {
        // A zero return means the library accepted a script name.
        available = TTF_SetFontScriptName(font, "Latn") == 0;
        TTF_CloseFont(font);
    }
    TTF_Quit();
    return available;
}

}  // namespace platform
