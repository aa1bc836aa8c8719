/*
 * Renders text with system fonts and caches the work. Open turns a FontSpec into a key and either
 * reuses or creates a CachedFace. That face owns the platform RasterFont and keeps each line's
 * width and coverage mask. SystemFont is the handle handed to controls, and it shares that face.
 * Draw fetches the line's cached mask, clips its cell to the given rectangle and blends it onto
 * the frame with pixman in the text colour.
 */
#include "skin/system_text_renderer.h"

#include <pixman.h>

#include <algorithm>
#include <unordered_map>

#include "platform/ui/font_raster.h"

namespace skin {

namespace {

// Lines kept per face before the cache starts over; a dialog's texts stay far below it.
constexpr std::size_t kMaxCachedLines = 256;

struct CachedLine {
    int width = -1;  // -1: not measured yet
    // Kept apart from the mask, so a line that failed to rasterise keeps its empty mask and is not
    // retried.
    bool rasterised = false;
    platform::CoverageMask mask;
};

}  // namespace

// One opened face and the lines drawn with it.
class CachedFace {
public:
    explicit CachedFace(std::unique_ptr<platform::RasterFont> font) : font_(std::move(font)) {}

    const platform::RasterFont& Raster() const { return *font_; }

    int Width(std::string_view utf8) {
        CachedLine& line = Line(utf8);
        if (line.width < 0) line.width = font_->Width(utf8);
        return line.width;
    }

    // The line's coverage; empty when it cannot be rendered.
    const platform::CoverageMask& Mask(std::string_view utf8) {
        CachedLine& line = Line(utf8);
        if (!line.rasterised) {
            std::string error;
            if (!font_->Rasterise(utf8, line.mask, error)) line.mask = {};
            line.rasterised = true;
        }
        return line.mask;
    }

private:
    CachedLine& Line(std::string_view utf8) {
        auto it = lines_.find(std::string(utf8));
        if (it != lines_.end()) return it->second;
        // Clearing the map drops every cached line, so a reference from Width or Mask is good only
        // until the next call that adds a line.
        if (lines_.size() >= kMaxCachedLines) lines_.clear();
        return lines_[std::string(utf8)];
    }

    std::unique_ptr<platform::RasterFont> font_;
    std::unordered_map<std::string, CachedLine> lines_;
};

namespace {

class SystemFont : public Font {
public:
    // The shared face lets several Fonts opened with the same key share one line cache, and it
    // keeps that cache alive as long as any of them exists.
    explicit SystemFont(std::shared_ptr<CachedFace> face) : face_(std::move(face)) {}

    int Height() const override { return face_->Raster().Height(); }
    int Width(std::string_view utf8) const override { return face_->Width(utf8); }
    CachedFace& Face() const { return *face_; }

private:
    std::shared_ptr<CachedFace> face_;
};

}  // namespace

SystemTextRenderer::SystemTextRenderer(std::function<void(const std::string&)> note)
    : note_(std::move(note)) {}

SystemTextRenderer::~SystemTextRenderer() = default;

std::unique_ptr<Font> SystemTextRenderer::Open(const FontSpec& spec) {
    if (spec.height == 0) return nullptr;
    const Key key{spec.face, spec.height, spec.weight, spec.italic, spec.underline};
    auto it = faces_.find(key);
    if (it == faces_.end()) {
        std::string error;
        auto raster = platform::RasterFont::Open(
            {spec.face, spec.height, spec.weight, spec.italic, spec.underline}, error);
        // Failures are not stored in faces_, so a later Open with the same spec tries again and
        // sends its note again.
        if (raster == nullptr) {
            if (note_) note_("font \"" + spec.face + "\" cannot be opened: " + error);
            return nullptr;
        }
        // The substitution note is sent once per key, since later Opens find the cached face.
        if (raster->Substituted() && note_) {
            note_("font \"" + spec.face + "\" is not installed; using \"" + raster->Family() +
                  "\" (" + raster->File() + ")");
        }
        it = faces_.emplace(key, std::make_shared<CachedFace>(std::move(raster))).first;
    }
    return std::make_unique<SystemFont>(it->second);
}

std::string SystemTextRenderer::FamilyOf(const Font& font) {
    // The cast holds only for fonts from a SystemTextRenderer's Open.
    return static_cast<const SystemFont&>(font).Face().Raster().Family();
}

void SystemTextRenderer::Draw(Canvas& canvas, const Font& font, std::string_view utf8, int x, int y,
                              ColorRef color, const ImageRect& clip) {
    const platform::CoverageMask& mask = static_cast<const SystemFont&>(font).Face().Mask(utf8);
    if (mask.width <= 0 || mask.height <= 0) return;
    // The line's cell within the clip rectangle; the canvas's own clip is set on the frame.
    const int left = std::max(x, clip.x);
    const int top = std::max(y, clip.y);
    // A 40-pixel mask at x = 5 with clip.x = 10 gives left 10 and right 45 when the clip reaches
    // that far, and the composite starts 5 columns into the mask.
    const int right = std::min(x + mask.width, clip.x + clip.width);
    const int bottom = std::min(y + mask.height, clip.y + clip.height);
    if (left >= right || top >= bottom) return;

    // pixman only reads the mask's bits.
    auto* bits = reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(mask.coverage.data()));
    pixman_image_t* coverage =
        pixman_image_create_bits(PIXMAN_a8, mask.width, mask.height, bits, mask.stride);
    // ColorRef keeps red in its low byte; multiplying by 257 stretches each 8-bit channel to
    // pixman's 16 bits, so 0xFF becomes 0xFFFF.
    const pixman_color_t solid = {
        static_cast<std::uint16_t>((color & 0xFF) * 257),
        static_cast<std::uint16_t>(((color >> 8) & 0xFF) * 257),
        static_cast<std::uint16_t>(((color >> 16) & 0xFF) * 257),
        0xFFFF,
    };
    pixman_image_t* paint = pixman_image_create_solid_fill(&solid);
    if (coverage != nullptr && paint != nullptr) {
        // The solid source needs no offset; the mask offset skips the rows and columns clipped off
        // at the top and left.
        pixman_image_composite32(PIXMAN_OP_OVER, paint, coverage, canvas.Frame(), 0, 0, left - x,
                                 top - y, left, top, right - left, bottom - top);
    }
    if (paint != nullptr) pixman_image_unref(paint);
    if (coverage != nullptr) pixman_image_unref(coverage);
}

}  // namespace skin
