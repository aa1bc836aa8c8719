/*
 * Loads one dialog step from its element: position, required number and image, optional pressed
 * image, the size variants that fit the image, the window shape and the child controls the factory
 * makes. The getters read what Load stored. SelectSizeVariant later crops size, rectangle and
 * shape to one kept variant.
 */
#include "skin/skin_form.h"

namespace skin {

bool CSkinForm::Load(const pugi::xml_node& element, const LoadContext& context,
                     const ShapeOptions& shape, const ControlFactory& factory, std::string& error) {
    const Lookup own(element, context.profiles);
    Pair pt;
    own.OwnPair("pt", pt);
    Pair size;
    own.OwnPair("size", size);
    rect_ = {pt.x, pt.y, size.x, size.y};
    own.OwnString("func", name_);
    own.OwnBool("visible", visible_);

    // The number is checked before the image, so a step lacking both reports the missing number.
    if (!own.OwnInt("num", number_)) {
        error = "the step has no number (num)";
        return false;
    }
    std::string imageError;
    // An absent img attribute leaves imageError empty, hence the generic text; a failed lookup or
    // decode carries LoadSkinImage's reason instead.
    if (!LoadSkinImage("img", element, image_, context.images, &imageError)) {
        error = "step " + std::to_string(number_) + ": " +
                (imageError.empty() ? std::string("no image (img)") : imageError);
        return false;
    }
    size_ = {image_.width, image_.height};
    // The pressed image is optional; one that cannot be loaded is simply absent.
    LoadSkinImage("imgDown", element, imageDown_, context.images);
    own.OwnInt("down", down_);

    variants_.clear();
    // Names are tried as size0, size1, ... and the loop stops at the first absent one: with size0,
    // size1 and size3 present, size3 is never read. For a 400x300 image, size0 "500,200" is
    // dropped because 500 > 400, and size1 "200,150" becomes variant index 0.
    for (int n = 0;; ++n) {
        const std::string name = "size" + std::to_string(n);
        if (!element.attribute(name.c_str())) break;
        Pair variant;
        // An unreadable or unfitting variant is skipped; the list goes on after it.
        if (!own.OwnPair(name.c_str(), variant)) continue;
        if (variant.x > 0 && variant.y > 0 && variant.x <= image_.width &&
            variant.y <= image_.height) {
            variants_.push_back(variant);
        }
    }

    if (shape.useAlpha) {
        // With useAlpha set, an image that yields no region fails the whole step.
        if (!RegionFromAlpha(image_, shape.alphaSense, shape_)) {
            error = "step " + std::to_string(number_) + ": no shape can be made from its image";
            return false;
        }
    } else {
        shape_ = Region::FromRect(0, 0, image_.width, image_.height);
    }
    // Only the position from pt survives; width and height always come from the image, whatever
    // the size attribute said.
    rect_ = {rect_.x, rect_.y, image_.width, image_.height};

    controls_.clear();
    for (const pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        // An empty factory makes nothing, so every child element is then skipped.
        std::unique_ptr<SkinControl> control = factory ? factory(child.name()) : nullptr;
        if (!control) continue;
        if (!control->Load(child, context)) continue;
        controls_.push_back(std::move(control));
    }
    return true;
}

void CSkinForm::SelectSizeVariant(int index) {
    if (index < 0 || index >= static_cast<int>(variants_.size())) return;
    size_ = variants_[static_cast<std::size_t>(index)];
    rect_ = {rect_.x, rect_.y, size_.x, size_.y};
    shape_ = Region::FromRect(0, 0, size_.x, size_.y);
}

SkinControl* CSkinForm::Control(int index) const {
    if (index < 0 || index >= static_cast<int>(controls_.size())) return nullptr;
    return controls_[static_cast<std::size_t>(index)].get();
}

}  // namespace skin
