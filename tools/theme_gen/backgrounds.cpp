#include "tools/theme_gen/backgrounds.h"

#include "tools/theme_gen/palette.h"

namespace theme_gen {

namespace {

namespace pal = palette;

constexpr float kWindowRadius = 14;
constexpr int kHeroHeight = 200;

// A soft light: full strength at the centre, fading to nothing at `radius`.
void Glow(Canvas& c, float cx, float cy, float radius, Rgba color) {
    const float alpha = color.a;
    c.Fill(
        {0, 0, c.Width(), c.Height()}, [](float, float) { return -1.0f; },
        [&](float px, float py) {
            const float fall = 1 - SmoothStep(0, radius, std::hypot(px - cx, py - cy));
            Rgba out = color;
            out.a = alpha * fall * fall;
            return out;
        });
}

// A thin circle outline.
void Ring(Canvas& c, float cx, float cy, float radius, float width, const Rgba& color) {
    c.Fill(
        {0, 0, c.Width(), c.Height()},
        [&](float px, float py) {
            return std::fabs(CircleDistance(px, py, cx, cy, radius)) - width / 2;
        },
        [&](float, float) { return color; });
}

// The abstract art of the top band: a violet-blue dusk with glows, orbit lines, a light beam and
// a dot field. Transparent below kHeroHeight, fading out towards it.
Canvas Hero(int width) {
    Canvas hero(width, kHeroHeight);
    hero.Fill(
        {0, 0, width, kHeroHeight}, [](float, float) { return -1.0f; },
        [](float, float py) {
            return Mix(Hex(0x1c1640), pal::kBody, SmoothStep(0, kHeroHeight, py));
        });
    Glow(hero, width * 0.84f, -30, 250, Hex(0x7c5cff, 0.60f));
    Glow(hero, width * 0.10f, 20, 190, Hex(0x2f56ff, 0.38f));
    Glow(hero, width * 0.56f, 150, 130, Hex(0xb04cff, 0.20f));
    Glow(hero, width * 0.30f, 90, 90, Hex(0x5a8bff, 0.12f));

    // Orbits around a point above the right edge.
    for (float r : {96.0f, 140.0f, 188.0f, 240.0f}) {
        Ring(hero, width * 0.86f, -6, r, 1.1f, Hex(0xc9bcff, 0.10f - r / 4000));
    }
    // A planet on one of them.
    hero.FillCircle(width * 0.86f - 118, 75, 4.5f, Hex(0xd4c8ff, 0.85f));
    Glow(hero, width * 0.86f - 118, 75, 22, Hex(0xb9a8ff, 0.45f));

    // A diagonal beam of light from the upper left.
    hero.Fill(
        {0, 0, width, kHeroHeight},
        [&](float px, float py) {
            return CapsuleDistance(px, py, -40, 170, width * 0.55f, -60, 26);
        },
        [&](float px, float py) {
            const float d = -CapsuleDistance(px, py, -40, 170, width * 0.55f, -60, 26);
            Rgba light = Hex(0xa99bff);
            light.a = 0.07f * SmoothStep(0, 26, d);
            return light;
        });
    hero.StrokeLine(-40, 204, width * 0.62f, -40, 1.0f, Hex(0xd8d0ff, 0.06f));

    // A field of small dots on the right, fading away from its corner.
    for (int gy = 14; gy < kHeroHeight - 40; gy += 13) {
        for (int gx = width - 14; gx > width / 2; gx -= 13) {
            const float fade = 1 - SmoothStep(0, 190, std::hypot(width - gx, gy + 20.0f));
            if (fade > 0.02f) hero.FillCircle(gx, gy, 0.9f, Hex(0xd8d0ff, 0.35f * fade));
        }
    }
    hero.MaskWith([](float, float py) { return 1 - SmoothStep(120, kHeroHeight, py); });
    return hero;
}

}  // namespace

Canvas StepBackground(int width, int height, const StepDecor& decor) {
    Canvas c(width, height);
    c.FillRoundRect(0, 0, width, height, 0, pal::kBody);
    c.Draw(Hero(width), 0, 0);

    for (const Box& b : decor.halos) {
        const float cx = b.x + b.w / 2.0f, cy = b.y + b.h / 2.0f;
        const float rx = b.w * 0.95f, ry = b.h * 1.8f;
        c.Fill(
            {0, 0, width, height}, [](float, float) { return -1.0f; },
            [&](float px, float py) {
                const float d = std::hypot((px - cx) / rx, (py - cy) / ry);
                Rgba light = pal::kAccent;
                light.a = 0.22f * (1 - SmoothStep(0, 1, d)) * (1 - SmoothStep(0, 1, d));
                return light;
            });
    }
    for (const Box& b : decor.panels) {
        c.FillFramedRoundRect(b.x, b.y, b.w, b.h, 10, pal::kPanel, pal::kPanelBorder);
    }
    for (const Box& b : decor.fields) {
        c.FillFramedRoundRect(b.x, b.y, b.w, b.h, 8, pal::kField, pal::kFieldBorder);
    }
    for (const Box& b : decor.grooves) {
        c.FillFramedRoundRect(b.x, b.y, b.w, b.h, b.h / 2.0f, pal::kGroove, pal::kGrooveBorder);
    }

    // A faint edge inside the window's outline, then the rounded corners cut out.
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    c.Fill(
        {0, 0, width, height},
        [&](float px, float py) {
            return std::max(RoundRectDistance(px, py, 0, 0, w, h, kWindowRadius),
                            -RoundRectDistance(px, py, 1, 1, w - 2, h - 2, kWindowRadius - 1));
        },
        [](float, float) { return Hex(0xffffff, 0.09f); });
    c.MaskWith([&](float px, float py) {
        return Coverage(RoundRectDistance(px, py, 0, 0, w, h, kWindowRadius));
    });
    return c;
}

}  // namespace theme_gen
