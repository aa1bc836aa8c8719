// The decoded-image cache of a dialog build: each file decoded once, every load still getting
// exactly what a load without the cache gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "built_theme.h"
#include "skin/control_factory.h"
#include "skin/skin_dialog.h"
#include "skin/skin_image.h"
#include "skin/system_text_renderer.h"
#include "support/png_writer.h"
#include "theme_archive.h"

namespace {

using skin::Bitmap;
using skin::SkinImageCache;
using testing_support::EncodeRgbaPng;

// Loads `attribute` of the element as the dialog does, without a cache.
struct Loaded {
    bool ok = false;
    Bitmap bitmap;
    std::string error;
};
Loaded Load(const char* attribute, const pugi::xml_node& element, skin::SkinImageSource source,
            SkinImageCache* cache) {
    source.cache = cache;
    Loaded loaded;
    loaded.ok = skin::LoadSkinImage(attribute, element, loaded.bitmap, source, &loaded.error);
    return loaded;
}

void ExpectSame(const Loaded& cached, const Loaded& fresh) {
    EXPECT_EQ(cached.ok, fresh.ok);
    EXPECT_EQ(cached.error, fresh.error);
    EXPECT_TRUE(cached.bitmap == fresh.bitmap);
}

TEST(SkinImageCacheTest, EachFileIsDecodedOnceAndEveryLoadGetsWhatAFreshLoadGets) {
    const std::string image = EncodeRgbaPng(2, 1, {50, 100, 200, 255, 255, 255, 255, 255});
    const skin_testing::ThemeArchive theme(
        {{"img.png", image},
         {"en\\img.png", EncodeRgbaPng(1, 1, {7, 7, 7, 255})},
         {"mask.png", EncodeRgbaPng(2, 1, {0, 0, 128, 255, 9, 9, 200, 128})},
         {"broken.png", image.substr(0, image.size() - 30)}});
    // The order matters: a mask applied to the cached image would show in the plain loads after
    // it, and a key without the language would hand the English load the bare file.
    struct Case {
        const char* xml;
        const char* prefix;
    };
    const std::vector<Case> loads = {
        {R"(<b t="img.png" t_a="mask.png"/>)", ""},
        {R"(<b t="img.png"/>)", ""},
        {R"(<b t="img.png" t_a="mask.png"/>)", ""},
        {R"(<b t="img.png"/>)", "en\\"},
        {R"(<b t="img.png"/>)", "de\\"},
        {R"(<b t="broken.png"/>)", ""},
        {R"(<b t="broken.png"/>)", ""},
        {R"(<b t="gone.png"/>)", ""},
        {R"(<b t="img.png" t_a="gone.png"/>)", ""},
    };
    int decodes = 0;
    SkinImageCache cache([&decodes](const std::string& bytes, Bitmap& bitmap, std::string& error) {
        ++decodes;
        return skin::DecodeSkinImage(bytes, bitmap, error);
    });
    for (const Case& c : loads) {
        SCOPED_TRACE(std::string(c.prefix) + c.xml);
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(c.xml));
        const pugi::xml_node element = document.first_child();
        ExpectSame(Load("t", element, theme.Source(c.prefix), &cache),
                   Load("t", element, theme.Source(c.prefix), nullptr));
    }
    // img.png, mask.png, en\img.png, img.png again for "de" (a key per language) and broken.png
    // once though loaded twice; gone.png is never found, so never decoded.
    EXPECT_EQ(decodes, 5);
}

// Every image attribute of the built-in theme, in the order the description names them, loads
// through one cache exactly as it loads alone.
TEST(SkinImageCacheTest, BuiltInThemeImagesLoadAsWithoutTheCache) {
    skin_testing::BuiltTheme theme;
    ASSERT_NO_FATAL_FAILURE(theme.Load());
    SkinImageCache cache;
    int loads = 0;
    for (const pugi::xpath_node& node : theme.Description().select_nodes("//*")) {
        for (const pugi::xml_attribute& attribute : node.node().attributes()) {
            const std::string_view value = attribute.value();
            const std::string_view name = attribute.name();
            if (!value.ends_with(".png") || name.ends_with("_a")) continue;
            SCOPED_TRACE(std::string(name) + "=" + std::string(value));
            ++loads;
            ExpectSame(Load(attribute.name(), node.node(), theme.Source(), &cache),
                       Load(attribute.name(), node.node(), theme.Source(), nullptr));
        }
    }
    EXPECT_GT(static_cast<std::size_t>(loads), cache.Decodes());
}

class QuietWindow : public skin::DialogWindow {
public:
    void Damaged() override {}
    void SetShape(const skin::Region&, int, int) override {}
    void CenterOnScreen() override {}
    void StartTimer(std::uintptr_t, std::uint32_t) override {}
    void StopTimer(std::uintptr_t) override {}
    std::string ClipboardText() override { return {}; }
    void SetClipboardText(std::string_view) override {}
};

// Building the dialog from the built-in theme decodes no file twice: at most one decode per PNG
// member of the archive (the controls name them some 90 times), and not none (the cache in use).
TEST(SkinImageCacheTest, BuildingTheDialogDecodesEachFileOnce) {
    skin_testing::BuiltTheme theme;
    ASSERT_NO_FATAL_FAILURE(theme.Load());
    std::size_t pngMembers = 0;
    for (const std::string& name : theme.Archive().Names()) {
        if (name.ends_with(".png")) ++pngMembers;
    }
    skin::SystemTextRenderer text([](const std::string&) {});
    QuietWindow window;
    skin::SkinDialog dialog(window, text, theme.Source(), skin::MakeSkinControl);
    try {
        dialog.BuildForm(theme.Description(), skin::DialogTexts{});
    } catch (const skin::BuildError& error) {
        FAIL() << "the dialog is not built: " << error.reason;
    }
    EXPECT_GT(dialog.ImageDecodes(), 0u);
    EXPECT_LE(dialog.ImageDecodes(), pngMembers);
}

}  // namespace
