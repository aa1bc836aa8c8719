// A dialog stand-in for control tests: it keeps the controls on a compositor, routes pointer
// input the way the dialog does (capture first, else the topmost control under the pointer, with
// leave notifications) and records what the controls report.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "box_text_renderer.h"
#include "skin/compositor.h"
#include "skin/control.h"

namespace skin_testing {

// Controls are kept in the order added; the last one is topmost for hit testing.
class TestHost : public skin::ControlHost {
public:
    // One entry per Command call: the control's id and the notification.
    struct CommandSent {
        int id;
        int notification;
    };

    // The compositor's frame is the host's whole surface.
    TestHost(int width, int height) { compositor.Resize(width, height); }

    // Puts the control on top of the others and attaches it.
    void Add(skin::SkinControl& control) {
        // The layer starts shown or hidden as the control is at the moment it is added.
        control.Attach(this);
        compositor.AddLayer(control, control.IsVisible());
        // ControlAt walks this vector backwards, so a later Add lies on top.
        controls.push_back(&control);
    }

    // Composes the damaged area; the frame afterwards.
    const skin::Bitmap& Paint() {
        // Only the area damaged since the last compose is redrawn. The returned reference is the
        // compositor's own frame.
        compositor.Compose();
        return compositor.Frame();
    }
    // The pixel as 0xAARRGGBB (premultiplied).
    std::uint32_t Pixel(int x, int y) const {
        // The bytes in memory run blue, green, red, alpha.
        const std::uint8_t* p = compositor.Frame().Row(y) + x * 4;
        return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[1]} << 8) | p[0];
    }

    // Pointer input as the dialog routes it. Down on the background records a drag start.
    void MouseMove(int x, int y) {
        // A control holding capture gets the pointer wherever it is.
        skin::SkinControl* target = captured != nullptr ? captured : ControlAt(x, y);
        // Leave is sent only without capture, when the control under the pointer changes. During
        // capture, hovered is frozen.
        if (hovered != nullptr && hovered != target && captured == nullptr) hovered->OnMouseLeave();
        if (captured == nullptr) hovered = target;
        if (target != nullptr) target->OnMouseMove(x, y);
    }
    void MouseDown(int x, int y) {
        skin::SkinControl* target = captured != nullptr ? captured : ControlAt(x, y);
        // A press on no control is only counted. No control is told, and focus does not move.
        if (target == nullptr) {
            ++backgroundDowns;
            return;
        }
        // Focus is given before OnMouseDown, so the control already has focus when it handles the
        // press.
        if (target->AcceptsFocus()) Focus(*target);
        target->OnMouseDown(x, y);
    }
    void MouseUp(int x, int y) {
        skin::SkinControl* target = captured != nullptr ? captured : ControlAt(x, y);
        if (target != nullptr) target->OnMouseUp(x, y);
    }
    void Wheel(int x, int y, int notches) {
        skin::SkinControl* target = captured != nullptr ? captured : ControlAt(x, y);
        if (target != nullptr) target->OnWheel(notches);
    }
    bool Key(platform::WPARAM key, bool shift = false, bool control = false) {
        // Without a focused control the key is reported as not handled. Otherwise the control's
        // own answer is returned.
        return focused != nullptr && focused->OnKey(key, shift, control);
    }
    void TextInput(std::string_view utf8) {
        if (focused != nullptr) focused->OnTextInput(utf8);
    }

    // ControlHost
    void Invalidate(const skin::ImageRect& rect) override {
        // The rectangle is recorded and marked damaged, so the next Paint recomposes it.
        invalidated.push_back(rect);
        compositor.Invalidate(rect);
    }
    void Command(const skin::SkinControl& control, int notification) override {
        commands.push_back({control.Id(), notification});
    }
    void Capture(skin::SkinControl& control) override {
        // Taking capture from another control tells that control it lost it. Capturing again by
        // the holder sends nothing.
        if (captured != nullptr && captured != &control) captured->OnCaptureLost();
        captured = &control;
    }
    void ReleaseCapture(const skin::SkinControl& control) override {
        // Only the holder can release capture; a release from any other control is ignored.
        if (captured == &control) captured = nullptr;
    }
    bool HasCapture(const skin::SkinControl& control) const override {
        return captured == &control;
    }
    skin::SkinControl* ControlAt(int x, int y) const override {
        // Topmost first. Visibility is read from the compositor's layer, not from the control.
        for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
            if (compositor.IsVisible(**it) && (*it)->HitTest(x, y)) return *it;
        }
        return nullptr;
    }
    void Focus(skin::SkinControl& control) override {
        // Focusing the focused control again sends nothing. Otherwise the old control gets blur
        // before the new one gets focus.
        if (focused == &control) return;
        if (focused != nullptr) focused->OnFocus(false);
        focused = &control;
        control.OnFocus(true);
    }
    bool HasFocus(const skin::SkinControl& control) const override { return focused == &control; }
    void ShowPopup(skin::Layer& popup) override {
        popups.push_back(&popup);
        // A popup is layered above everything added so far.
        compositor.AddLayer(popup);
    }
    void ClosePopup(const skin::Layer& popup) override {
        // The erase-remove idiom drops every entry for this popup.
        popups.erase(std::remove(popups.begin(), popups.end(), &popup), popups.end());
        compositor.RemoveLayer(popup);
    }
    void InvalidatePopup(const skin::Layer& popup) override { compositor.InvalidateLayer(popup); }
    skin::TextRenderer& Text() override { return text; }
    std::string ClipboardText() override { return clipboard; }
    void SetClipboardText(std::string_view utf8) override { clipboard = std::string(utf8); }

    skin::Compositor compositor;
    BoxTextRenderer text;
    std::vector<skin::SkinControl*> controls;
    std::vector<const skin::Layer*> popups;
    skin::SkinControl* captured = nullptr;
    skin::SkinControl* hovered = nullptr;
    skin::SkinControl* focused = nullptr;
    // Tests clear this vector before the call whose damage they check.
    std::vector<skin::ImageRect> invalidated;
    std::vector<CommandSent> commands;
    std::string clipboard;
    // Counts presses that found no control.
    int backgroundDowns = 0;
};

}  // namespace skin_testing
