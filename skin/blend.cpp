#include "skin/blend.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace skin {

namespace {

// Pixels are handled as 32-bit values with alpha in the top byte: B, G, R, A in memory.
static_assert(std::endian::native == std::endian::little);

inline std::uint32_t Load(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// x / 255 rounded down, exact for 0 <= x < 65535.
inline unsigned Div255(unsigned x) { return (x + 1 + (x >> 8)) >> 8; }

inline void Store(std::uint8_t* p, std::uint32_t value) { std::memcpy(p, &value, 4); }

// d <- s + d * (255 - sa) / 255 on the four channels of one pixel packed in 32 bits. With
// premultiplied input the sum stays within 255; the clamp only keeps a source that is not
// premultiplied from wrapping.
inline std::uint32_t Over(std::uint32_t source, std::uint32_t destination) {
    const std::uint32_t inverse = 255u - (source >> 24);
    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t value =
            ((source >> shift) & 255u) + Div255(((destination >> shift) & 255u) * inverse);
        result |= std::min(value, 255u) << shift;
    }
    return result;
}

// Blocks of 8 pixels that are all opaque are copied and all-zero ones skipped, which is what the
// formula gives for them (skin images are mostly one or the other); mixed blocks go through a
// loop without branches that the compiler vectorizes.
void BlendRowFull(std::uint8_t* d, const std::uint8_t* s, int count) {
    constexpr int kBlock = 8;
    int i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        std::uint32_t all = 0xFFFFFFFFu;
        std::uint32_t any = 0;
        for (int j = 0; j < kBlock; ++j) {
            const std::uint32_t source = Load(s + (i + j) * 4);
            all &= source;
            any |= source;
        }
        if (all >= 0xFF000000u) {
            std::memcpy(d + i * 4, s + i * 4, kBlock * 4);
        } else if (any != 0) {
            for (int j = 0; j < kBlock; ++j) {
                std::uint8_t* target = d + (i + j) * 4;
                Store(target, Over(Load(s + (i + j) * 4), Load(target)));
            }
        }
    }
    for (; i < count; ++i) Store(d + i * 4, Over(Load(s + i * 4), Load(d + i * 4)));
}

// d <- ((65025 - sa * o) * d + s * o * 255) / 65025; an all-zero source pixel leaves d.
void BlendRowPartial(std::uint8_t* d, const std::uint8_t* s, int count, unsigned opacity) {
    const unsigned sourceWeight = opacity * 255u;
    for (int i = 0; i < count; ++i, d += 4, s += 4) {
        if (Load(s) == 0) continue;
        const unsigned destinationWeight = 65025u - s[3] * opacity;
        for (int k = 0; k < 4; ++k) {
            d[k] = static_cast<std::uint8_t>(
                std::min(255u, (destinationWeight * d[k] + s[k] * sourceWeight) / 65025u));
        }
    }
}

// The same with the source alpha taken as 255.
void BlendRowOpaqueSource(std::uint8_t* d, const std::uint8_t* s, int count, unsigned opacity) {
    if (opacity == 255) {
        std::memcpy(d, s, static_cast<std::size_t>(count) * 4);
        return;
    }
    const unsigned sourceWeight = opacity * 255u;
    const unsigned destinationWeight = 65025u - 255u * opacity;
    for (int i = 0; i < count * 4; ++i) {
        d[i] = static_cast<std::uint8_t>((destinationWeight * d[i] + s[i] * sourceWeight) / 65025u);
    }
}

// The source column for each destination column of a span of `to` pixels drawn from `from`
// pixels: the nearest one to the destination pixel's centre.
inline int SourceIndex(std::int64_t index, int from, int to) {
    return static_cast<int>((2 * index + 1) * from / (2 * static_cast<std::int64_t>(to)));
}

}  // namespace

void BlendImage(Bitmap& destination, const ImageRect& rect, const Bitmap& image,
                std::uint8_t opacity, SourceAlpha alpha) {
    if (rect.width <= 0 || rect.height <= 0 || image.Empty() || !image.Valid() ||
        destination.Empty() || !destination.Valid() || opacity == 0) {
        return;
    }
    const int left = std::max(rect.x, 0);
    const int top = std::max(rect.y, 0);
    const int right = static_cast<int>(
        std::min<std::int64_t>(static_cast<std::int64_t>(rect.x) + rect.width, destination.width));
    const int bottom = static_cast<int>(std::min<std::int64_t>(
        static_cast<std::int64_t>(rect.y) + rect.height, destination.height));
    if (left >= right || top >= bottom) return;
    const int count = right - left;

    // A stretched row is gathered into a buffer once per source row and blended from there, so
    // the blend loops always run over contiguous pixels.
    const bool stretchX = rect.width != image.width;
    std::vector<int> columns;
    std::vector<std::uint8_t> gathered;
    if (stretchX) {
        columns.resize(count);
        for (int x = left; x < right; ++x) {
            columns[x - left] = SourceIndex(std::int64_t{x} - rect.x, image.width, rect.width);
        }
        gathered.resize(static_cast<std::size_t>(count) * 4);
    }
    int gatheredRow = -1;
    for (int y = top; y < bottom; ++y) {
        const int sourceY = SourceIndex(std::int64_t{y} - rect.y, image.height, rect.height);
        const std::uint8_t* source = image.Row(sourceY);
        if (stretchX) {
            if (sourceY != gatheredRow) {
                for (int i = 0; i < count; ++i) {
                    std::memcpy(&gathered[static_cast<std::size_t>(i) * 4], source + columns[i] * 4,
                                4);
                }
                gatheredRow = sourceY;
            }
            source = gathered.data();
        } else {
            source += static_cast<std::size_t>(left - rect.x) * 4;
        }
        std::uint8_t* target = destination.Row(y) + static_cast<std::size_t>(left) * 4;
        if (alpha == SourceAlpha::Ignored) {
            BlendRowOpaqueSource(target, source, count, opacity);
        } else if (opacity == 255) {
            BlendRowFull(target, source, count);
        } else {
            BlendRowPartial(target, source, count, opacity);
        }
    }
}

}  // namespace skin
