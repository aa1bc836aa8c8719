// Which window backend the program gets: the environment decides, in one place.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/ui/window_backend.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// Each case hands ChooseWindowBackend a lookup over its own map, not the process environment. The
// table gives the rules: LAUNCHER_WINDOW_BACKEND "offscreen" wins even over a display, "sdl" picks
// SDL, an unknown name falls back to what the display and driver variables give, and empty values
// count as unset.
TEST(WindowBackendChoiceTest, TheEnvironmentChoosesTheBackend) {
    using Kind = WindowBackendKind;
    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        Kind kind;
    };
    const Case cases[] = {
        {"nothing to show on", {}, Kind::kOffscreen},
        {"an X display", {{"DISPLAY", ":0"}}, Kind::kSdl},
        {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, Kind::kSdl},
        {"an SDL driver", {{"SDL_VIDEODRIVER", "dummy"}}, Kind::kSdl},
        {"empty values name nothing", {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}}, Kind::kOffscreen},
        {"offscreen asked for",
         {{"LAUNCHER_WINDOW_BACKEND", "offscreen"}, {"DISPLAY", ":0"}},
         Kind::kOffscreen},
        {"sdl asked for", {{"LAUNCHER_WINDOW_BACKEND", "sdl"}}, Kind::kSdl},
        {"an unknown backend", {{"LAUNCHER_WINDOW_BACKEND", "gdi"}}, Kind::kOffscreen},
        {"an unknown backend with a display",
         {{"LAUNCHER_WINDOW_BACKEND", "x"}, {"DISPLAY", ":1"}},
         Kind::kSdl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives nullptr for a name the case does not set, as getenv does for an unset variable;
        // the returned pointer lives as long as c.
        const auto lookup = [&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(ChooseWindowBackend(lookup), c.kind);
    }
}

TEST(WindowBackendChoiceTest, CreatesTheChosenBackend) {
    struct Case {
        const char* backend;
        const char* driver;
    };
    // The sdl case pairs with SDL's dummy video driver so a window can open without any display;
    // the offscreen case sets the driver to an empty value.
    for (const Case& c : {Case{"offscreen", ""}, Case{"sdl", "dummy"}}) {
        SCOPED_TRACE(c.backend);
        // Each iteration declares its own ScopedEnv pair, and both are destroyed at the end of
        // that iteration.
        testing_support::ScopedEnv backend("LAUNCHER_WINDOW_BACKEND", c.backend);
        testing_support::ScopedEnv driver("SDL_VIDEODRIVER", c.driver);
        std::string error;
        const auto window = CreateWindowBackend(WindowOptions{"choice", 8, 8, 0, false}, &error);
        ASSERT_TRUE(window) << error;
        // The created backend's Name() must equal the value that was put in
        // LAUNCHER_WINDOW_BACKEND.
        EXPECT_EQ(window->Name(), c.backend);
    }
}

}  // namespace
}  // namespace platform
