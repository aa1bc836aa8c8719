/*
 * Inspects a running X server from outside the program under test. It finds top-level windows by
 * title or by _NET_WM_PID, reads their place, size and properties, and copies root-window pixels
 * into a Shot of 0xRRGGBB values that SaveShotPng can write out. X11Probe holds one Display
 * connection for its whole life. It swaps in a protocol error handler that ignores errors, and
 * puts the old handler back when it is destroyed. Its methods pass display_ to Xlib without
 * checking it, so callers check ok() first. The free Xdotool functions run xdotool as a child
 * process with a time limit.
 */
#include "support/x11_probe.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "platform/types.h"
#include "support/png_writer.h"

// Last: Xlib's macros (None, Bool, Status, ...) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testing_support {
namespace {

// How long Xdotool waits for xdotool to exit before it kills it and reports a timeout.
constexpr std::uint32_t kXdotoolWaitMs = 10000;

// Returning 0 lets Xlib carry on after a protocol error instead of ending the process, so a
// request about a vanished window just fails.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Copies h rows of w pixels, starting at row y and column x, with source rows width pixels apart.
// For example, with width 10, Crop(2, 1, 3, 2) copies indices 12..14 and then 22..24. Nothing is
// bounds-checked.
Shot Shot::Crop(int x, int y, int w, int h) const {
    Shot part;
    part.width = w;
    part.height = h;
    part.pixels.reserve(static_cast<std::size_t>(w) * h);
    for (int row = y; row < y + h; ++row) {
        const auto begin = pixels.begin() + static_cast<std::ptrdiff_t>(row) * width + x;
        part.pixels.insert(part.pixels.end(), begin, begin + w);
    }
    return part;
}

// Splits each 0xRRGGBB pixel into R, G and B bytes with alpha 255; 0x102030 becomes 0x10, 0x20,
// 0x30, 255.
bool SaveShotPng(const Shot& shot, const std::string& path) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(shot.pixels.size() * 4);
    for (const std::uint32_t pixel : shot.pixels) {
        rgba.insert(rgba.end(),
                    {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                     static_cast<std::uint8_t>(pixel), 255});
    }
    std::ofstream file(path, std::ios::binary);
    file << EncodeRgbaPng(shot.width, shot.height, rgba);
    // The stream state covers both a failed open and a failed write.
    return static_cast<bool>(file);
}

// XOpenDisplay yields null when the display cannot be reached; ok() reports that. The error
// handler is installed either way.
X11Probe::X11Probe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    previousErrorHandler_ = reinterpret_cast<void (*)()>(XSetErrorHandler(IgnoreError));
}

// Closing before the old handler is restored means errors flushed during XCloseDisplay still reach
// IgnoreError.
X11Probe::~X11Probe() {
    if (display_) XCloseDisplay(display_);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previousErrorHandler_));
}

// XClearWindow repaints the root with the new background. XSync waits until the server has done
// it, so a following Grab sees the colour.
void X11Probe::PaintRoot(std::uint32_t colour) {
    XSetWindowBackground(display_, DefaultRootWindow(display_), colour);
    XClearWindow(display_, DefaultRootWindow(display_));
    XSync(display_, False);
}

// Looks only at direct children of the root. It compares WM_NAME byte for byte with title and
// stops at the first match.
X11Probe::XWindow X11Probe::FindByTitle(const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        // SDL stores the title as UTF8_STRING, which XFetchName does not return.
        XTextProperty name{};
        if (XGetWMName(display_, children[i], &name) && name.value) {
            // Built from nitems bytes, so it does not depend on a terminating zero.
            const std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
            if (text == title) found = children[i];
            XFree(name.value);
        }
    }
    if (children) XFree(children);
    return found;
}

// A window counts only when _NET_WM_PID holds exactly one item equal to pid and the window is
// viewable.
X11Probe::XWindow X11Probe::FindViewableByPid(int pid) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        const std::vector<unsigned long> owner = Property(children[i], "_NET_WM_PID");
        if (owner.size() == 1 && owner[0] == static_cast<unsigned long>(pid) &&
            Viewable(children[i])) {
            found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}

// A zero window answers false without a server request.
bool X11Probe::Viewable(XWindow window) {
    XWindowAttributes attributes{};
    return window && XGetWindowAttributes(display_, window, &attributes) &&
           attributes.map_state == IsViewable;
}

// Maps the window's own (0, 0) into root coordinates.
ScreenPoint X11Probe::Origin(XWindow window) {
    ScreenPoint origin{-1, -1};
    Window child = 0;
    if (!window || !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0,
                                          &origin.x, &origin.y, &child)) {
        return {-1, -1};
    }
    return origin;
}

ScreenPoint X11Probe::Size(XWindow window) {
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(display_, window, &attributes)) return {};
    return {attributes.width, attributes.height};
}

// With False, the atom is created when the server does not know the name yet.
unsigned long X11Probe::InternAtom(const char* name) { return XInternAtom(display_, name, False); }

// Only format-32 properties yield items; a property of another format, or one that is missing,
// gives an empty vector.
std::vector<unsigned long> X11Probe::Property(XWindow window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1 << 16, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib widens each 32-bit item to a long, sign included.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        // On 64-bit longs, an item with its top bit set arrives sign-extended. Masking turns
        // 0xFFFFFFFFFFFFFFFF back into 0xFFFFFFFF.
        for (unsigned long i = 0; i < count; ++i) items.push_back(values[i] & 0xFFFFFFFFul);
    }
    if (data) XFree(data);
    return items;
}

Shot X11Probe::Grab(int x, int y, int width, int height) {
    Shot shot;
    // A non-positive size returns an empty Shot before any request.
    if (width <= 0 || height <= 0) return shot;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // With errors ignored, a failed XGetImage shows up as null here.
    if (!image) return shot;
    shot.width = width;
    shot.height = height;
    shot.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        // Rows are stepped by bytes_per_line because a line can be padded beyond width pixels.
        const char* line = image->data + static_cast<std::size_t>(row) * image->bytes_per_line;
        for (int column = 0; column < width; ++column) {
            std::uint32_t pixel = 0;
            // For 32-bit pixels, a direct copy in native order replaces the per-pixel XGetPixel
            // call.
            if (image->bits_per_pixel == 32) {
                std::memcpy(&pixel, line + column * 4, 4);
            } else {
                pixel = static_cast<std::uint32_t>(XGetPixel(image, column, row));
            }
            // Keeps the low 24 bits, which Shot treats as 0xRRGGBB.
            shot.pixels.push_back(pixel & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return shot;
}

Shot X11Probe::GrabWindow(XWindow window) {
    const ScreenPoint origin = Origin(window);
    const ScreenPoint size = Size(window);
    // An origin with negative x, including a window partly off the left edge, gives an empty Shot.
    if (origin.x < 0 || size.x == 0) return {};
    return Grab(origin.x, origin.y, size.x, size.y);
}

std::uint32_t X11Probe::PixelAt(int x, int y) {
    const Shot shot = Grab(x, y, 1, 1);
    // ~0u is 0xFFFFFFFF, which no masked 24-bit pixel can equal, so it marks a failed read
    // unambiguously.
    return shot.empty() ? ~0u : shot.pixels[0];
}

// Returns the root-relative position; the child-relative coordinates and the button mask are
// discarded.
ScreenPoint X11Probe::Pointer() {
    Window root = 0, child = 0;
    ScreenPoint at{-1, -1};
    int x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &at.x, &at.y, &x, &y,
                  &mask);
    return at;
}

std::string XdotoolExecutable() {
    const char* configured = std::getenv("XDOTOOL");
    // An empty XDOTOOL counts as unset.
    return configured != nullptr && *configured != '\0' ? configured : "/usr/bin/xdotool";
}

bool XdotoolInstalled() {
    std::error_code error;
    const auto status = std::filesystem::status(XdotoolExecutable(), error);
    // Tests only the owner's execute bit, not whether this process may run the file.
    return !error && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_exec) !=
               std::filesystem::perms::none;
}

// The empty string means success; any other result is a message for the test output.
std::string Xdotool(const std::vector<std::string>& args) {
    const std::string exe = XdotoolExecutable();
    const int pid = platform::Spawn(exe, platform::JoinCommandLine(args));
    if (pid <= 0) return "cannot start " + exe + " (Debian package xdotool)";
    int exitCode = -1;
    if (!platform::WaitProcess(pid, kXdotoolWaitMs, &exitCode)) {
        platform::TerminateProcess(pid);
        // After termination the child is waited for without limit so it is reaped.
        platform::WaitProcess(pid, platform::kInfinite, nullptr);
        return exe + " did not finish in " + std::to_string(kXdotoolWaitMs) + " ms";
    }
    if (exitCode != 0) return exe + " failed with exit code " + std::to_string(exitCode);
    return {};
}

}  // namespace testing_support
