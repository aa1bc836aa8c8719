/*
 * Gives a pixman region value semantics: every constructor initialises region_ and the destructor
 * finalises it, copies go through pixman_region32_copy, and moves swap the raw structs so the
 * moved-from object always holds an initialised region for its own destructor. The const_casts are
 * there because pixman's query functions take non-const pointers even when they only read.
 * RegionFromAlpha builds a region from a bitmap's alpha channel in one pixman call.
 */
#include "skin/region.h"

#include <utility>

namespace skin {

Region::Region() { pixman_region32_init(&region_); }

Region::~Region() { pixman_region32_fini(&region_); }

Region::Region(const Region& other) {
    // pixman_region32_copy writes into an initialised region, so the empty one is set up first.
    pixman_region32_init(&region_);
    pixman_region32_copy(&region_, const_cast<pixman_region32_t*>(&other.region_));
}

Region& Region::operator=(const Region& other) {
    if (this != &other) {
        pixman_region32_copy(&region_, const_cast<pixman_region32_t*>(&other.region_));
    }
    return *this;
}

Region::Region(Region&& other) noexcept {
    pixman_region32_init(&region_);
    // other receives the fresh empty region and stays destructible.
    std::swap(region_, other.region_);
}

Region& Region::operator=(Region&& other) noexcept {
    // This object's old contents go to other and are released when other is destroyed.
    std::swap(region_, other.region_);
    return *this;
}

Region Region::FromRect(int x, int y, int width, int height) {
    Region region;
    // A width or height of zero or less leaves the empty region from the default constructor.
    if (width > 0 && height > 0) {
        pixman_region32_init_rect(&region.region_, x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height));
    }
    return region;
}

bool Region::IsEmpty() const {
    return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&region_));
}

bool Region::Contains(int x, int y) const {
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&region_), x, y,
                                          nullptr) != 0;
}

RegionBox Region::Extents() const {
    // Checked first so an empty region reports RegionBox's all-zero box.
    if (IsEmpty()) return {};
    const pixman_box32_t* box = pixman_region32_extents(const_cast<pixman_region32_t*>(&region_));
    return {box->x1, box->y1, box->x2, box->y2};
}

std::vector<RegionBox> Region::Boxes() const {
    int count = 0;
    const pixman_box32_t* boxes =
        pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region_), &count);
    std::vector<RegionBox> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        result.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
    }
    return result;
}

void Region::Translate(int dx, int dy) { pixman_region32_translate(&region_, dx, dy); }

bool Region::operator==(const Region& other) const {
    return pixman_region32_equal(const_cast<pixman_region32_t*>(&region_),
                                 const_cast<pixman_region32_t*>(&other.region_)) != 0;
}

bool RegionFromAlpha(const Bitmap& bitmap, std::uint8_t threshold, Region& region) {
    if (!bitmap.Valid()) return false;
    // Runs are collected first and handed to pixman at once: it bands and coalesces them in one
    // pass instead of one union per run.
    std::vector<pixman_box32_t> runs;
    // Each row is scanned left to right, and alpha is the fourth byte of each 4-byte pixel. With
    // threshold 128 and row alphas 0, 255, 255, 0, 200, the runs are x 1 to 3 and x 4 to 5, each
    // one row tall.
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* row = bitmap.Row(y);
        int x = 0;
        while (x < bitmap.width) {
            while (x < bitmap.width && row[x * 4 + 3] < threshold) ++x;
            if (x == bitmap.width) break;
            const int start = x;
            while (x < bitmap.width && row[x * 4 + 3] >= threshold) ++x;
            runs.push_back({start, y, x, y + 1});
        }
    }
    Region result;
    // With no runs, the default empty result is used. If pixman cannot build the region, the
    // function returns false before region is touched.
    if (!runs.empty() &&
        !pixman_region32_init_rects(result.Raw(), runs.data(), static_cast<int>(runs.size()))) {
        return false;
    }
    region = std::move(result);
    return true;
}

}  // namespace skin
