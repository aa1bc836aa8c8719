#include "tools/theme_gen/controls.h"

#include <vector>

#include "tools/theme_gen/palette.h"

namespace theme_gen {

namespace {

namespace pal = palette;

// Gap between sprites of a sheet: transparent, so the slicer keeps them apart.
constexpr int kGap = 2;

// The slicer takes the sheet's top-left pixel as its background, so every sheet gets a
// transparent margin.
Canvas Sheet(const Canvas& sprites) {
    Canvas sheet(sprites.Width() + 2, sprites.Height() + 2);
    sheet.Draw(sprites, 1, 1);
    return sheet;
}

// Nine-slice buttons are drawn as a 24x24 image and cut 10 pixels from each edge, so the 8-pixel
// rounding stays in the corners and the 4-pixel middles stretch.
constexpr int kSliceImage = 24;
constexpr int kSliceCorner = 10;
constexpr float kButtonRadius = 8;

struct Look {
    Rgba fill;
    Rgba border;
    Rgba glyph;
};

Canvas SlicedButton(const Look& look, bool highlight) {
    Canvas c(kSliceImage, kSliceImage);
    c.FillFramedRoundRect(0, 0, kSliceImage, kSliceImage, kButtonRadius, look.fill, look.border);
    if (highlight) {
        // A soft light along the top edge, inside the border.
        c.Fill(
            {0, 0, kSliceImage, 3},
            [](float px, float py) {
                return std::max(RoundRectDistance(px, py, 1, 1, kSliceImage - 2, kSliceImage - 2,
                                                  kButtonRadius - 1),
                                py - 2.0f);
            },
            [](float, float) { return Hex(0xffffff, 0.22f); });
    }
    return c;
}

Canvas RoundState(int size, const Look& look) {
    Canvas c(size, size);
    c.FillFramedRoundRect(0, 0, size, size, size / 2.0f, look.fill, look.border);
    return c;
}

void Chevron(Canvas& c, float cx, float cy, float half, bool down, const Rgba& color) {
    const float dy = down ? half / 2 : -half / 2;
    c.StrokeLine(cx - half, cy - dy, cx, cy + dy, 1.6f, color);
    c.StrokeLine(cx, cy + dy, cx + half, cy - dy, 1.6f, color);
}

}  // namespace

Canvas PrimaryButtonSheet() {
    const Look states[4] = {{pal::kAccent, pal::kAccentLight, {}},
                            {pal::kAccentLight, pal::kAccentPale, {}},
                            {pal::kAccentDark, pal::kAccentDark, {}},
                            {Hex(0x23252f), Hex(0x2e313c), {}}};
    std::vector<Canvas> images;
    for (int i = 0; i < 4; ++i) images.push_back(SlicedButton(states[i], i < 2));
    return Sheet(NineSliceSheet(images, kSliceCorner, kGap));
}

Canvas SecondaryButtonSheet() {
    const Look states[4] = {{pal::kControl, pal::kControlBorder, {}},
                            {pal::kControlHover, pal::kControlHoverBorder, {}},
                            {pal::kControlPressed, pal::kAccent, {}},
                            {pal::kDisabled, pal::kDisabledBorder, {}}};
    std::vector<Canvas> images;
    for (int i = 0; i < 4; ++i) images.push_back(SlicedButton(states[i], i == 1));
    return Sheet(NineSliceSheet(images, kSliceCorner, kGap));
}

Canvas HelpButtonSheet() {
    const Look states[4] = {{pal::kControl, Hex(0x3e3770), {}},
                            {Hex(0x2c2852), pal::kAccent, {}},
                            {pal::kAccent, pal::kAccent, {}},
                            {pal::kDisabled, pal::kDisabledBorder, {}}};
    std::vector<Canvas> sprites;
    for (const Look& look : states) sprites.push_back(RoundState(24, look));
    return Sheet(StackHorizontally(sprites, kGap));
}

Canvas CloseButtonSheet() {
    const Look states[4] = {{Hex(0x1d1936), Hex(0x3b3470), Hex(0xc8c4e6)},
                            {Hex(0x3a3070), pal::kAccentLight, pal::kWhite},
                            {pal::kAccent, pal::kAccent, pal::kWhite},
                            {pal::kDisabled, pal::kDisabledBorder, pal::kDisabledMark}};
    std::vector<Canvas> sprites;
    for (const Look& look : states) {
        Canvas c = RoundState(28, look);
        c.StrokeLine(10, 10, 18, 18, 1.8f, look.glyph);
        c.StrokeLine(18, 10, 10, 18, 1.8f, look.glyph);
        sprites.push_back(std::move(c));
    }
    return Sheet(StackHorizontally(sprites, kGap));
}

Canvas LinkButtonSheet() {
    std::vector<Canvas> sprites;
    for (int i = 0; i < 4; ++i) {
        Canvas c(4, 4);
        c.FillRoundRect(0, 0, 4, 4, 0, pal::kBody);
        sprites.push_back(std::move(c));
    }
    return Sheet(StackHorizontally(sprites, kGap));
}

Canvas CheckBoxSheet() {
    constexpr int kSize = 18;
    // Sheet order: normal, pressed, hover, disabled.
    const Look unchecked[4] = {{pal::kField, Hex(0x4a5064), {}},
                               {Hex(0x1d1a33), pal::kAccent, {}},
                               {Hex(0x14161e), pal::kAccentPale, {}},
                               {pal::kDisabled, pal::kDisabledBorder, {}}};
    const Look checked[4] = {{pal::kAccent, pal::kAccent, pal::kWhite},
                             {pal::kAccentDark, pal::kAccentDark, Hex(0xe2dcff)},
                             {pal::kAccentLight, pal::kAccentPale, pal::kWhite},
                             {Hex(0x2a2c37), Hex(0x2a2c37), pal::kDisabledMark}};
    std::vector<Canvas> sprites;
    for (int state = 0; state < 4; ++state) {
        Canvas off(kSize, kSize);
        off.FillFramedRoundRect(0, 0, kSize, kSize, 5, unchecked[state].fill,
                                unchecked[state].border);
        sprites.push_back(std::move(off));
        Canvas on(kSize, kSize);
        on.FillFramedRoundRect(0, 0, kSize, kSize, 5, checked[state].fill, checked[state].border);
        on.StrokeLine(4.8f, 9.4f, 7.8f, 12.4f, 2.0f, checked[state].glyph);
        on.StrokeLine(7.8f, 12.4f, 13.4f, 6.2f, 2.0f, checked[state].glyph);
        sprites.push_back(std::move(on));
    }
    return Sheet(StackVertically(sprites, kGap));
}

Canvas ScrollBarSheet(int height) {
    constexpr int kWidth = 12;
    const Look arrows[3] = {{pal::kControl, pal::kControl, pal::kGlyph},
                            {Hex(0x2c2852), Hex(0x2c2852), pal::kWhite},
                            {pal::kAccent, pal::kAccent, pal::kWhite}};
    std::vector<Canvas> sprites;
    for (bool down : {false, true}) {
        for (const Look& look : arrows) {
            Canvas c(kWidth, kWidth);
            c.FillRoundRect(0, 0, kWidth, kWidth, 3, look.fill);
            Chevron(c, 6, 6, 3, down, look.glyph);
            sprites.push_back(std::move(c));
        }
    }
    // Track and thumb are opaque from their first row, so they follow the arrows in raster order.
    Canvas track(kWidth, height - 2 * kWidth);
    track.FillRoundRect(0, 0, kWidth, track.Height(), kWidth / 2.0f, Hex(0x1b1e27));
    sprites.push_back(std::move(track));
    Canvas thumb(kWidth, 40);
    thumb.FillFramedRoundRect(0, 0, kWidth, 40, 6, Hex(0x4a4180), Hex(0x5c50a0));
    sprites.push_back(std::move(thumb));
    return Sheet(StackHorizontally(sprites, kGap));
}

Canvas ComboBoxSheet() {
    constexpr int kWidth = 128, kBox = 28, kItem = 24;
    const Look boxes[4] = {{Hex(0x171a22), pal::kControlBorder, pal::kGlyph},
                           {pal::kControlHover, pal::kControlHoverBorder, pal::kWhite},
                           {Hex(0x1d1a33), pal::kAccent, pal::kWhite},
                           {pal::kDisabled, pal::kDisabledBorder, pal::kDisabledMark}};
    std::vector<Canvas> sprites;
    for (const Look& look : boxes) {
        Canvas c(kWidth, kBox);
        c.FillFramedRoundRect(0, 0, kWidth, kBox, 6, look.fill, look.border);
        Chevron(c, kWidth - 14, kBox / 2.0f, 4, true, look.glyph);
        sprites.push_back(std::move(c));
    }
    for (const Rgba& fill : {Hex(0x171a22), Hex(0x3a2d8c)}) {
        Canvas c(kWidth, kItem);
        c.FillRoundRect(0, 0, kWidth, kItem, 0, fill);
        sprites.push_back(std::move(c));
    }
    return Sheet(StackVertically(sprites, kGap));
}

Canvas LanguageIcons() {
    constexpr int kW = 16, kH = 12;
    std::vector<Canvas> icons;
    auto base = [&](const Rgba& color) {
        Canvas c(kW, kH);
        c.FillRoundRect(0, 0, kW, kH, 2, color);
        return c;
    };
    // 0: any language, a small globe.
    Canvas globe = base(Hex(0x2b3550));
    globe.Fill(
        {0, 0, kW, kH},
        [](float px, float py) { return std::fabs(CircleDistance(px, py, 8, 6, 4.2f)) - 0.6f; },
        [](float, float) { return Hex(0xb8c4e0); });
    globe.StrokeLine(3.8f, 6, 12.2f, 6, 1.0f, Hex(0xb8c4e0));
    globe.StrokeLine(8, 1.8f, 8, 10.2f, 1.0f, Hex(0xb8c4e0));
    icons.push_back(std::move(globe));
    // 1: English, a blue field with a red cross edged in white.
    Canvas english = base(Hex(0x243b8c));
    english.StrokeLine(0, 0, kW, kH, 2.4f, pal::kWhite);
    english.StrokeLine(kW, 0, 0, kH, 2.4f, pal::kWhite);
    english.FillRoundRect(0, 4, kW, 4, 0, pal::kWhite);
    english.FillRoundRect(6, 0, 4, kH, 0, pal::kWhite);
    english.FillRoundRect(0, 5, kW, 2, 0, Hex(0xd0283a));
    english.FillRoundRect(7, 0, 2, kH, 0, Hex(0xd0283a));
    english.MaskWith(
        [&](float px, float py) { return Coverage(RoundRectDistance(px, py, 0, 0, kW, kH, 2)); });
    icons.push_back(std::move(english));
    // 2 and 3: German and French colours.
    Canvas german = base(Hex(0x1b1b1b));
    german.FillRoundRect(0, 4, kW, 4, 0, Hex(0xd62828));
    german.FillRoundRect(0, 8, kW, 4, 0, Hex(0xf2c230));
    german.MaskWith(
        [&](float px, float py) { return Coverage(RoundRectDistance(px, py, 0, 0, kW, kH, 2)); });
    icons.push_back(std::move(german));
    Canvas french = base(pal::kWhite);
    french.FillRoundRect(0, 0, 5, kH, 0, Hex(0x2450a8));
    french.FillRoundRect(11, 0, 5, kH, 0, Hex(0xd62838));
    french.MaskWith(
        [&](float px, float py) { return Coverage(RoundRectDistance(px, py, 0, 0, kW, kH, 2)); });
    icons.push_back(std::move(french));
    return Sheet(StackHorizontally(icons, kGap));
}

Canvas ProgressTrack(int width, int height) {
    Canvas c(width, height);
    c.FillFramedRoundRect(0, 0, width, height, height / 2.0f, pal::kGroove, pal::kGrooveBorder);
    return c;
}

Canvas ProgressBar(int width, int height) {
    Canvas c(width, height);
    const float w = static_cast<float>(width);
    c.Fill(
        {0, 0, width, height},
        [&](float px, float py) {
            return RoundRectDistance(px, py, 0, 0, w, height, height / 2.0f);
        },
        [&](float px, float py) {
            Rgba color = Mix(pal::kAccentDark, pal::kAccentPale, px / w);
            return Mix(color, pal::kWhite, py < 2 ? 0.18f : 0.0f);
        });
    return c;
}

Canvas BusyBackground(int width, int height) { return Canvas(width, height); }

Canvas BusyBar(int width, int height) {
    Canvas c(width, height);
    const float w = static_cast<float>(width);
    c.Fill(
        {0, 0, width, height},
        [&](float px, float py) {
            return RoundRectDistance(px, py, 0, 0, w, height, height / 2.0f);
        },
        [&](float px, float) {
            const float t = std::fabs(px / w * 2 - 1);  // 0 in the middle, 1 at the ends
            Rgba color = Mix(pal::kAccentPale, pal::kAccent, t);
            color.a = 1 - t * t * t;
            return color;
        });
    return c;
}

Canvas ListHighlight(int width, int height) {
    // Drawn at half opacity without its own alpha, so it is a plain opaque bar.
    Canvas c(width, height);
    c.FillRoundRect(0, 0, width, height, 0, pal::kAccent);
    return c;
}

Canvas CounterBadge() {
    Canvas c(84, 24);
    c.FillFramedRoundRect(0, 0, 84, 24, 12, Hex(0x7c5cff, 0.22f), Hex(0x9a82ff, 0.55f));
    return c;
}

Canvas DetailsCard(int width, int height) {
    Canvas c(width, height);
    c.FillFramedRoundRect(0, 0, width, height, 10, pal::kPanel, pal::kPanelBorder);
    return c;
}

}  // namespace theme_gen
