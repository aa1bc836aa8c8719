/*
 * Keeps a frame bitmap, an ordered list of layers it does not own, and a growing damage region.
 * Resize, SetBackground and the layer calls only add to the damage. Compose repaints the
 * background, then each visible layer clipped to the damage within its bounds. It returns the
 * damaged boxes and empties the damage. HitTest walks the same list from the top down.
 */
#include "skin/compositor.h"

#include <algorithm>

namespace skin {

namespace {

Region BoundsRegion(const Layer& layer) {
    const ImageRect bounds = layer.Bounds();
    return Region::FromRect(bounds.x, bounds.y, bounds.width, bounds.height);
}

}  // namespace

Compositor::Compositor() = default;

Compositor::~Compositor() = default;

void Compositor::Resize(int width, int height) {
    // The view wraps frame_'s pixels, so it is dropped before frame_ is replaced and rebuilt only
    // over a non-empty bitmap.
    frameView_.reset();
    frame_ = Bitmap::Make(width, height);
    if (!frame_.Empty()) frameView_ = std::make_unique<PixmanView>(frame_);
    damage_ = Region::FromRect(0, 0, frame_.width, frame_.height);
}

void Compositor::SetBackground(const Bitmap* image, int down) {
    // An empty or invalid image counts as none, and a negative down becomes 0.
    background_ = image != nullptr && !image->Empty() && image->Valid() ? image : nullptr;
    down_ = std::max(down, 0);
    Invalidate({0, 0, frame_.width, frame_.height});
}

void Compositor::AddLayer(Layer& layer, bool visible) {
    // Appended at the end, which is the top: painted last and hit-tested first.
    layers_.push_back({&layer, visible});
    if (visible) InvalidateLayer(layer);
}

void Compositor::RemoveLayer(const Layer& layer) {
    const Entry* entry = Find(layer);
    if (entry == nullptr) return;
    // The bounds are damaged before erasing, while the entry still exists; the erase index is the
    // entry's offset in the vector.
    if (entry->visible) InvalidateLayer(layer);
    layers_.erase(layers_.begin() + (entry - layers_.data()));
}

void Compositor::ClearLayers() {
    layers_.clear();
    Invalidate({0, 0, frame_.width, frame_.height});
}

void Compositor::SetVisible(const Layer& layer, bool visible) {
    Entry* entry = Find(layer);
    if (entry == nullptr || entry->visible == visible) return;
    entry->visible = visible;
    InvalidateLayer(layer);
}

bool Compositor::IsVisible(const Layer& layer) const {
    const Entry* entry = Find(layer);
    return entry != nullptr && entry->visible;
}

void Compositor::Invalidate(const ImageRect& rect) {
    Region area = Region::FromRect(rect.x, rect.y, rect.width, rect.height);
    const Region frame = Region::FromRect(0, 0, frame_.width, frame_.height);
    // Clipped to the frame, so the damage never reaches outside the bitmap.
    pixman_region32_intersect(area.Raw(), area.Raw(), const_cast<pixman_region32_t*>(frame.Raw()));
    pixman_region32_union(damage_.Raw(), damage_.Raw(), area.Raw());
}

void Compositor::InvalidateLayer(const Layer& layer) { Invalidate(layer.Bounds()); }

std::vector<RegionBox> Compositor::Compose() {
    if (damage_.IsEmpty() || frameView_ == nullptr) return {};
    {
        // The background canvas is scoped so that it ends before the layers' canvases are made
        // over the same pixels.
        Canvas canvas(frameView_->Raw(), damage_);
        PaintBackground(canvas);
    }
    const RegionBox extents = damage_.Extents();
    Region clip;
    for (const Entry& entry : layers_) {
        if (!entry.visible) continue;
        const ImageRect bounds = entry.layer->Bounds();
        // Most layers lie outside a small damage; the box test spares them the region work.
        if (bounds.x >= extents.right || bounds.y >= extents.bottom ||
            bounds.x + bounds.width <= extents.left || bounds.y + bounds.height <= extents.top) {
            continue;
        }
        clip = BoundsRegion(*entry.layer);
        // Each layer paints only where its bounds meet the damage.
        pixman_region32_intersect(clip.Raw(), clip.Raw(), damage_.Raw());
        if (clip.IsEmpty()) continue;
        Canvas canvas(frameView_->Raw(), clip);
        entry.layer->Paint(canvas, clip);
    }
    std::vector<RegionBox> painted = damage_.Boxes();
    // Reset after the boxes are taken, so the next Compose starts with no damage.
    damage_ = Region();
    return painted;
}

void Compositor::PaintBackground(Canvas& canvas) {
    const int width = frame_.width;
    const int height = frame_.height;
    if (background_ == nullptr || background_->width < width || background_->height < height) {
        // The part the image does not cover stays transparent.
        canvas.Fill({0, 0, width, height}, 0);
    }
    if (background_ == nullptr) return;
    const PixmanView image(*background_);
    // Copies without blending the part of the image that fits inside the frame.
    pixman_image_composite32(PIXMAN_OP_SRC, image.Raw(), nullptr, canvas.Frame(), 0, 0, 0, 0, 0, 0,
                             std::min(width, background_->width),
                             std::min(height, background_->height));
    // Example: a frame 300 high, an image 400 high and down 20 copy image rows 380 to 399 to frame
    // rows 280 to 299. Down is capped by both heights.
    const int down = std::min({down_, height, background_->height});
    if (down > 0) {
        pixman_image_composite32(PIXMAN_OP_SRC, image.Raw(), nullptr, canvas.Frame(), 0,
                                 background_->height - down, 0, 0, 0, height - down,
                                 std::min(width, background_->width), down);
    }
}

Layer* Compositor::HitTest(int x, int y) const {
    // Searches top first, so the first hit is the topmost layer.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (!it->visible) continue;
        const ImageRect bounds = it->layer->Bounds();
        if (x < bounds.x || y < bounds.y || x >= bounds.x + bounds.width ||
            y >= bounds.y + bounds.height) {
            continue;
        }
        // The shape is tested relative to the bounds' top-left corner.
        if (it->layer->Shape().Contains(x - bounds.x, y - bounds.y)) return it->layer;
    }
    return nullptr;
}

Compositor::Entry* Compositor::Find(const Layer& layer) {
    const auto it = std::find_if(layers_.begin(), layers_.end(),
                                 [&layer](const Entry& entry) { return entry.layer == &layer; });
    return it == layers_.end() ? nullptr : &*it;
}

const Compositor::Entry* Compositor::Find(const Layer& layer) const {
    // Shares the lookup with the non-const overload and returns the result as const.
    return const_cast<Compositor*>(this)->Find(layer);
}

}  // namespace skin
