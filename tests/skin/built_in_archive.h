// The built-in archive as the build packs it (resources/builtin.rar): the settings, the theme
// archives and the compiled string tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "archive/rar_reader.h"

namespace skin_testing {

// The built-in archive (settings, theme archives, string tables) with its parsed settings.
class BuiltInArchive {
public:
    void Load() {
        const std::string path = std::string(BUILT_RESOURCES_DIR) + "/builtin.rar";
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << "no built-in archive at " << path;
        bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        ASSERT_TRUE(archive_.Load(bytes_.data(), bytes_.size())) << archive_.Error();
        std::string text;
        ASSERT_TRUE(archive_.Lookup("config.xml", text));
        ASSERT_TRUE(settings_.load_buffer(text.data(), text.size()));
    }
    const CArchiveHelperRar& Archive() const { return archive_; }
    const pugi::xml_document& Settings() const { return settings_; }

private:
    std::string bytes_;
    CArchiveHelperRar archive_;
    pugi::xml_document settings_;
};

// A compiled string table: u32 count, u32 0, then each string as u32 length and UTF-8 bytes.
inline std::vector<std::string> ReadTable(const std::string& bytes) {
    std::vector<std::string> strings;
    std::size_t at = 0;
    const auto u32 = [&](std::uint32_t& value) {
        if (bytes.size() - at < 4) return false;
        std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return true;
    };
    std::uint32_t count = 0, reserved = 0;
    EXPECT_TRUE(u32(count) && u32(reserved) && reserved == 0) << "bad header";
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t length = 0;
        if (!u32(length) || bytes.size() - at < length) {
            ADD_FAILURE() << "string " << k << " is cut off";
            break;
        }
        strings.push_back(bytes.substr(at, length));
        at += length;
    }
    EXPECT_EQ(at, bytes.size()) << "bytes after the last string";
    return strings;
}

// The strings of the language `code` of the built-in settings; a failed assertion when the
// settings do not list it.
inline std::vector<std::string> LanguageStrings(const BuiltInArchive& builtIn,
                                                const std::string& code) {
    const std::string query = "//languages/enable[@lang='" + code + "']";
    const pugi::xml_node entry = builtIn.Settings().select_node(query.c_str()).node();
    std::string bytes;
    EXPECT_TRUE(entry && builtIn.Archive().Lookup(entry.attribute("file").as_string(), bytes))
        << "no string table for " << code;
    return ReadTable(bytes);
}

}  // namespace skin_testing
