// The icon of the notification-area item as the StatusNotifierItem protocol carries it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One size of the icon: width x height pixels of 32-bit ARGB, each pixel in network byte order
// (bytes A, R, G, B), rows top to bottom. Not premultiplied.
struct TrayPixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;  // width * height * 4 bytes
};

// Decodes PNG bytes and gives the image at its own size followed by the sizes hosts ask for
// (16, 22, 32 and 48 pixels on the longer side, aspect kept), scaled by averaging. Empty with
// error set when the bytes are no PNG or the image is larger than 1024 pixels on a side.
std::vector<TrayPixmap> MakeTrayPixmaps(std::string_view png, std::string* error);

}  // namespace platform
