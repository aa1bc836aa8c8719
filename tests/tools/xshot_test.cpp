// xshot as scripts/demo runs it: the screen of a private Xvfb (a root of one colour with a
// window of another on it) becomes a PNG of the screen's size with those colours in their
// places, and every failure names its cause. Skipped only where Xvfb is not installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "skin/png_image.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros (None, Bool, Status, ...) would clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

using testing::HasSubstr;
using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::XvfbServer;

const std::string kXshot = std::string(TOOLS_DIR) + "/xshot";
constexpr int kScreenWidth = 64;
constexpr int kScreenHeight = 48;
// Every channel different, so a swapped or shifted channel shows.
constexpr unsigned long kRootColour = 0x3366CC;
// Differs from kRootColour in each of its three bytes, so a probe that lands on the wrong side of
// a window edge fails in every channel.
constexpr unsigned long kWindowColour = 0xE01080;
// The window spans x 5..14 and y 7..14 inside the 64x48 screen. That leaves root on every side, so
// the probes one pixel outside its edges still fall on the screen.
constexpr int kWindowX = 5;
constexpr int kWindowY = 7;
constexpr int kWindowWidth = 10;
constexpr int kWindowHeight = 8;

// Wraps text in single quotes, inside which sh expands nothing. Each embedded quote becomes '\''
// (close the quote, add an escaped quote, reopen), so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct RunResult {
    int exitCode = -1;
    std::string stderrText;
};

// Builds a single sh -c command. exec makes the waited exit code xshot's own, standard output is
// discarded, and standard error goes to stderr.txt in dir. The > redirect truncates that file, so
// each run reads only its own errors. exitCode stays -1 if Spawn fails.
RunResult Xshot(const TempDir& dir, const std::vector<std::string>& args) {
    std::string command = "exec " + ShellQuote(kXshot);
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

// 0xRRGGBB of a pixel of a decoded (premultiplied BGRA, here opaque) image.
unsigned long ColourAt(const skin::Bitmap& image, int x, int y) {
    // Pixels are row-major with 4 bytes each, and y is widened to size_t before the multiply. For
    // example, x 5, y 7 on a 64-wide image gives (7*64+5)*4 = 1812.
    const std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    // The bytes are in BGRA order: byte 2 is red, byte 1 green, byte 0 blue, and alpha in byte 3
    // is ignored. For opaque pixels premultiplied values equal straight ones.
    return (static_cast<unsigned long>(pixel[2]) << 16) | (pixel[1] << 8) | pixel[0];
}

class XshotTest : public ::testing::Test {
protected:
    // One Xvfb serves the whole suite and is started only where it is installed; a null server_
    // then makes SetUp skip every test.
    static void SetUpTestSuite() {
        if (XvfbServer::Installed()) server_ = new XvfbServer(kScreenWidth, kScreenHeight);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_) {
            GTEST_SKIP() << XvfbServer::Executable() << " is not installed (Debian package xvfb)";
        }
        // A server that exists but did not come up fails the test with its error instead of
        // skipping it.
        ASSERT_TRUE(server_->ok()) << server_->error();
    }

    // Owned by the suite: created in SetUpTestSuite and deleted and reset in TearDownTestSuite.
    static XvfbServer* server_;
    TempDir dir_;
};

XvfbServer* XshotTest::server_ = nullptr;

TEST_F(XshotTest, WritesTheScreenOfDisplayWithItsColoursInPlace) {
    // Drawing happens over a connection of the test's own. The root gets its background and is
    // cleared, then a child window is mapped. XSync waits until the server has processed all these
    // requests, so xshot sees the finished screen.
    Display* x = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(x, nullptr) << "cannot connect to " << server_->display();
    const Window root = DefaultRootWindow(x);
    XSetWindowBackground(x, root, kRootColour);
    XClearWindow(x, root);
    const Window window = XCreateSimpleWindow(x, root, kWindowX, kWindowY, kWindowWidth,
                                              kWindowHeight, 0, 0, kWindowColour);
    XMapWindow(x, window);
    XSync(x, False);

    // As the demo runs it: the display from the environment.
    const ScopedEnv display("DISPLAY", server_->display());
    const std::string out = dir_ / "screen.png";
    const RunResult run = Xshot(dir_, {out});
    // Closed only after xshot has run, because X destroys a client's windows when that client
    // disconnects, and the window would vanish from the screen.
    XCloseDisplay(x);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;

    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(out, bytes)) << out;
    skin::PngImage png;
    ASSERT_TRUE(png.Decode(bytes.data(), bytes.size())) << png.Error();
    const skin::Bitmap image = png.TakePixels();
    ASSERT_EQ(image.width, kScreenWidth);
    ASSERT_EQ(image.height, kScreenHeight);
    struct Probe {
        int x, y;
        unsigned long colour;
    };
    // The probes check two opposite corners of the screen on root, the window's first and last
    // pixels, and the root pixels just left of (4,7), right of (15,7) and below (5,15) the window.
    const Probe probes[] = {
        {0, 0, kRootColour},
        {kScreenWidth - 1, kScreenHeight - 1, kRootColour},
        {kWindowX, kWindowY, kWindowColour},
        {kWindowX + kWindowWidth - 1, kWindowY + kWindowHeight - 1, kWindowColour},
        {kWindowX - 1, kWindowY, kRootColour},
        {kWindowX + kWindowWidth, kWindowY, kRootColour},
        {kWindowX, kWindowY + kWindowHeight, kRootColour},
    };
    for (const Probe& probe : probes) {
        EXPECT_EQ(ColourAt(image, probe.x, probe.y), probe.colour)
            << "at " << probe.x << "," << probe.y;
    }
}

// Command-line errors exit with code 2 and print the usage text. Run-time failures exit with code
// 1 and name the display or the path. The last case uses the live display, so the only thing that
// can fail there is the missing folder.
TEST_F(XshotTest, FailuresNameTheirCause) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"no output", {}, 2, "usage: xshot"},
        {"two outputs", {dir_ / "a.png", dir_ / "b.png"}, 2, "usage: xshot"},
        {"--display without a name", {dir_ / "a.png", "--display"}, 2, "usage: xshot"},
        {"an unknown option", {dir_ / "a.png", "--root"}, 2, "usage: xshot"},
        {"a display nobody serves", {dir_ / "a.png", "--display", ":987"}, 1, "\":987\""},
        {"a folder that does not exist",
         {dir_ / "missing/a.png", "--display", server_->display()},
         1,
         "cannot write " + (dir_ / "missing/a.png")},
    };
    for (const Case& c : cases) {
        const RunResult run = Xshot(dir_, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.stderrText;
        EXPECT_THAT(run.stderrText, HasSubstr(c.message)) << c.what;
    }
    // No failing run may leave a.png behind, including the ones whose command line named it.
    EXPECT_FALSE(platform::PathExists(dir_ / "a.png"));
}

}  // namespace
