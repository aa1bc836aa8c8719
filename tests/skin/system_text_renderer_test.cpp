// The system text renderer on real fonts (the DejaVu fonts scripts/setup installs): cell
// heights, anti-aliased coverage blended in the text colour, clipping, and the default face for
// an unknown name.
#include "skin/system_text_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skin/bitmap.h"
#include "skin/canvas.h"
#include "skin/region.h"

namespace {

using skin::Bitmap;
using skin::FontSpec;
using skin::SystemTextRenderer;

// OpenFont compares this name against FamilyOf. A mismatch means the system fell back to another
// face.
constexpr const char* kFamily = "DejaVu Sans";

// A transparent frame and a canvas on it clipped to `clip`.
struct Frame {
    // Members are built in declaration order: bitmap first, then view over it, then canvas through
    // view.Raw(). Reordering the fields would build the view over a bitmap not yet made.
    explicit Frame(const skin::Region& clip, int width = 80, int height = 30)
        : bitmap(Bitmap::Make(width, height)), view(bitmap), canvas(view.Raw(), clip) {}

    // 0xAARRGGBB
    std::uint32_t Pixel(int x, int y) const {
        // The bytes in memory run blue, green, red, alpha. They are assembled here into
        // 0xAARRGGBB.
        const std::uint8_t* p = bitmap.Row(y) + x * 4;
        return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[1]} << 8) | p[0];
    }

    Bitmap bitmap;
    skin::PixmanView view;
    skin::Canvas canvas;
};

// It uses EXPECT rather than ASSERT because fatal gtest assertions need a void function. The
// caller asserts non-null itself.
std::unique_ptr<skin::Font> OpenFont(SystemTextRenderer& renderer, const FontSpec& spec) {
    auto font = renderer.Open(spec);
    EXPECT_NE(font, nullptr) << spec.face;
    if (font != nullptr) {
        EXPECT_EQ(SystemTextRenderer::FamilyOf(*font), spec.face)
            << "fonts-dejavu-core is not installed (scripts/setup installs it)";
    }
    return font;
}

TEST(SystemTextRendererTest, CellHeightsAreTheRequestedSizes) {
    SystemTextRenderer renderer;
    // Every requested pixel size must come back as the font's cell height.
    for (int height : {9, 12, 14, 18, 25}) {
        SCOPED_TRACE(height);
        auto font = OpenFont(renderer, {kFamily, height});
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Height(), height);
    }
    // The third field is 400 for regular and 700 for bold.
    auto regular = OpenFont(renderer, {kFamily, 14, 400});
    auto bold = OpenFont(renderer, {kFamily, 14, 700});
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    // A longer string must measure wider, and the bold face wider than the regular one for the
    // same text.
    EXPECT_LT(regular->Width("Next"), regular->Width("Next step"));
    EXPECT_LT(regular->Width("Next step"), bold->Width("Next step"));
    // A size of 0 opens no font.
    EXPECT_EQ(renderer.Open({kFamily, 0}), nullptr);
}

TEST(SystemTextRendererTest, DrawsAntiAliasedTextInItsColourOnlyInsideTheClip) {
    SystemTextRenderer renderer;
    auto font = OpenFont(renderer, {kFamily, 20});
    ASSERT_NE(font, nullptr);
    // The string must be wider than 30 pixels, or the clip would cut nothing.
    ASSERT_GT(font->Width("Wave"), 30) << "the line must reach past the clip";

    struct Case {
        const char* name;
        skin::Region canvasClip;
        skin::ImageRect clip;
        int right;  // first column that must stay untouched
    };
    // In the first case, Draw's 30-wide rectangle does the cutting. In the second, the canvas
    // region ends at 18, inside that rectangle, so the narrower of the two bounds the text.
    const std::vector<Case> cases = {
        {"clip rectangle", skin::Region::FromRect(0, 0, 80, 30), {0, 0, 30, 30}, 30},
        {"canvas clip", skin::Region::FromRect(0, 0, 18, 30), {0, 0, 30, 30}, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame(c.canvasClip);
        // ColorRef 255: pure red.
        renderer.Draw(frame.canvas, *font, "Wave", 2, 3, 255, c.clip);
        int full = 0;
        int partial = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 80; ++x) {
                const std::uint32_t pixel = frame.Pixel(x, y);
                if (pixel == 0) continue;
                // The text is drawn at 2,3 in a 20-pixel cell, so ink may only appear in rows 3 to
                // 22.
                EXPECT_TRUE(x >= 2 && x < c.right && y >= 3 && y < 23)
                    << "pixel outside the line's clipped cell at " << x << "," << y;
                // Premultiplied red: the red channel equals the alpha, no green or blue.
                EXPECT_EQ(pixel & 0xFFFF, 0u) << x << "," << y;
                EXPECT_EQ((pixel >> 16) & 0xFF, pixel >> 24) << x << "," << y;
                const std::uint32_t alpha = pixel >> 24;
                // Fully covered interior pixels and partly covered edge pixels are counted
                // separately.
                full += alpha == 255;
                partial += alpha < 255;
            }
        }
        EXPECT_GT(full, 10);
        EXPECT_GT(partial, 10) << "edges must be anti-aliased";
    }
}

TEST(SystemTextRendererTest, TextBlendsOverWhatLiesBelow) {
    SystemTextRenderer renderer;
    auto font = OpenFont(renderer, {kFamily, 20});
    ASSERT_NE(font, nullptr);
    Frame frame(skin::Region::FromRect(0, 0, 80, 30));
    // An opaque blue fill under the whole frame.
    frame.canvas.Fill({0, 0, 80, 30}, 0xFF0000FF);
    renderer.Draw(frame.canvas, *font, "Wave", 0, 0, 255, {0, 0, 80, 30});
    int mixed = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            const std::uint32_t pixel = frame.Pixel(x, y);
            // Every pixel stays opaque with no green. Red text at coverage a over blue gives red a
            // and blue 255 - a, so the two sum to 255 within one step of rounding. For example, a
            // = 100 gives red 100 and blue 155.
            EXPECT_EQ(pixel >> 24, 255u);
            EXPECT_EQ((pixel >> 8) & 0xFF, 0u);
            const std::uint32_t red = (pixel >> 16) & 0xFF;
            const std::uint32_t blue = pixel & 0xFF;
            EXPECT_NEAR(static_cast<int>(red + blue), 255, 1) << x << "," << y;
            // Only edge pixels that are partly covered have both red and blue.
            mixed += red > 0 && blue > 0;
        }
    }
    EXPECT_GT(mixed, 10);
}

TEST(SystemTextRendererTest, AnUnknownFaceIsDrawnWithTheDefaultFaceAndSaysSo) {
    std::vector<std::string> notes;
    // Fallback notes reach this callback.
    SystemTextRenderer renderer([&](const std::string& note) { notes.push_back(note); });
    auto font = renderer.Open({"Face Nobody Installed", 15});
    ASSERT_NE(font, nullptr);
    // The fallback face keeps the requested cell height.
    EXPECT_EQ(font->Height(), 15);
    const std::string family = SystemTextRenderer::FamilyOf(*font);
    EXPECT_FALSE(family.empty());
    ASSERT_EQ(notes.size(), 1u);
    // The note names both the requested face and the one used.
    EXPECT_NE(notes[0].find("\"Face Nobody Installed\" is not installed; using \"" + family + "\""),
              std::string::npos)
        << notes[0];
    // The face is opened once; later opens reuse it without another note.
    auto again = renderer.Open({"Face Nobody Installed", 15});
    ASSERT_NE(again, nullptr);
    // The second Open sent no new note.
    EXPECT_EQ(notes.size(), 1u);

    Frame frame(skin::Region::FromRect(0, 0, 80, 30));
    // Colour 0 is black. Premultiplied black is still non-zero where coverage gives it alpha, so
    // drawn pixels can be counted.
    renderer.Draw(frame.canvas, *again, "Abc", 0, 0, 0, {0, 0, 80, 30});
    int drawn = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) drawn += frame.Pixel(x, y) != 0;
    }
    EXPECT_GT(drawn, 0);
}

}  // namespace
