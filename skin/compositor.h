// The dialog's frame: the current step's background with its controls painted over it in
// z-order. Changes are collected as damage; Compose() repaints only the damaged area and hands
// its rectangles to whoever presents the frame.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "skin/bitmap.h"
#include "skin/blend.h"
#include "skin/canvas.h"
#include "skin/region.h"

namespace skin {

// Something painted on the frame: a control. Coordinates are the dialog's.
class Layer {
public:
    virtual ~Layer() = default;
    // The rectangle the layer occupies; nothing it paints reaches outside it.
    virtual ImageRect Bounds() const = 0;
    // The pixels of the bounds that belong to the layer for the pointer, relative to the bounds'
    // top-left corner; a point outside it goes to what lies below.
    virtual const Region& Shape() const = 0;
    // Paints the layer; `clip` (dialog coordinates, already applied to the canvas) is the part
    // of the bounds being recomposed, for layers that can skip work outside it.
    virtual void Paint(Canvas& canvas, const Region& clip) = 0;
};

// Owns the frame of one dialog; used by the dialog's thread only. Layers are not owned: whoever
// adds one keeps it alive until it is removed or the layers are cleared.
class Compositor {
public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Gives the frame a new size (the step's current size); its pixels become transparent and
    // the whole frame is damaged. A size that is not positive gives an empty frame.
    void Resize(int width, int height);
    // The step image drawn under the layers, copied unblended at the frame's origin; with
    // `down` d > 0 its bottom d rows are copied again to the frame's bottom d rows (a cropped
    // step keeps its bottom edge). Null for none. The image is not copied: it must stay alive
    // and unchanged until replaced. Damages the whole frame.
    void SetBackground(const Bitmap* image, int down = 0);

    // Puts the layer on top of the others; a visible one damages its bounds.
    void AddLayer(Layer& layer, bool visible = true);
    // Takes the layer out, damaging its bounds when it was visible; unknown layers are ignored.
    void RemoveLayer(const Layer& layer);
    // Takes every layer out and damages the whole frame.
    void ClearLayers();
    // Shows or hides a layer; a change damages its bounds. Unknown layers are ignored.
    void SetVisible(const Layer& layer, bool visible);
    bool IsVisible(const Layer& layer) const;

    // Marks an area for repainting; the part outside the frame is dropped.
    void Invalidate(const ImageRect& rect);
    // The layer's current bounds (call it before and after a layer moves).
    void InvalidateLayer(const Layer& layer);
    const Region& Damage() const { return damage_; }

    // Repaints the damaged area: background, then every visible layer from the bottom up, each
    // clipped to the damage within its bounds. Returns the repainted rectangles (disjoint, top
    // to bottom) and clears the damage.
    std::vector<RegionBox> Compose();

    // The topmost visible layer whose shape holds the point, or null for the dialog's
    // background.
    Layer* HitTest(int x, int y) const;

    const Bitmap& Frame() const { return frame_; }

private:
    struct Entry {
        Layer* layer;
        bool visible;
    };

    Entry* Find(const Layer& layer);
    const Entry* Find(const Layer& layer) const;
    void PaintBackground(Canvas& canvas);

    Bitmap frame_;
    std::unique_ptr<PixmanView> frameView_;  // over frame_'s pixels; null while it is empty
    const Bitmap* background_ = nullptr;
    int down_ = 0;
    std::vector<Entry> layers_;  // bottom first
    Region damage_;
};

}  // namespace skin
