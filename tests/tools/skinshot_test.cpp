// skinshot as a theme author runs it: a step of a theme made here and of the built-in theme
// becomes a PNG of the step's size with the controls' texts, and bad input names its cause.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "skin/png_image.h"
#include "skin/theme_archive.h"
#include "support/png_writer.h"
#include "support/temp_dir.h"

namespace {

using testing::HasSubstr;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

const std::string kSkinshot = std::string(TOOLS_DIR) + "/skinshot";

// Each embedded quote is closed, escaped and reopened. For example, `it's` becomes `'it'\''s'`.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct RunResult {
    int exitCode = -1;
    std::string stderrText;
};

// The tool runs through `/bin/sh -c` so that its stderr can be redirected into `stderr.txt` and
// its stdout discarded. `exec` replaces the shell, so the exit code is skinshot's own. The file is
// read even after a failed run, and each run overwrites it.
RunResult Skinshot(const TempDir& dir, const std::vector<std::string>& args) {
    std::string command = "exec " + ShellQuote(kSkinshot);
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    command += " >/dev/null 2>" + ShellQuote(dir / "stderr.txt");
    const int pid = platform::Spawn("/bin/sh", platform::JoinCommandLine({"-c", command}), {});
    RunResult result;
    EXPECT_GT(pid, 0);
    if (pid > 0) {
        EXPECT_TRUE(platform::WaitProcess(pid, 60000, &result.exitCode));
    }
    result.stderrText = ReadFileOrEmpty(dir / "stderr.txt");
    return result;
}

// Builds `width*height` opaque pixels of one colour, 4 bytes each in RGBA order.
std::string SolidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    return testing_support::EncodeRgbaPng(width, height, rgba);
}

// A grey step 120x80 (cropped to 100x50 by its variant 0) with two text controls: `agree`,
// which the launcher captions "I agree", and one it gives no text.
const char* kDescription = R"(<config><common><region useAlpha="false"/></common>
  <profiles><plain fontName="DejaVu Sans" fontSize="14" fontColor="255,255,255"
                   transparentBg="true"/></profiles>
  <forms>
    <step num="4" img="step.png" size0="100,50">
      <text func="agree" pt="4,4" size="110,24" profile="plain"/>
      <text func="folder" pt="4,40" size="110,24" profile="plain"/>
    </step>
  </forms></config>)";

// Failures to read or decode are reported as test failures, but whatever `TakePixels` holds is
// still returned.
skin::Bitmap Decoded(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
    skin::PngImage png;
    EXPECT_TRUE(png.Decode(bytes.data(), bytes.size())) << png.Error();
    return png.TakePixels();
}

// Pixels in the rectangle that are not the grey background.
int Drawn(const skin::Bitmap& frame, int x0, int y0, int width, int height) {
    int drawn = 0;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            const std::uint8_t* p = frame.Row(y) + x * 4;
            // Only the exact opaque grey (128,128,128,255) used by `WriteTheme` counts as
            // background, so any antialiased edge counts as drawn.
            if (p[0] != 128 || p[1] != 128 || p[2] != 128 || p[3] != 255) ++drawn;
        }
    }
    return drawn;
}

class SkinshotTest : public testing::Test {
protected:
    void WriteTheme(const std::string& description) {
        // The archive holds only the description and a 120x80 grey `step.png`, which the
        // description names as its step image.
        const skin_testing::ThemeArchive theme(
            {{"config.xml", description}, {"step.png", SolidPng(120, 80, 128, 128, 128)}});
        WriteFileOrDie(dir_ / "theme.rar", theme.Bytes());
    }

    TempDir dir_;
};

TEST_F(SkinshotTest, RendersTheStepWithTheLaunchersCaptions) {
    WriteTheme(kDescription);
    const RunResult run = Skinshot(dir_, {dir_ / "theme.rar", "4", dir_ / "step.png"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;

    const skin::Bitmap frame = Decoded(dir_ / "step.png");
    ASSERT_EQ(frame.width, 120);
    ASSERT_EQ(frame.height, 80);
    // More than 20 non-grey pixels inside the `agree` control show that its caption was drawn.
    EXPECT_GT(Drawn(frame, 4, 4, 110, 24), 20) << "no caption on the agree text";
    EXPECT_EQ(Drawn(frame, 4, 40, 110, 24), 0) << "a control without caption drew text";
    // The `agree` control covers rows 4 to 27 and `folder` starts at row 40, so the band of rows
    // 30 to 39 must stay untouched.
    EXPECT_EQ(Drawn(frame, 0, 30, 120, 10), 0) << "the background between the controls changed";
}

TEST_F(SkinshotTest, SizeVariantCropsTheStep) {
    WriteTheme(kDescription);
    // `size0="100,50"` makes variant 0 crop the 120x80 step to 100x50.
    const RunResult run =
        Skinshot(dir_, {dir_ / "theme.rar", "4", "--variant", "0", dir_ / "step.png"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const skin::Bitmap frame = Decoded(dir_ / "step.png");
    EXPECT_EQ(frame.width, 100);
    EXPECT_EQ(frame.height, 50);
}

TEST_F(SkinshotTest, RendersEveryStepOfTheBuiltInTheme) {
    const std::string theme = BUILT_THEME_ARCHIVE;
    // Each of steps 1 to 12 must render at 452x461.
    for (int step = 1; step <= 12; ++step) {
        SCOPED_TRACE(step);
        const std::string out = dir_ / ("step" + std::to_string(step) + ".png");
        const RunResult run = Skinshot(dir_, {theme, std::to_string(step), out});
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        const skin::Bitmap frame = Decoded(out);
        EXPECT_EQ(frame.width, 452);
        EXPECT_EQ(frame.height, 461);
    }
}

TEST_F(SkinshotTest, BadInputExitsWithItsCause) {
    WriteTheme(kDescription);
    // This theme's description has an empty `forms`, so it has no steps.
    const skin_testing::ThemeArchive noSteps(std::vector<rarwriter::Member>{
        {"config.xml", "<config><common><region/></common><forms/></config>"}});
    WriteFileOrDie(dir_ / "nosteps.rar", noSteps.Bytes());
    // This description is unterminated XML, so parsing fails and the error is prefixed with
    // "config.xml: ".
    const skin_testing::ThemeArchive broken(
        std::vector<rarwriter::Member>{{"config.xml", "<config><common>"}});
    WriteFileOrDie(dir_ / "broken.rar", broken.Bytes());
    WriteFileOrDie(dir_ / "junk.rar", "not an archive");

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string cause;
    };
    const std::string theme = dir_ / "theme.rar";
    const std::string out = dir_ / "out.png";
    // Exit code 1 marks input the tool could not use, and 2 marks a malformed command line.
    const Case cases[] = {
        {{dir_ / "missing.rar", "4", out}, 1, "No such file"},
        {{dir_ / "junk.rar", "4", out}, 1, "the theme archive cannot be read"},
        {{dir_ / "broken.rar", "4", out}, 1, "config.xml: "},
        {{dir_ / "nosteps.rar", "4", out}, 1, "(error 1): the skin description has no"},
        {{theme, "7", out}, 1, "no step 7 (its steps: 4)"},
        {{theme, "4", "--variant", "1", out}, 1, "has 1 size variant"},
        {{theme, "4", "--language", "xx", out}, 1, "unknown language \"xx\""},
        {{theme, "4", dir_ / "no/such/folder/out.png"}, 1, "cannot write"},
        {{theme, "four", out}, 2, "STEP must be a step number"},
        {{theme, "4"}, 2, "expected THEME.rar, STEP and OUT.png"},
        {{theme, "4", "--variant", "-1", out}, 2, "--variant takes a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult run = Skinshot(dir_, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_THAT(run.stderrText, HasSubstr(c.cause));
    }
    // No case writes `out.png`. The unwritable-folder case targets another path, so this checks
    // that no failure leaves an output file.
    EXPECT_FALSE(platform::PathExists(out)) << "a failed run left a picture";
}

}  // namespace
