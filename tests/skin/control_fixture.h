// Helpers for the tests of single controls: solid-colour PNG fixtures, a control loaded from a
// description snippet with a theme archive, and a TestHost to draw it on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "skin/control.h"
#include "support/png_writer.h"
#include "test_host.h"
#include "theme_archive.h"

namespace skin_testing {

// A PNG of one opaque colour (0xRRGGBB).
inline std::string SolidPng(int width, int height, std::uint32_t rgb) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i) {
        rgba.insert(rgba.end(),
                    {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb), 255});
    }
    return testing_support::EncodeRgbaPng(width, height, rgba);
}

// "x,y WxH", to compare rectangles readably.
inline std::string Describe(const skin::ImageRect& rect) {
    return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " +
           std::to_string(rect.width) + "x" + std::to_string(rect.height);
}

// The description snippet `xml` (a control element, optionally inside <config> with <profiles>)
// and the load of a control from it.
class ControlDocument {
public:
    ControlDocument(const std::string& xml, const ThemeArchive& theme, skin::TextRenderer& text) {
        EXPECT_TRUE(document_.load_string(xml.c_str())) << xml;
        pugi::xml_node root = document_.first_child();
        if (std::string(root.name()) == "config") {
            context_.profiles = root.child("profiles");
            element_ = root.child("control").first_child();
        } else {
            element_ = root;
        }
        context_.images = theme.Source();
        context_.text = &text;
    }

    bool Load(skin::SkinControl& control) const { return control.Load(element_, context_); }

private:
    pugi::xml_document document_;
    pugi::xml_node element_;
    skin::LoadContext context_;
};

}  // namespace skin_testing
