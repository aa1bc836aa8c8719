// Programs that must run where no window system is installed (sed.exe is started by the
// launcher inside the installation, the tools run on servers, a game client links only the
// client library) carry no run-time dependency on SDL or fontconfig. The launcher itself does,
// which shows that the check sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The output of `ldd program`: one line per shared library the loader would map.
std::string SharedLibrariesOf(const std::string& program) {
    std::string output;
    FILE* pipe = ::popen(("ldd '" + program + "' 2>&1").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

TEST(WindowSystemFreeTest, OnlyTheLauncherLoadsTheWindowSystem) {
    struct Case {
        std::string program;
        bool windowSystem;
    };
    const Case cases[] = {
        {TOOLS_DIR "/sed.exe", false}, {TOOLS_DIR "/brand", false},
        {TOOLS_DIR "/publish", false}, {TOOLS_DIR "/unpack", false},
        {TOOLS_DIR "/rarpack", false}, {TEST_HELPER_DIR "/fake_client", false},
        {LAUNCHER_EXE_PATH, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string libraries = SharedLibrariesOf(c.program);
        ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
        EXPECT_EQ(libraries.find("libSDL2") != std::string::npos, c.windowSystem) << libraries;
        EXPECT_EQ(libraries.find("libfontconfig") != std::string::npos, c.windowSystem)
            << libraries;
    }
}

}  // namespace
