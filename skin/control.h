// What every skinned control shares: its place and shape on the dialog, the common attributes of
// its element, the dialog it lives on (ControlHost) and the input the dialog routes to it.
//
// Controls are not windows of the window system: each is a layer of the dialog's compositor, and
// the dialog hands it the pointer and key input that belongs to it (the control under the
// pointer, or the one holding the capture, or the one with the focus). Coordinates are the
// dialog's client pixels throughout.
#pragma once

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "skin/compositor.h"
#include "skin/region.h"
#include "skin/skin_image.h"
#include "skin/text.h"

namespace skin {

class SkinControl;

// Type codes of the controls.
enum TypeCode {
    kTypeButton = 1,  // button, buttontext, checkbox, buttonicontext
    kTypeSprite = 2,
    kTypeProgress = 3,
    kTypeEdit = 6,
    kTypeListBox = 7,
    kTypeText = 8,
    kTypeSpriteRange = 9,
    kTypeComboBox = 10,
};

// Command notifications a control sends to the dialog.
constexpr int kNotifyClicked = 0;    // a button was clicked
constexpr int kNotifySelChange = 1;  // a combo box's selection changed

// What a control needs while it loads.
struct LoadContext {
    SkinImageSource images;
    TextRenderer* text = nullptr;  // never null when a dialog loads controls
    pugi::xml_node profiles;       // config/profiles, may be empty
};

// The dialog as its controls see it. Used on the dialog thread only.
class ControlHost {
public:
    virtual ~ControlHost() = default;

    // Repaints this part of the dialog.
    virtual void Invalidate(const ImageRect& rect) = 0;
    // A command from the control (kNotifyClicked, kNotifySelChange) for the controller.
    virtual void Command(const SkinControl& control, int notification) = 0;

    // Pointer input goes to the control until it releases the capture (or the dialog takes it
    // away: the control then gets OnCaptureLost).
    virtual void Capture(SkinControl& control) = 0;
    virtual void ReleaseCapture(const SkinControl& control) = 0;
    virtual bool HasCapture(const SkinControl& control) const = 0;
    // The topmost shown control whose hit test takes the point; null for the dialog's background.
    virtual SkinControl* ControlAt(int x, int y) const = 0;
    // Key and text input go to the control.
    virtual void Focus(SkinControl& control) = 0;
    virtual bool HasFocus(const SkinControl& control) const = 0;

    // A layer drawn above every control (a drop-down list) until it is closed; the owner keeps it
    // alive and usually holds the capture while it is open.
    virtual void ShowPopup(Layer& popup) = 0;
    virtual void ClosePopup(const Layer& popup) = 0;
    // The popup's bounds changed (call with the old bounds shown, and again after).
    virtual void InvalidatePopup(const Layer& popup) = 0;

    virtual TextRenderer& Text() = 0;
    // The desktop clipboard's text (empty when it holds none) and a new text for it.
    virtual std::string ClipboardText() = 0;
    virtual void SetClipboardText(std::string_view utf8) = 0;
};

class SkinControl : public Layer {
public:
    explicit SkinControl(int typeCode) : typeCode_(typeCode) {}
    SkinControl(const SkinControl&) = delete;
    SkinControl& operator=(const SkinControl&) = delete;

    // Reads the control from its element (its profile found through context.profiles); false
    // when something it requires is missing. The common attributes come first (LoadCommon).
    virtual bool Load(const pugi::xml_node& element, const LoadContext& context) = 0;
    // Why the last load failed, or what of it was left out (an optional image that would not
    // load); empty when nothing.
    const std::string& LoadError() const { return loadError_; }

    // The dialog the control is shown on; set before the first paint or input.
    void Attach(ControlHost* host) { host_ = host; }
    ControlHost* Host() const { return host_; }

    int TypeCode() const { return typeCode_; }
    // The `func` name and the control id it gives (-1 for none or an unknown name).
    const std::string& Name() const { return name_; }
    int Id() const { return id_; }
    const ImageRect& Rect() const { return rect_; }
    // Moves the control without changing its size.
    void MoveTo(int x, int y);
    // Shown on its step when the step is shown (the `visible` attribute).
    bool IsVisible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    // The constant alpha the control blends its images with; false when unchanged.
    bool SetOpacity(std::uint8_t opacity);
    std::uint8_t Opacity() const { return opacity_; }

    // Enabled controls react to input; disabled ones show their disabled look.
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_; }
    // The control's text (window text); controls without one ignore it.
    virtual void SetText(std::string_view utf8);
    virtual std::string Text() const { return text_; }

    // Layer
    ImageRect Bounds() const override { return rect_; }
    const Region& Shape() const override { return shape_; }

    // Whether the point (dialog coordinates) belongs to the control for the pointer; the shape by
    // default, so transparent pixels fall through to what lies below.
    virtual bool HitTest(int x, int y) const;

    // Input, in dialog coordinates. The defaults ignore it.
    virtual void OnMouseMove(int x, int y);
    virtual void OnMouseDown(int x, int y);
    virtual void OnMouseUp(int x, int y);
    virtual void OnDoubleClick(int x, int y);
    // The pointer left the control (after moves inside it).
    virtual void OnMouseLeave();
    // notches > 0: the wheel turned away from the user.
    virtual void OnWheel(int notches);
    // A key while the control has the focus; true when the control used it.
    virtual bool OnKey(platform::WPARAM key, bool shift, bool control);
    virtual void OnTextInput(std::string_view utf8);
    virtual void OnFocus(bool gained);
    virtual void OnCaptureLost();
    virtual bool AcceptsFocus() const { return false; }

protected:
    // pt, size, func, visible from the element itself (never the profile).
    void LoadCommon(const pugi::xml_node& element);
    // Repaints the whole control, when it is on a dialog.
    void Redraw();
    void SetRect(const ImageRect& rect) { rect_ = rect; }
    void SetShape(Region shape) { shape_ = std::move(shape); }
    void SetTextField(std::string text) { text_ = std::move(text); }
    std::string& LoadErrorText() { return loadError_; }
    void SetLoadError(std::string error) { loadError_ = std::move(error); }

private:
    int typeCode_;
    ControlHost* host_ = nullptr;
    std::string name_;
    int id_ = -1;
    ImageRect rect_;
    Region shape_;
    bool visible_ = true;
    bool enabled_ = true;
    std::uint8_t opacity_ = 255;
    std::string text_;
    std::string loadError_;
};

// Interfaces through which the dialog reaches control-specific state (dynamic_cast from
// SkinControl).
class ISkinCheckBox {
public:
    virtual ~ISkinCheckBox() = default;
    virtual bool IsChecked() const = 0;
    virtual void SetChecked(bool checked) = 0;  // repaints
};

class ISkinProgress {
public:
    virtual ~ISkinProgress() = default;
    virtual void SetPosition(int percent) = 0;  // 0..100, repaints
    virtual int Position() const = 0;
};

class ISkinListBox {
public:
    virtual ~ISkinListBox() = default;
    virtual void Clear() = 0;
    virtual void AddLine(std::string_view utf8) = 0;
    virtual int Count() const = 0;
    virtual int Selected() const = 0;  // -1: none
    virtual int TopIndex() const = 0;
};

class ISkinComboBox {
public:
    virtual ~ISkinComboBox() = default;
    // Adds an item; image >= 0 enters the item's text into the name -> icon table.
    virtual void AddItem(std::string_view utf8, int image) = 0;
    virtual void Select(int index) = 0;  // -1: none; the text follows
    virtual int Count() const = 0;
    virtual int Selected() const = 0;
};

class ISkinSpriteRange {
public:
    virtual ~ISkinSpriteRange() = default;
    // Stores the animation phase; true when the bar moves (its range is positive) and the
    // control was repainted.
    virtual bool SetPhase(int phase) = 0;
};

}  // namespace skin
