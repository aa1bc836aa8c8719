// What the tests under a private X server (support/xvfb_server.h) look at and do from outside
// the program under test: its top-level windows found by title or process, their place and size,
// the screen's pixels read back, and the pointer driven with xdotool.
//
// Xlib stays out of this header: its macros (None, Bool, Status, ...) clash with names of the
// program's own headers. Windows and atoms are X ids, plain unsigned longs here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace testing_support {

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// A part of the screen, 0xRRGGBB per pixel, rows top to bottom; empty when it could not be read.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[y * width + x]; }
    bool empty() const { return pixels.empty(); }
    // The part at x, y of that size (which must lie inside).
    Shot Crop(int x, int y, int w, int h) const;
    bool operator==(const Shot&) const = default;
};

// Writes the shot as an opaque PNG file; false when the file cannot be written.
bool SaveShotPng(const Shot& shot, const std::string& path);

// One connection to an X server, used from one thread. While it exists, X protocol errors are
// ignored (the calls about a window that is gone answer as documented for a missing window).
class X11Probe {
public:
    using XWindow = unsigned long;

    explicit X11Probe(const std::string& display);
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool ok() const { return display_ != nullptr; }

    // Fills the root window with one colour (0xRRGGBB). No window manager runs under Xvfb: what
    // shows around and through the windows is the root.
    void PaintRoot(std::uint32_t colour);

    // The first top-level window with this title (WM_NAME in any encoding, SDL's UTF8_STRING
    // included); 0 when there is none.
    XWindow FindByTitle(const std::string& title);
    // The first top-level window that is mapped and viewable and whose _NET_WM_PID is pid; 0 when
    // there is none.
    XWindow FindViewableByPid(int pid);

    bool Viewable(XWindow window);
    // The window's top left corner on the screen; -1, -1 when the window is gone.
    ScreenPoint Origin(XWindow window);
    // The window's width and height; 0, 0 when it is gone.
    ScreenPoint Size(XWindow window);

    unsigned long InternAtom(const char* name);
    // The 32-bit items of a window property; empty when it is not set.
    std::vector<unsigned long> Property(XWindow window, const char* name);

    // The screen over that rectangle (root coordinates); empty when it cannot be read.
    Shot Grab(int x, int y, int width, int height);
    // The screen over the window's rectangle; empty when the window is gone.
    Shot GrabWindow(XWindow window);
    // The screen's colour at a point, 0xRRGGBB; ~0 when it cannot be read.
    std::uint32_t PixelAt(int x, int y);
    // Where the pointer is on the screen.
    ScreenPoint Pointer();

private:
    _XDisplay* display_ = nullptr;
    // Xlib's handler of protocol errors before this probe's: a window of another program may
    // end at any moment, and the default handler ends this process for a request about it.
    // Held as a plain function pointer: Xlib's handler type names an unnamed struct.
    void (*previousErrorHandler_)() = nullptr;
};

// Where xdotool is looked for; the XDOTOOL environment variable overrides it.
std::string XdotoolExecutable();
bool XdotoolInstalled();
// Runs xdotool with these arguments against the X server DISPLAY names and waits for it: empty
// when it ran and succeeded, else what went wrong.
std::string Xdotool(const std::vector<std::string>& args);

}  // namespace testing_support
