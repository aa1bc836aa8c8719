// Sets of pixels (window shapes, hit-test areas, damage) as pixman regions.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <vector>

#include "skin/bitmap.h"

namespace skin {

// A rectangle by its edges; right and bottom are exclusive.
struct RegionBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const RegionBox&) const = default;
};

// Owns one pixman_region32_t. A value type: copies are independent; used by one thread at a time.
class Region {
public:
    Region();
    ~Region();
    Region(const Region& other);
    Region& operator=(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(Region&& other) noexcept;

    // The plain rectangle (empty for a size that is not positive).
    static Region FromRect(int x, int y, int width, int height);

    bool IsEmpty() const;
    bool Contains(int x, int y) const;
    // The bounding box; all zero for an empty region.
    RegionBox Extents() const;
    // The region as disjoint rectangles in bands from top to bottom, left to right in a band.
    std::vector<RegionBox> Boxes() const;
    void Translate(int dx, int dy);
    bool operator==(const Region& other) const;

    // For pixman calls of the compositor.
    pixman_region32_t* Raw() { return &region_; }
    const pixman_region32_t* Raw() const { return &region_; }

private:
    pixman_region32_t region_;
};

// The pixels whose alpha is at least threshold (0 takes every pixel), collected row by row as
// maximal runs. The result replaces `region`, empty when no pixel qualifies. False, leaving
// `region` as it was, for an invalid bitmap or when the region cannot be allocated.
bool RegionFromAlpha(const Bitmap& bitmap, std::uint8_t threshold, Region& region);

}  // namespace skin
