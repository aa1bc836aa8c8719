// Control doubles for tests of the dialog that holds them: plain rectangles that record the
// input they get, made by a factory for the element names "button", "text", "sprite" and
// "spriteRange" (any other name is not made).
#pragma once

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/window_input.h"
#include "skin/control.h"
#include "skin/values.h"

namespace skin_testing {

// A control double: fills its rectangle with its colour, takes no pointer in its top-left
// `corner` x `corner` square (a transparent corner), and records the input it gets.
class TestControl : public skin::SkinControl {
public:
    explicit TestControl(int type) : SkinControl(type) {}
    bool Load(const pugi::xml_node& element, const skin::LoadContext&) override {
        LoadCommon(element);
        if (element.attribute("fail")) return false;
        skin::Lookup(element, {}).OwnColor("color", color_);
        corner_ = element.attribute("corner").as_int();
        focusable_ = element.attribute("focus").as_bool();
        capturing_ = element.attribute("capture").as_bool();
        return true;
    }
    void Paint(skin::Canvas& canvas, const skin::Region&) override {
        canvas.Fill(Rect(), skin::OpaqueArgb(color_));
    }
    bool HitTest(int x, int y) const override {
        if (x - Rect().x < corner_ && y - Rect().y < corner_) return false;
        return SkinControl::HitTest(x, y);
    }
    void OnMouseMove(int, int) override { events.push_back("move"); }
    void OnMouseDown(int, int) override {
        events.push_back("down");
        if (capturing_) Host()->Capture(*this);
    }
    void OnMouseUp(int, int) override {
        events.push_back("up");
        Host()->ReleaseCapture(*this);
        Host()->Command(*this, skin::kNotifyClicked);
    }
    void OnMouseLeave() override { events.push_back("leave"); }
    void OnCaptureLost() override { events.push_back("capture lost"); }
    void OnFocus(bool gained) override { events.push_back(gained ? "focus" : "blur"); }
    bool OnKey(platform::WPARAM key, bool, bool) override {
        events.push_back("key");
        return key == platform::VK_RETURN;  // a multi-line edit keeps Enter
    }
    void OnTextInput(std::string_view utf8) override {
        events.push_back("text " + std::string(utf8));
    }
    bool AcceptsFocus() const override { return focusable_; }

    std::vector<std::string> events;

private:
    skin::ColorRef color_ = 0;
    int corner_ = 0;
    bool focusable_ = false;
    bool capturing_ = false;
};

class TestRange : public TestControl, public skin::ISkinSpriteRange {
public:
    TestRange() : TestControl(skin::kTypeSpriteRange) {}
    bool SetPhase(int phase) override {
        phases.push_back(phase);
        return true;
    }
    std::vector<int> phases;
};

inline std::unique_ptr<skin::SkinControl> MakeTestControl(std::string_view name) {
    if (name == "button") return std::make_unique<TestControl>(skin::kTypeButton);
    if (name == "text") return std::make_unique<TestControl>(skin::kTypeText);
    if (name == "sprite") return std::make_unique<TestControl>(skin::kTypeSprite);
    if (name == "spriteRange") return std::make_unique<TestRange>();
    return nullptr;
}

}  // namespace skin_testing
