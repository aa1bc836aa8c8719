// A built-in theme as the build packs it (resources/<name>.rar): its archive and its parsed
// description, loaded from the build folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <string>

#include "archive/rar_reader.h"
#include "skin/skin_image.h"
#include "skin/sprites.h"
#include "skin/values.h"

namespace skin_testing {

class BuiltTheme {
public:
    // Loads the archive (a file name in the build's resources folder); a failed assertion names
    // what is missing.
    void Load(const std::string& archive = "Talvora.rar") {
        const std::string path = std::string(BUILT_RESOURCES_DIR) + "/" + archive;
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << "no theme archive at " << path;
        bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        ASSERT_TRUE(archive_.Load(bytes_.data(), bytes_.size())) << archive_.Error();
        std::string text;
        ASSERT_TRUE(archive_.Lookup("config.xml", text)) << "the archive has no config.xml";
        const pugi::xml_parse_result parsed = description_.load_buffer(text.data(), text.size());
        ASSERT_TRUE(parsed) << "config.xml: " << parsed.description() << " at byte "
                            << parsed.offset;
    }

    skin::SkinImageSource Source() const { return {&archive_, ""}; }
    const CArchiveHelperRar& Archive() const { return archive_; }
    const pugi::xml_document& Description() const { return description_; }
    pugi::xml_node Profiles() const { return description_.child("config").child("profiles"); }
    pugi::xml_node Forms() const { return description_.child("config").child("forms"); }

    // The element that holds `attribute` for the control: the control's own element, else its
    // profile; empty when neither has it.
    pugi::xml_node Holder(const pugi::xml_node& control, const char* attribute) const {
        if (control.attribute(attribute)) return control;
        const skin::Lookup lookup(control, Profiles());
        return lookup.Profile().attribute(attribute) ? lookup.Profile() : pugi::xml_node();
    }

    // The image `attribute` of the control (element, else profile); a failed assertion with the
    // loader's reason when it does not load.
    skin::Bitmap Image(const pugi::xml_node& control, const char* attribute) const {
        skin::Bitmap bitmap;
        const pugi::xml_node holder = Holder(control, attribute);
        std::string error;
        EXPECT_TRUE(holder && skin::LoadSkinImage(attribute, holder, bitmap, Source(), &error))
            << Describe(control) << ": " << attribute << " " << error;
        return bitmap;
    }

    std::vector<skin::Bitmap> Sprites(const pugi::xml_node& control, const char* attribute) const {
        std::vector<skin::Bitmap> sprites;
        std::string error;
        EXPECT_TRUE(skin::SliceSprites(Image(control, attribute), sprites, &error))
            << Describe(control) << ": " << attribute << " " << error;
        return sprites;
    }

    static std::string Describe(const pugi::xml_node& control) {
        std::string text = std::string("<") + control.name();
        if (const char* func = control.attribute("func").as_string(); *func) {
            text += std::string(" func=\"") + func + "\"";
        }
        if (const char* num = control.attribute("num").as_string(); *num) {
            text += std::string(" num=\"") + num + "\"";
        }
        return text + ">";
    }

private:
    std::string bytes_;
    CArchiveHelperRar archive_;
    pugi::xml_document description_;
};

}  // namespace skin_testing
