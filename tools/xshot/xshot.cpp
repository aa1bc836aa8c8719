// xshot: writes what an X display shows (its root window, every mapped window on it) to a PNG.
//
//   xshot OUT.png [--display NAME]     (without --display: $DISPLAY)
//
// Exit 0 written, 1 the display cannot be read or the file cannot be written (the cause on
// stderr), 2 wrong command line. Used by scripts/demo to show a run on a private Xvfb.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status, ...) clash with names in other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: xshot OUT.png [--display NAME]\n");
    return 2;
}

// The lowest set bit's place and the width of a colour mask, to read one channel as 8 bits.
struct Channel {
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long mask) {
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    std::uint8_t Of(unsigned long pixel) const {
        if (bits == 0) return 0;
        const unsigned long value = (pixel >> shift) & ((1ul << bits) - 1);
        return static_cast<std::uint8_t>(value * 255 / ((1ul << bits) - 1));
    }
};

// The root window's pixels as RGB rows; false with the cause in `error`.
bool GrabRoot(Display* display, int& width, int& height, std::vector<std::uint8_t>& rgb,
              std::string& error) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes)) {
        error = "cannot read the root window's size";
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        error = "the X server did not hand out the root window's image";
        return false;
    }
    if (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor) {
        XDestroyImage(image);
        error = "the root window's visual is not a true-colour one";
        return false;
    }
    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    std::uint8_t* out = rgb.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            *out++ = red.Of(pixel);
            *out++ = green.Of(pixel);
            *out++ = blue.Of(pixel);
        }
    }
    XDestroyImage(image);
    return true;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr)) {
        error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    const char* displayName = nullptr;  // XOpenDisplay reads $DISPLAY
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--display" && i + 1 < argc) {
            displayName = argv[++i];
        } else if (argument.starts_with("-") || !out.empty()) {
            return Usage();
        } else {
            out = argument;
        }
    }
    if (out.empty()) return Usage();

    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        std::fprintf(stderr, "xshot: cannot connect to the X display \"%s\"\n",
                     XDisplayName(displayName));
        return 1;
    }
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::string error;
    const bool grabbed = GrabRoot(display, width, height, rgb, error);
    XCloseDisplay(display);
    if (!grabbed || !WritePng(out, width, height, rgb, error)) {
        std::fprintf(stderr, "xshot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
