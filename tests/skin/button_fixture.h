// Fixtures of the button tests: sprite sheets made in the test, a theme archive holding them, a
// host dialog, and loading a control from a line of XML (with optional profiles).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "skin/control.h"
#include "support/png_writer.h"
#include "test_host.h"
#include "theme_archive.h"

namespace skin_testing {

// One sprite of a sheet: a solid opaque colour (0xAARRGGBB with AA = FF); a round one leaves
// out the pixels outside the disc inscribed in its box.
struct SheetSprite {
    int width = 0;
    int height = 0;
    std::uint32_t argb = 0;
    bool round = false;
};

// Rows of sprites, left to right with a transparent column between them, each row below the
// previous one after a transparent row (the sheet starts with one, so its top-left pixel is
// background). Sprites of a row share their top, so they are numbered row by row, left to right.
inline std::string SheetPng(const std::vector<std::vector<SheetSprite>>& rows) {
    int width = 0;
    int height = 1;
    for (const auto& row : rows) {
        int rowWidth = 0;
        int rowHeight = 0;
        for (const SheetSprite& sprite : row) {
            rowWidth += (rowWidth > 0 ? 1 : 0) + sprite.width;
            rowHeight = std::max(rowHeight, sprite.height);
        }
        width = std::max(width, rowWidth);
        height += rowHeight + 1;
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
    int top = 1;
    for (const auto& row : rows) {
        int left = 0;
        int rowHeight = 0;
        for (const SheetSprite& sprite : row) {
            for (int y = 0; y < sprite.height; ++y) {
                for (int x = 0; x < sprite.width; ++x) {
                    if (sprite.round) {
                        const double dx = x + 0.5 - sprite.width / 2.0;
                        const double dy = y + 0.5 - sprite.height / 2.0;
                        const double r = sprite.width / 2.0;
                        if (dx * dx + dy * dy > r * r) continue;
                    }
                    std::uint8_t* p =
                        &rgba[((static_cast<std::size_t>(top) + y) * width + left + x) * 4];
                    p[0] = static_cast<std::uint8_t>(sprite.argb >> 16);
                    p[1] = static_cast<std::uint8_t>(sprite.argb >> 8);
                    p[2] = static_cast<std::uint8_t>(sprite.argb);
                    p[3] = static_cast<std::uint8_t>(sprite.argb >> 24);
                }
            }
            left += sprite.width + 1;
            rowHeight = std::max(rowHeight, sprite.height);
        }
        top += rowHeight + 1;
    }
    return testing_support::EncodeRgbaPng(width, height, rgba);
}

// The colours of the four states of a 4-sprite texture: normal, hover, pressed, disabled.
inline constexpr std::uint32_t kStateArgb[4] = {0xFF2050A0, 0xFF30B040, 0xFFC03020, 0xFF808080};

// Four solid sprites of width x height, one per state, in a row.
inline std::string FourStateSheet(int width, int height) {
    std::vector<SheetSprite> row;
    for (std::uint32_t argb : kStateArgb) row.push_back({width, height, argb});
    return SheetPng({row});
}

// A theme archive and a dialog to put controls on.
class ButtonFixture {
public:
    explicit ButtonFixture(const std::vector<rarwriter::Member>& members, int width = 200,
                           int height = 100)
        : theme(members), host(width, height) {}

    // Loads the control from `xml` (one element) with `profiles` as the content of the
    // profiles element; true when the control loaded. The control is put on the host either way.
    bool Load(skin::SkinControl& control, const std::string& xml,
              const std::string& profiles = "") {
        pugi::xml_document& document = documents_.emplace_back();
        const std::string text =
            "<config><profiles>" + profiles + "</profiles>" + xml + "</config>";
        EXPECT_TRUE(document.load_string(text.c_str())) << text;
        const pugi::xml_node config = document.child("config");
        const skin::LoadContext context{theme.Source(), &host.text, config.child("profiles")};
        const bool loaded = control.Load(config.last_child(), context);
        host.Add(control);
        return loaded;
    }

    // Press and release at a point, as the dialog routes them.
    void Click(int x, int y) {
        host.MouseMove(x, y);
        host.MouseDown(x, y);
        host.MouseUp(x, y);
    }

    ThemeArchive theme;
    TestHost host;

private:
    std::deque<pugi::xml_document> documents_;
};

// A font element the box renderer opens: height 12, so each character is 6 pixels wide.
inline std::string FontElement(const char* name, const char* color, const char* extra = "") {
    return std::string("<") + name + " fontName=\"" + name + "face\" fontSize=\"12\" fontColor=\"" +
           color + "\" " + extra + "/>";
}

}  // namespace skin_testing
