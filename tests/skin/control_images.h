// Image fixtures for control tests: solid PNG files and sprite sheets of solid sprites, packed
// into a theme archive, and the skin description parsed from text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "support/png_writer.h"

namespace skin_testing {

// One solid sprite: its size and opaque colour as 0xRRGGBB.
struct SpriteSpec {
    int width;
    int height;
    std::uint32_t rgb;
};

// A PNG of one opaque colour (0xRRGGBB).
inline std::string SolidPng(int width, int height, std::uint32_t rgb) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < width * height; ++i) {
        rgba.insert(rgba.end(),
                    {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 0xFF});
    }
    return testing_support::EncodeRgbaPng(width, height, rgba);
}

// A sheet of the sprites side by side, tops aligned, on a transparent background with one empty
// column before each sprite, so slicing gives them back in the given order.
inline std::string SheetPng(const std::vector<SpriteSpec>& sprites) {
    int width = 0;
    int height = 1;
    for (const SpriteSpec& sprite : sprites) {
        width += 1 + sprite.width;
        height = std::max(height, sprite.height);
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
    int left = 1;
    for (const SpriteSpec& sprite : sprites) {
        for (int y = 0; y < sprite.height; ++y) {
            for (int x = left; x < left + sprite.width; ++x) {
                std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = std::uint8_t(sprite.rgb >> 16);
                p[1] = std::uint8_t(sprite.rgb >> 8);
                p[2] = std::uint8_t(sprite.rgb);
                p[3] = 0xFF;
            }
        }
        left += sprite.width + 1;
    }
    return testing_support::EncodeRgbaPng(width, height, rgba);
}

// The element named `name` of a description given as text.
inline pugi::xml_node ParseElement(pugi::xml_document& document, const std::string& xml,
                                   const char* name) {
    const pugi::xml_parse_result parsed = document.load_string(xml.c_str());
    EXPECT_TRUE(parsed) << parsed.description() << "\n" << xml;
    return document.select_node((std::string("//") + name).c_str()).node();
}

// 0xAARRGGBB of an opaque colour given as 0xRRGGBB.
constexpr std::uint32_t Opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }

// The description's colour attribute text for 0xRRGGBB, and the ColorRef it gives.
inline std::string ColorText(std::uint32_t rgb) {
    return std::to_string((rgb >> 16) & 0xFF) + "," + std::to_string((rgb >> 8) & 0xFF) + "," +
           std::to_string(rgb & 0xFF);
}
constexpr std::uint32_t ColorRefOf(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

}  // namespace skin_testing
