/*
 * Base control: holds the rectangle, shape, text, opacity and enabled flag, and asks the host to
 * repaint its rectangle on each change. Every input handler has an empty default that subclasses
 * override.
 */
#include "skin/control.h"

#include "skin/control_ids.h"
#include "skin/values.h"

namespace skin {

void SkinControl::MoveTo(int x, int y) {
    // Moves without asking for a repaint of either position.
    rect_.x = x;
    rect_.y = y;
}

bool SkinControl::SetOpacity(std::uint8_t opacity) {
    // Returns false and skips the repaint when the value is unchanged.
    if (opacity == opacity_) return false;
    opacity_ = opacity;
    Redraw();
    return true;
}

void SkinControl::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Redraw();
}

void SkinControl::SetText(std::string_view utf8) {
    text_ = std::string(utf8);
    Redraw();
}

// The point is made relative to the rectangle's corner before the shape test.
bool SkinControl::HitTest(int x, int y) const { return shape_.Contains(x - rect_.x, y - rect_.y); }

void SkinControl::OnMouseMove(int, int) {}
void SkinControl::OnMouseDown(int, int) {}
void SkinControl::OnMouseUp(int, int) {}
// A double click acts as a second press.
void SkinControl::OnDoubleClick(int x, int y) { OnMouseDown(x, y); }
void SkinControl::OnMouseLeave() {}
void SkinControl::OnWheel(int) {}
bool SkinControl::OnKey(platform::WPARAM, bool, bool) { return false; }
void SkinControl::OnTextInput(std::string_view) {}
void SkinControl::OnFocus(bool) {}
void SkinControl::OnCaptureLost() {}

void SkinControl::LoadCommon(const pugi::xml_node& element) {
    // Only the element's own attributes are read; no profile applies to position, size, func or
    // visible.
    const Lookup own(element, pugi::xml_node());
    Pair pt;
    own.OwnPair("pt", pt);
    Pair size;
    own.OwnPair("size", size);
    rect_ = {pt.x, pt.y, size.x, size.y};
    name_.clear();
    own.OwnString("func", name_);
    // Without func, the id is -1.
    id_ = name_.empty() ? -1 : ControlIdByName(name_.c_str());
    visible_ = true;
    own.OwnBool("visible", visible_);
    // The shape covers the whole rectangle until a subclass replaces it.
    shape_ = Region::FromRect(0, 0, rect_.width, rect_.height);
}

void SkinControl::Redraw() {
    if (host_ != nullptr) host_->Invalidate(rect_);
}

}  // namespace skin
