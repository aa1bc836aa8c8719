// Frames for the backend tests: owned pixels with a pattern that differs in every byte position,
// so a shifted row, a swapped channel or a lost stride shows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ui/frame.h"

namespace testing_support {

struct TestFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> bytes;

    // stride 0: rows packed. Bytes past the pixels of a row (padding) are 0xEE.
    TestFrame(int w, int h, int seed, int rowStride = 0)
        : width(w),
          height(h),
          stride(rowStride ? rowStride : w * 4),
          bytes(static_cast<std::size_t>(stride) * h, 0xEE) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * stride + x * 4;
                p[0] = static_cast<std::uint8_t>(x + seed);
                p[1] = static_cast<std::uint8_t>(y + 3 * seed);
                p[2] = static_cast<std::uint8_t>(x * 7 + y * 13 + seed);
                p[3] = static_cast<std::uint8_t>(0x80 | ((x + y) & 0x7F));
            }
        }
    }

    platform::FrameView View() const { return {width, height, stride, bytes.data()}; }
    std::array<std::uint8_t, 4> At(int x, int y) const { return PixelOf(View(), x, y); }

    static std::array<std::uint8_t, 4> PixelOf(const platform::FrameView& frame, int x, int y) {
        const std::uint8_t* p = frame.Row(y) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

}  // namespace testing_support
