// SkinDialog: the dialog engine. Builds the steps and their controls from the skin description,
// shows one step at a time on its compositor, routes the window's input to the controls (they
// see it as their ControlHost), turns their commands into the controller's notifications, and
// runs the animation timer. Knows no window system: what it needs from its window goes through
// DialogWindow. Used on the dialog thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "skin/compositor.h"
#include "skin/control.h"
#include "skin/skin_form.h"

namespace skin {

// BuildForm failed. code: 0 the description has no region element, 1 it has no steps, 3 a step
// could not be loaded, 4 a control cannot be placed on the dialog. reason names the cause.
struct BuildError {
    int code = 0;
    std::string reason;
};

// The window the dialog is shown in, as the dialog needs it.
class DialogWindow {
public:
    virtual ~DialogWindow() = default;
    // Part of the frame was damaged: compose and present it soon (once for many calls).
    virtual void Damaged() = 0;
    // The step shown now has this size and shape (relative to the frame's top-left corner).
    virtual void SetShape(const Region& shape, int width, int height) = 0;
    // The first step is shown: centre the window on the screen.
    virtual void CenterOnScreen() = 0;
    virtual void StartTimer(std::uintptr_t id, std::uint32_t elapseMs) = 0;
    virtual void StopTimer(std::uintptr_t id) = 0;
    virtual std::string ClipboardText() = 0;
    virtual void SetClipboardText(std::string_view utf8) = 0;
};

// What the controller gives the dialog; any of them may be empty.
struct DialogHooks {
    std::function<void(int controlId)> onBtnClicked;
    // The whole command parameter: control id in the low word, 1 in the high word.
    std::function<void(platform::WPARAM wParam)> onSelChange;
    // WM_COPYDATA and the private messages 2324 ... 2824.
    std::function<platform::LRESULT(platform::UINT, platform::WPARAM, platform::LPARAM)> message;
    // Offered every timer tick first; true when it was the hook's own timer.
    std::function<bool(std::uintptr_t id)> timer;
};

// Texts the free-standing controls show, given by the controller.
struct DialogTexts {
    std::string caption;        // text_caption: the product title, a space, language string 100
    std::string version;        // text_version; empty: that control is not made
    std::string counterFormat;  // text_step: language string 30, two %d (number, total)
};

// config/common/animation, after its limits are applied.
struct AnimationSettings {
    bool on = false;
    int timerElapse = 10;  // 10 ... 5000 ms
    int alphaStep = 20;    // 0 ... 127
    int alphaLow = 127;    // 0 ... 255
};

class SkinDialog final : public ControlHost {
public:
    static constexpr std::uintptr_t kAnimationTimer = 1;
    static constexpr int kPhaseStep = 8;  // the animation phase advances by this per tick
    static constexpr int kCloseId = 12345;

    // The window, the text renderer and the images' archive must outlive the dialog.
    SkinDialog(DialogWindow& window, TextRenderer& text, SkinImageSource images,
               ControlFactory factory);
    ~SkinDialog() override;
    SkinDialog(const SkinDialog&) = delete;
    SkinDialog& operator=(const SkinDialog&) = delete;

    // Builds every step with its controls and the free-standing controls from the description
    // (a document, or an element holding the config element). Throws BuildError. The
    // description must outlive the dialog.
    void BuildForm(const pugi::xml_node& description, const DialogTexts& texts);
    void SetHooks(DialogHooks hooks) { hooks_ = std::move(hooks); }

    // Shows the step numbered `number` cropped to its size variant (an invalid variant keeps its
    // current size). A number no step has changes nothing.
    void ShowStep(int number, int sizeVariant);
    int CurrentStep() const { return current_ == nullptr ? -1 : current_->Number(); }
    const CSkinForm* CurrentForm() const { return current_; }

    // The step counter: the number shown on each step (by its position in the description; 0:
    // no counter there), the total shown after it, and the switch that hides it everywhere.
    // They take effect at the next ShowStep.
    void SetStepNumber(int index, int number);
    void SetStepTotal(int total) { stepTotal_ = total; }
    void SetHideCounter(bool hide) { hideCounter_ = hide; }
    void SetCaption(std::string_view text);
    // Makes text_version on first use when the description has one.
    void SetVersion(std::string_view text);

    // The first control of any step with this id; null for none.
    SkinControl* FindControl(int controlId) const;
    // Shows or hides a control from now on (its visible flag); it appears only while its step is
    // the current one.
    void ShowControl(SkinControl& control, bool show);

    // A window message for the dialog (input, commands, timers, the controller's messages).
    // False when the dialog does not handle that message.
    bool HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                       platform::LRESULT& result);
    // Whether the point is the dialog's background (no shown control takes it): the window is
    // dragged from there.
    bool IsBackground(int x, int y) const;

    // Repaints the damaged part of the frame; the rectangles repainted.
    std::vector<RegionBox> Compose() { return compositor_.Compose(); }
    const Bitmap& Frame() const { return compositor_.Frame(); }
    bool IsShown(const SkinControl& control) const { return compositor_.IsVisible(control); }

    const std::vector<std::unique_ptr<CSkinForm>>& Steps() const { return steps_; }
    const ShapeOptions& Shape() const { return shape_; }
    const AnimationSettings& Animation() const { return animation_; }
    // How many image files the last BuildForm looked up and decoded (each once).
    std::size_t ImageDecodes() const { return imageDecodes_; }
    int Phase() const { return phase_; }
    SkinControl* CaptionText() const { return caption_.get(); }
    SkinControl* StepText() const { return stepText_.get(); }
    SkinControl* VersionText() const { return version_.get(); }
    SkinControl* StepBackground() const { return stepBackground_.get(); }

    // ControlHost
    void Invalidate(const ImageRect& rect) override;
    void Command(const SkinControl& control, int notification) override;
    void Capture(SkinControl& control) override;
    void ReleaseCapture(const SkinControl& control) override;
    bool HasCapture(const SkinControl& control) const override { return captured_ == &control; }
    SkinControl* ControlAt(int x, int y) const override;
    void Focus(SkinControl& control) override;
    bool HasFocus(const SkinControl& control) const override { return focused_ == &control; }
    void ShowPopup(Layer& popup) override;
    void ClosePopup(const Layer& popup) override;
    void InvalidatePopup(const Layer& popup) override;
    TextRenderer& Text() override { return text_; }
    std::string ClipboardText() override { return window_.ClipboardText(); }
    void SetClipboardText(std::string_view utf8) override { window_.SetClipboardText(utf8); }

private:
    void ReadRegion(const pugi::xml_node& config);
    void ReadAnimation(const pugi::xml_node& config);
    std::unique_ptr<SkinControl> MakeFree(const pugi::xml_node& element, const char* kind);
    void Place(SkinControl& control, bool shown);
    void SetShown(SkinControl& control, bool shown);
    void UpdateCounter(int number);
    void RouteCommand(platform::WPARAM wParam);
    void OnTimer(std::uintptr_t id);
    void ReleaseCaptureNow();
    bool OnInput(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
    SkinControl* PointerTarget(int x, int y) const;
    bool BelongsToCurrent(const SkinControl& control) const;

    DialogWindow& window_;
    TextRenderer& text_;
    SkinImageSource images_;
    // Each image file decoded once while the form is built; emptied when the build ends.
    SkinImageCache imageCache_;
    std::size_t imageDecodes_ = 0;
    ControlFactory factory_;
    DialogHooks hooks_;
    Compositor compositor_;
    LoadContext context_;

    ShapeOptions shape_;
    AnimationSettings animation_;
    std::vector<std::unique_ptr<CSkinForm>> steps_;
    std::vector<int> stepNumbers_;  // by the step's position in the description
    int stepTotal_ = 0;
    bool hideCounter_ = false;
    std::string counterFormat_;
    const CSkinForm* current_ = nullptr;
    bool shownOnce_ = false;
    int phase_ = 0;

    std::unique_ptr<SkinControl> stepBackground_;
    std::unique_ptr<SkinControl> caption_;
    std::unique_ptr<SkinControl> stepText_;
    std::unique_ptr<SkinControl> version_;
    pugi::xml_node versionElement_;

    // Input state: the control holding the pointer, the one under it, the one with the keys.
    SkinControl* captured_ = nullptr;
    SkinControl* hovered_ = nullptr;
    SkinControl* focused_ = nullptr;
};

}  // namespace skin
