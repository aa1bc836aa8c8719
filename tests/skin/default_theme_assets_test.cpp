// What the built-in archive carries next to the themes: the settings' theme and language lists
// pointing at members that exist, string tables that match the first language string for string,
// and the themes' own fonts, which fontconfig must find by the names the descriptions use.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "built_in_archive.h"
#include "built_theme.h"
#include "platform/ui/fonts.h"
#include "skin/values.h"
#include "support/temp_dir.h"

namespace {

using skin_testing::BuiltInArchive;
using skin_testing::BuiltTheme;
using skin_testing::ReadTable;

// The printf directives of a string in order ("%%" included: it prints the sign).
std::vector<std::string> Directives(const std::string& text) {
    static const std::regex directive(R"(%[-+ #0]*[0-9]*(\.[0-9]+)?[a-zA-Z%])");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), directive);
         it != std::sregex_iterator(); ++it) {
        found.push_back(it->str());
    }
    return found;
}

TEST(BuiltInSettingsTest, ListBothThemesAndEveryLanguageWithItsTableAndIcon) {
    BuiltInArchive builtIn;
    ASSERT_NO_FATAL_FAILURE(builtIn.Load());
    std::map<std::string, std::string> themes;
    for (const pugi::xpath_node& node : builtIn.Settings().select_nodes("/config/themes/theme")) {
        themes[node.node().attribute("name").as_string()] =
            node.node().attribute("file").as_string();
    }
    const std::map<std::string, std::string> expected = {{"Talvora", "Talvora.rar"},
                                                         {"Talvora Compact", "TalvoraCompact.rar"}};
    EXPECT_EQ(themes, expected);
    std::string bytes;
    for (const auto& [name, file] : themes) {
        EXPECT_TRUE(builtIn.Archive().Lookup(file, bytes)) << name << ": no member " << file;
    }

    const pugi::xpath_node_set languages = builtIn.Settings().select_nodes("//languages/enable");
    std::set<std::string> codes;
    for (const pugi::xpath_node& node : languages) {
        const pugi::xml_node entry = node.node();
        codes.insert(entry.attribute("lang").as_string());
        SCOPED_TRACE(entry.attribute("lang").as_string());
        for (const char* attribute : {"lang", "file", "long", "locale"}) {
            EXPECT_STRNE(entry.attribute(attribute).as_string(), "") << attribute;
        }
        int id = 0, icon = 0;
        EXPECT_TRUE(skin::ParseInt(entry.attribute("id").as_string(), id));
        ASSERT_TRUE(skin::ParseInt(entry.attribute("icon").as_string(), icon));
        EXPECT_TRUE(builtIn.Archive().Lookup(entry.attribute("file").as_string(), bytes));
        // The flag must be in the language box's icon strip of every theme.
        for (const char* archive : {"Talvora.rar", "TalvoraCompact.rar"}) {
            BuiltTheme theme;
            ASSERT_NO_FATAL_FAILURE(theme.Load(archive));
            const pugi::xml_node box =
                theme.Forms().select_node("step/combobox[@func='language']").node();
            ASSERT_TRUE(box) << archive;
            EXPECT_LT(icon, static_cast<int>(theme.Sprites(box, "textureIconItem").size()))
                << archive;
            EXPECT_LT(icon, static_cast<int>(theme.Sprites(box, "textureIconMain").size()))
                << archive;
        }
    }
    EXPECT_EQ(codes, (std::set<std::string>{"en", "de"}));
}

// Every language has as many strings as the first; a translation keeps each string's printf
// directives in their order (a lost or swapped one formats garbage or reads a wrong argument)
// and is never empty where the first language has text.
TEST(BuiltInSettingsTest, EveryStringTableTranslatesEveryStringOfTheFirst) {
    BuiltInArchive builtIn;
    ASSERT_NO_FATAL_FAILURE(builtIn.Load());
    std::vector<std::vector<std::string>> tables;
    std::vector<std::string> codes;
    for (const pugi::xpath_node& node : builtIn.Settings().select_nodes("//languages/enable")) {
        std::string bytes;
        ASSERT_TRUE(builtIn.Archive().Lookup(node.node().attribute("file").as_string(), bytes));
        tables.push_back(ReadTable(bytes));
        codes.push_back(node.node().attribute("lang").as_string());
    }
    ASSERT_GE(tables.size(), 2u);
    const std::vector<std::string>& first = tables[0];
    EXPECT_EQ(first.size(), 101u) << "the numbers the program uses refer to the English table";
    for (std::size_t t = 1; t < tables.size(); ++t) {
        SCOPED_TRACE(codes[t]);
        ASSERT_EQ(tables[t].size(), first.size());
        int untranslated = 0;
        for (std::size_t k = 0; k < first.size(); ++k) {
            EXPECT_EQ(Directives(tables[t][k]), Directives(first[k])) << "string " << k;
            EXPECT_EQ(tables[t][k].empty(), first[k].empty()) << "string " << k;
            if (tables[t][k] == first[k] && first[k].find(' ') != std::string::npos) ++untranslated;
        }
        EXPECT_EQ(untranslated, 0) << "sentences left in the first language";
    }
}

// The fonts a description names, with the weights it asks for.
std::set<std::pair<std::string, int>> NamedFonts(const pugi::xml_document& description) {
    std::set<std::pair<std::string, int>> fonts;
    for (const pugi::xpath_node& node : description.select_nodes("//*[@fontName]")) {
        int weight = 400;
        skin::ParseInt(node.node().attribute("fontBold").as_string("400"), weight);
        fonts.emplace(node.node().attribute("fontName").as_string(), weight);
    }
    return fonts;
}

struct Match {
    std::string family;
    std::string file;
    int weight = 0;
};

Match MatchFont(FcConfig* config, const std::string& family, int weight) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    Match match;
    if (found == nullptr) return match;
    FcChar8* text = nullptr;
    if (FcPatternGetString(found, FC_FAMILY, 0, &text) == FcResultMatch) {
        match.family = reinterpret_cast<const char*>(text);
    }
    if (FcPatternGetString(found, FC_FILE, 0, &text) == FcResultMatch) {
        match.file = reinterpret_cast<const char*>(text);
    }
    FcPatternGetInteger(found, FC_WEIGHT, 0, &match.weight);
    FcPatternDestroy(found);
    return match;
}

class ThemeFontsTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(theme_.Load(GetParam()));
        for (const std::string& name : theme_.Archive().Names()) {
            if (!name.starts_with("fonts\\")) continue;
            std::string bytes;
            ASSERT_TRUE(theme_.Archive().Lookup(name, bytes));
            const std::string path = folder_.path() + "/" + name.substr(6);
            std::ofstream(path, std::ios::binary) << bytes;
            fonts_.push_back(path);
        }
        ASSERT_FALSE(fonts_.empty()) << GetParam() << " carries no fonts\\ member";
    }

    BuiltTheme theme_;
    testing_support::TempDir folder_;
    std::vector<std::string> fonts_;
};

// With only the theme's own fonts known, every face the description names is found by its
// family and weight: a theme that names a font it does not carry, or lacks the bold face it
// asks for, draws in a fallback or a smeared synthetic bold on machines without that font.
TEST_P(ThemeFontsTest, EveryNamedFaceIsCarriedByTheTheme) {
    FcConfig* config = FcConfigCreate();
    ASSERT_NE(config, nullptr);
    for (const std::string& font : fonts_) {
        EXPECT_TRUE(FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(font.c_str())))
            << font << " is not a font file";
    }
    for (const auto& [family, weight] : NamedFonts(theme_.Description())) {
        SCOPED_TRACE(family + " " + std::to_string(weight));
        const Match match = MatchFont(config, family, weight);
        EXPECT_EQ(match.family, family);
        EXPECT_EQ(match.weight, FcWeightFromOpenType(weight));
        EXPECT_TRUE(match.file.starts_with(folder_.path())) << match.file;
    }
    FcConfigDestroy(config);
}

// The launcher registers the unpacked fonts for itself; the text renderer then finds them by
// the description's names through the process's fontconfig.
TEST_P(ThemeFontsTest, PrivatelyRegisteredFacesAreFoundByName) {
    for (const std::string& font : fonts_) {
        ASSERT_TRUE(platform::RegisterPrivateFont(font)) << font;
    }
    for (const auto& [family, weight] : NamedFonts(theme_.Description())) {
        EXPECT_EQ(MatchFont(nullptr, family, weight).family, family) << weight;
    }
    for (const std::string& font : fonts_) EXPECT_TRUE(platform::UnregisterPrivateFont(font));
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, ThemeFontsTest,
                         testing::Values("Talvora.rar", "TalvoraCompact.rar"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).starts_with("TalvoraCompact")
                                        ? "Compact"
                                        : "Talvora";
                         });

}  // namespace
