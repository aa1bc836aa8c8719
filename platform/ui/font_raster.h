// Faces found by family name through fontconfig (the program's private fonts included) and lines
// of text shaped and rasterised into anti-aliased coverage masks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FontRequest {
    std::string family;  // empty: the default face
    int height = 0;      // positive: cell height (ascent + descent) in pixels; negative: em size
    int weight = 0;      // 0 default (normal), 400 normal, 700 bold, 900 black
    bool italic = false;
    bool underline = false;
};

// 8-bit coverage of one line: 0 untouched, 255 fully covered. Rows are `stride` bytes apart
// (a multiple of 4, as pixman wants for a8 images); the first row is the top of the line's cell.
struct CoverageMask {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> coverage;
};

// One opened face at one size. Used by one thread at a time.
class RasterFont {
public:
    // The face fontconfig matches best for the family, weight and slant; a family it does not
    // know gives its default face (Substituted() then says so). Bold and italic are synthesised
    // when the matched face has no such variant. Null, with the reason in error, for a height of
    // 0 or when no face can be opened at all.
    static std::unique_ptr<RasterFont> Open(const FontRequest& request, std::string& error);
    ~RasterFont();
    RasterFont(const RasterFont&) = delete;
    RasterFont& operator=(const RasterFont&) = delete;

    // The cell height of a line in pixels.
    int Height() const;
    // The family of the face in use and its file.
    const std::string& Family() const { return family_; }
    const std::string& File() const { return file_; }
    // The face in use is not of the requested family.
    bool Substituted() const { return substituted_; }

    // The advance width of one line in pixels (0 for empty text or text the face cannot lay out).
    int Width(std::string_view utf8) const;
    // The line's coverage, as wide as Width() (wider for synthesised italics) and as high as the
    // cell. False, with the reason in error, when the text cannot be rendered; empty text gives
    // an empty mask and true.
    bool Rasterise(std::string_view utf8, CoverageMask& mask, std::string& error) const;

private:
    struct Face;
    explicit RasterFont(std::unique_ptr<Face> face);

    std::unique_ptr<Face> face_;
    std::string family_;
    std::string file_;
    bool substituted_ = false;
};

// Whether lines are shaped with HarfBuzz (ligatures, kerning by the face's tables, complex
// scripts) rather than laid out glyph by glyph.
bool TextShapingAvailable();

}  // namespace platform
