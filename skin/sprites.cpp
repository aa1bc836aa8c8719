/*
 * Cuts a sprite sheet into its pieces with two-pass connected-component labelling. The first pass
 * gives each foreground pixel a byte label taken from its left or upper neighbour, creating a
 * label only for a new piece and merging labels in LabelSets where two meet. The second pass maps
 * each set's representative to a sprite number, finds each sprite's bounding box and copies its
 * pixels.
 */
#include "skin/sprites.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace skin {

namespace {

// Kept above every label Create can hand out (0 to kMaxSpriteLabels - 1), so it never collides
// with a real label.
constexpr std::uint8_t kBackground = 255;

// Union-find over the scan's labels; the smaller label of a merged pair stays the
// representative, so a representative is always the set's first-created label.
class LabelSets {
public:
    // False when every label is taken.
    bool Create(std::uint8_t& label) {
        if (count_ == kMaxSpriteLabels) return false;
        label = static_cast<std::uint8_t>(count_);
        parent_[count_] = label;
        ++count_;
        return true;
    }
    std::uint8_t Find(std::uint8_t label) {
        while (parent_[label] != label) {
            // Path halving: each step points a label at its grandparent, which shortens later
            // Finds.
            parent_[label] = parent_[parent_[label]];
            label = parent_[label];
        }
        return label;
    }
    void Merge(std::uint8_t a, std::uint8_t b) {
        a = Find(a);
        b = Find(b);
        // Keeping the smaller root is what lets SliceSprites number the sprites in one forward
        // pass.
        if (a < b) {
            parent_[b] = a;
        } else if (b < a) {
            parent_[a] = b;
        }
    }
    int Count() const { return count_; }

private:
    std::array<std::uint8_t, kMaxSpriteLabels> parent_{};
    int count_ = 0;
};

inline std::uint32_t PixelAt(const std::uint8_t* pixels, std::size_t index) {
    std::uint32_t value;
    // memcpy reads the 4 bytes without alignment or aliasing concerns; the value is only compared,
    // so byte order does not matter.
    std::memcpy(&value, pixels + index * 4, 4);
    return value;
}

struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
};

}  // namespace

bool SliceSprites(const Bitmap& sheet, std::vector<Bitmap>& sprites, std::string* error) {
    if (!sheet.Valid()) {
        if (error != nullptr) *error = "the sprite sheet holds no valid bitmap";
        return false;
    }
    const int width = sheet.width;
    const int height = sheet.height;
    // Checked before the background is read from pixel 0, which an empty sheet does not have.
    if (sheet.Empty()) {
        sprites.clear();
        return true;
    }
    const std::uint8_t* pixels = sheet.pixels.data();
    // Compared as the exact 32-bit value, so a pixel that differs only in alpha counts as
    // foreground.
    const std::uint32_t background = PixelAt(pixels, 0);
    std::vector<std::uint8_t> labels(static_cast<std::size_t>(width) * height, kBackground);
    LabelSets sets;

    for (int y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const std::size_t i = row + x;
            if (PixelAt(pixels, i) == background) continue;
            const std::uint8_t left = x > 0 ? labels[i - 1] : kBackground;
            const std::uint8_t up = y > 0 ? labels[i - width] : kBackground;
            std::uint8_t label;
            if (left != kBackground) {
                label = left;
                // A U shape starts with two labels, one per arm, which merge here at the row where
                // the arms join. The label limit therefore counts such provisional labels and can
                // be reached with fewer than kMaxSpriteLabels sprites.
                if (up != kBackground && up != left) sets.Merge(left, up);
            } else if (up != kBackground) {
                label = up;
            } else if (!sets.Create(label)) {
                if (error != nullptr) {
                    *error = "the sprite sheet holds more than " +
                             std::to_string(kMaxSpriteLabels) + " separate pieces";
                }
                return false;
            }
            labels[i] = label;
        }
    }

    // Representatives were created in raster order of their first pixels, so numbering them by
    // label value numbers the sprites in that order.
    std::array<std::uint8_t, kMaxSpriteLabels> spriteOf{};
    int spriteCount = 0;
    for (int label = 0; label < sets.Count(); ++label) {
        const std::uint8_t root = sets.Find(static_cast<std::uint8_t>(label));
        // A non-root's root is a smaller label, so that root's sprite number is already set when
        // this loop reaches the non-root.
        spriteOf[label] = root == label ? static_cast<std::uint8_t>(spriteCount++) : spriteOf[root];
    }
    // Boxes start inverted so that the first pixel's min and max set them.
    std::vector<Box> boxes(spriteCount, Box{width, height, 0, 0});
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* rowLabels = labels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            if (rowLabels[x] == kBackground) continue;
            const std::uint8_t sprite = spriteOf[rowLabels[x]];
            Box& box = boxes[sprite];
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    // Labels become sprite numbers in place, so the copy below compares once per pixel.
    for (std::uint8_t& label : labels) {
        if (label != kBackground) label = spriteOf[label];
    }

    std::vector<Bitmap> result;
    result.reserve(spriteCount);
    for (int sprite = 0; sprite < spriteCount; ++sprite) {
        const Box& box = boxes[sprite];
        Bitmap bitmap = Bitmap::Make(box.right - box.left, box.bottom - box.top);
        for (int y = box.top; y < box.bottom; ++y) {
            const std::uint8_t* rowLabels = labels.data() + static_cast<std::size_t>(y) * width;
            const std::uint8_t* source = sheet.Row(y);
            std::uint8_t* target = bitmap.Row(y - box.top);
            for (int x = box.left; x < box.right; ++x) {
                if (rowLabels[x] == sprite) {
                    std::memcpy(target + (x - box.left) * 4, source + x * 4, 4);
                }
            }
        }
        result.push_back(std::move(bitmap));
    }
    // Assigned only here, so the failing returns above leave the caller's list as it was.
    sprites = std::move(result);
    return true;
}

}  // namespace skin
