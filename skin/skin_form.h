// CSkinForm: one step (page) of the dialog: its background image, the crops it may be shown at,
// its window shape and the controls it owns. Built from a `step` element of the description;
// used on the dialog thread only.
#pragma once

#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "skin/bitmap.h"
#include "skin/control.h"
#include "skin/region.h"
#include "skin/values.h"

namespace skin {

// Makes the control for a child element of a step by its element name; null for a name it does
// not make (the element is then skipped).
using ControlFactory = std::function<std::unique_ptr<SkinControl>(std::string_view elementName)>;

// How the steps' window shapes come from their images (config/common/region).
struct ShapeOptions {
    bool useAlpha = true;          // shape from the image's alpha; otherwise the whole rectangle
    std::uint8_t alphaSense = 50;  // the least alpha that belongs to the shape
};

class CSkinForm {
public:
    // Reads the step from its element: the common attributes, `num` and `img` (both required),
    // `imgDown`, `down`, the size variants and the child controls (those the factory does not
    // make, and those whose load fails, are left out). False with the cause in error.
    bool Load(const pugi::xml_node& element, const LoadContext& context, const ShapeOptions& shape,
              const ControlFactory& factory, std::string& error);

    int Number() const { return number_; }
    const Bitmap& Image() const { return image_; }
    const Bitmap& ImageDown() const { return imageDown_; }
    int Down() const { return down_; }
    // The size the step is shown at: the image's, or the selected variant's.
    Pair CurrentSize() const { return size_; }
    // The kept size variants, in order.
    const std::vector<Pair>& SizeVariants() const { return variants_; }
    // Crops the step to a kept variant (its shape becomes the plain rectangle); an index outside
    // the list changes nothing.
    void SelectSizeVariant(int index);
    // The window shape at the current size, relative to the step's top-left corner.
    const Region& Shape() const { return shape_; }
    const ImageRect& Rect() const { return rect_; }
    const std::string& Name() const { return name_; }
    bool IsVisible() const { return visible_; }

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    // Null when the index is out of range.
    SkinControl* Control(int index) const;

private:
    int number_ = 0;
    Bitmap image_;
    Bitmap imageDown_;
    int down_ = 0;
    Pair size_;
    std::vector<Pair> variants_;
    Region shape_;
    ImageRect rect_;
    std::string name_;
    bool visible_ = true;
    std::vector<std::unique_ptr<SkinControl>> controls_;
};

}  // namespace skin
