/*
 * Builds a multi-step skinned dialog from an XML description and then hosts its controls.
 * BuildForm loads every step's CSkinForm and adds all step controls as hidden compositor layers,
 * plus free controls for the step background, caption, counter and version. ShowStep picks one
 * step, sizes the compositor and window shape to it, and shows only that step's controls.
 * HandleMessage sends commands to hooks, timers to sprite-range phases, and pointer and key input
 * to the captured, hovered or focused control. SetShown keeps those three pointers off hidden
 * controls.
 */
#include "skin/skin_dialog.h"

#include <algorithm>

#include "platform/ui/window_input.h"
#include "skin/values.h"

namespace skin {

namespace {

constexpr int kDefaultAlphaSense = 50;
constexpr int kMinTimerElapse = 10;
constexpr int kMaxTimerElapse = 5000;
constexpr int kDefaultAlphaStep = 20;
constexpr int kMaxAlphaStep = 127;
constexpr int kDefaultAlphaLow = 127;
// Pointer positions reach the dialog as signed 16-bit numbers: a control must lie within them.
constexpr int kMaxCoordinate = 32767;
// Messages from kFirstHookMessage to kLastHookMessage inclusive go to hooks_.message in
// HandleMessage.
constexpr platform::UINT kFirstHookMessage = 2324;
constexpr platform::UINT kLastHookMessage = 2824;
constexpr platform::WPARAM kIdOk = 1;
constexpr platform::WPARAM kIdCancel = 2;

// The counter text: each "%d" takes the next number, "%%" is a percent sign, anything else is
// copied as it is (a language file cannot make it read what is not there).
std::string FormatCounter(const std::string& format, int number, int total) {
    const int values[] = {number, total};
    std::size_t next = 0;
    std::string out;
    // For example, format "Step %d of %d" with 2 and 5 gives "Step 2 of 5". A third %d is copied
    // as its two characters, and a lone % at the end is kept.
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 'd' && next < 2) {
                out += std::to_string(values[next++]);
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

std::string Utf8(char32_t c) {
    std::string out;
    // Encodes one code point as UTF-8 in one to four bytes; values from 0x110000 up give an empty
    // string.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

bool Placeable(const ImageRect& r) {
    // The sums are taken in long long so that x + width cannot overflow int. For example, x 32000
    // with width 1000 ends at 33000 and is refused.
    return r.width >= 0 && r.height >= 0 && r.x >= -kMaxCoordinate && r.y >= -kMaxCoordinate &&
           static_cast<long long>(r.x) + r.width <= kMaxCoordinate &&
           static_cast<long long>(r.y) + r.height <= kMaxCoordinate;
}

}  // namespace

SkinDialog::SkinDialog(DialogWindow& window, TextRenderer& text, SkinImageSource images,
                       ControlFactory factory)
    : window_(window), text_(text), images_(std::move(images)), factory_(std::move(factory)) {}

SkinDialog::~SkinDialog() {
    // BuildForm starts the animation timer only when animation_.on, so it is stopped under the
    // same condition.
    if (animation_.on) window_.StopTimer(kAnimationTimer);
    // The controls go before the compositor that lists them.
    compositor_.ClearLayers();
}

void SkinDialog::ReadRegion(const pugi::xml_node& config) {
    const pugi::xml_node region = config.select_node("common/region").node();
    // A missing region element ends the build with BuildError code 0; the later checks use codes
    // 1, 3 and 4.
    if (!region) throw BuildError{0, "the skin description has no config/common/region element"};
    const Lookup read(region, pugi::xml_node());
    ColorRef transparent = 0;
    read.OwnColor("clrTrans", transparent);  // accepted; the shape comes from alpha alone
    shape_.useAlpha = true;
    read.OwnBool("useAlpha", shape_.useAlpha);
    int sense = kDefaultAlphaSense;
    // An absent or out-of-range alphaSense, such as 300, falls back to 50.
    if (!read.OwnInt("alphaSense", sense) || sense < 0 || sense > 255) sense = kDefaultAlphaSense;
    shape_.alphaSense = static_cast<std::uint8_t>(sense);
}

void SkinDialog::ReadAnimation(const pugi::xml_node& config) {
    const Lookup read(config.select_node("common/animation").node(), pugi::xml_node());
    animation_ = AnimationSettings{};
    read.OwnBool("use", animation_.on);
    if (!animation_.on) return;
    int elapse = 0;
    read.OwnInt("timerElapse", elapse);
    // A missing timerElapse stays 0 and is clamped up to 10; values above 5000 become 5000.
    animation_.timerElapse = std::clamp(elapse, kMinTimerElapse, kMaxTimerElapse);
    int step = kDefaultAlphaStep;
    if (!read.OwnInt("alphaStep", step) || step < 0 || step > kMaxAlphaStep) {
        step = kDefaultAlphaStep;
    }
    animation_.alphaStep = step;
    int low = kDefaultAlphaLow;
    if (!read.OwnInt("alphaLow", low) || low < 0 || low > 255) low = kDefaultAlphaLow;
    animation_.alphaLow = low;
}

void SkinDialog::BuildForm(const pugi::xml_node& description, const DialogTexts& texts) {
    const pugi::xml_node config = description.select_node("config").node();
    context_.images = images_;
    // While the build runs, every control loads its images through imageCache_.
    context_.images.cache = &imageCache_;
    imageCache_.Clear();
    context_.text = &text_;
    context_.profiles = config.select_node("profiles").node();

    ReadRegion(config);

    const pugi::xpath_node_set stepElements = description.select_nodes("//config/forms/step");
    if (stepElements.empty()) {
        throw BuildError{1, "the skin description has no config/forms/step element"};
    }
    for (const pugi::xpath_node& node : stepElements) {
        auto step = std::make_unique<CSkinForm>();
        std::string error;
        if (!step->Load(node.node(), context_, shape_, factory_, error)) {
            throw BuildError{
                3, "step " + std::to_string(steps_.size() + 1) + " of the skin: " + error};
        }
        steps_.push_back(std::move(step));
        // Each step's displayed number starts at 0, which UpdateCounter treats as no counter until
        // SetStepNumber sets one.
        stepNumbers_.push_back(0);
    }

    // Every control is a layer of the frame, hidden until its step is shown.
    for (const auto& step : steps_) {
        for (int i = 0; i < step->ControlCount(); ++i) {
            SkinControl& control = *step->Control(i);
            // An unplaceable step control aborts the build with BuildError code 4, whereas
            // MakeFree just drops an unplaceable free control.
            if (!Placeable(control.Rect())) {
                const ImageRect& r = control.Rect();
                throw BuildError{4, "control \"" + control.Name() + "\" of step " +
                                        std::to_string(step->Number()) + " cannot be placed at " +
                                        std::to_string(r.x) + "," + std::to_string(r.y) + " size " +
                                        std::to_string(r.width) + "x" + std::to_string(r.height)};
            }
            Place(control, false);
        }
    }

    const pugi::xml_node forms = config.child("forms");
    stepBackground_ = MakeFree(forms.child("sprite_stepbg"), "sprite");
    caption_ = MakeFree(forms.child("text_caption"), "text");
    if (caption_) caption_->SetText(texts.caption);
    stepText_ = MakeFree(forms.child("text_step"), "text");
    counterFormat_ = texts.counterFormat;
    versionElement_ = forms.child("text_version");
    if (!texts.version.empty()) SetVersion(texts.version);

    // Controls made later (the version text) load their images afresh.
    imageDecodes_ = imageCache_.Decodes();
    imageCache_.Clear();
    context_.images.cache = nullptr;

    ReadAnimation(config);
    // Animation is read last, after every layer exists, and its timer starts at once, before the
    // first ShowStep.
    if (animation_.on) {
        window_.StartTimer(kAnimationTimer, static_cast<std::uint32_t>(animation_.timerElapse));
    }
}

std::unique_ptr<SkinControl> SkinDialog::MakeFree(const pugi::xml_node& element, const char* kind) {
    // Returns nullptr for a missing element, no factory, a factory that makes nothing, a failed
    // Load or a rect outside the coordinate limits. The dialog then runs without that control.
    if (!element || !factory_) return nullptr;
    std::unique_ptr<SkinControl> control = factory_(kind);
    if (!control || !control->Load(element, context_) || !Placeable(control->Rect())) {
        return nullptr;
    }
    // Free controls keep the visibility they loaded with, unlike step controls, which start
    // hidden.
    Place(*control, control->IsVisible());
    return control;
}

void SkinDialog::Place(SkinControl& control, bool shown) {
    control.Attach(this);
    compositor_.AddLayer(control, shown);
}

void SkinDialog::SetCaption(std::string_view text) {
    if (caption_) caption_->SetText(text);
}

void SkinDialog::SetVersion(std::string_view text) {
    // The version control is made on the first non-empty text, from the element saved in
    // BuildForm; empty text never creates it.
    if (!version_ && !text.empty()) version_ = MakeFree(versionElement_, "text");
    if (version_) version_->SetText(text);
}

void SkinDialog::SetStepNumber(int index, int number) {
    // The index is zero-based over the steps in document order; an out-of-range index is ignored.
    if (index >= 0 && index < static_cast<int>(stepNumbers_.size())) {
        stepNumbers_[static_cast<std::size_t>(index)] = number;
    }
}

void SkinDialog::SetShown(SkinControl& control, bool shown) {
    // Nothing is done, not even a Damaged call, when the layer already has this visibility.
    if (compositor_.IsVisible(control) == shown) return;
    compositor_.SetVisible(control, shown);
    if (!shown) {
        // Input state never points at a hidden control.
        if (captured_ == &control) ReleaseCaptureNow();
        if (hovered_ == &control) hovered_ = nullptr;
        if (focused_ == &control) {
            focused_ = nullptr;
            control.OnFocus(false);
        }
    }
    window_.Damaged();
}

void SkinDialog::UpdateCounter(int number) {
    if (!stepText_ || number < 1 || number > static_cast<int>(steps_.size())) return;
    // number is the one-based position of the step in steps_, not its Number(). A displayed number
    // below 1, or hideCounter_, hides the counter text and its background.
    const int shown = stepNumbers_[static_cast<std::size_t>(number - 1)];
    const bool show = shown >= 1 && !hideCounter_;
    if (stepBackground_) {
        stepBackground_->SetVisible(show);
        SetShown(*stepBackground_, show);
    }
    stepText_->SetText(FormatCounter(counterFormat_, shown, stepTotal_));
    stepText_->SetVisible(show);
    SetShown(*stepText_, show);
}

void SkinDialog::ShowStep(int number, int sizeVariant) {
    if (caption_) SetShown(*caption_, caption_->IsVisible());
    if (version_) SetShown(*version_, version_->IsVisible());
    UpdateCounter(number);

    const auto found = std::find_if(steps_.begin(), steps_.end(),
                                    [number](const auto& s) { return s->Number() == number; });
    // The counter is updated before the step is looked up, so an unknown number still changes the
    // counter but leaves the layout as it was.
    if (found == steps_.end()) return;
    CSkinForm& step = **found;
    step.SelectSizeVariant(sizeVariant);
    const Pair size = step.CurrentSize();
    compositor_.Resize(size.x, size.y);
    compositor_.SetBackground(&step.Image(), step.Down());
    window_.SetShape(step.Shape(), size.x, size.y);
    current_ = &step;
    // The window is centred only the first time a step is shown, so later steps of other sizes
    // keep the window's position.
    if (!shownOnce_) {
        shownOnce_ = true;
        window_.CenterOnScreen();
    }
    for (const auto& other : steps_) {
        for (int i = 0; i < other->ControlCount(); ++i) {
            SkinControl& control = *other->Control(i);
            // Every step's controls are visited, so the previous step's controls are hidden; a
            // control of this step shows only if its own flag allows it.
            SetShown(control, other.get() == &step && control.IsVisible());
        }
    }
    window_.Damaged();
}

bool SkinDialog::BelongsToCurrent(const SkinControl& control) const {
    // The free controls belong to every step.
    if (&control == caption_.get() || &control == version_.get() || &control == stepText_.get() ||
        &control == stepBackground_.get()) {
        return true;
    }
    if (current_ == nullptr) return false;
    for (int i = 0; i < current_->ControlCount(); ++i) {
        if (current_->Control(i) == &control) return true;
    }
    return false;
}

void SkinDialog::ShowControl(SkinControl& control, bool show) {
    // The control's own flag is kept even when its step is not shown, so ShowStep applies it when
    // that step comes up.
    control.SetVisible(show);
    SetShown(control, show && BelongsToCurrent(control));
}

SkinControl* SkinDialog::FindControl(int controlId) const {
    // -1 never matches; otherwise the first control with this id in step order is returned.
    if (controlId == -1) return nullptr;
    for (const auto& step : steps_) {
        for (int i = 0; i < step->ControlCount(); ++i) {
            if (step->Control(i)->Id() == controlId) return step->Control(i);
        }
    }
    return nullptr;
}

// --- ControlHost ------------------------------------------------------------------------------

void SkinDialog::Invalidate(const ImageRect& rect) {
    compositor_.Invalidate(rect);
    window_.Damaged();
}

void SkinDialog::Command(const SkinControl& control, int notification) {
    // The id goes in the low 16 bits and the notification in the high 16, as in a WM_COMMAND
    // wParam. For example, id 7 with notification 1 gives 0x00010007.
    const platform::WPARAM id = static_cast<platform::WPARAM>(control.Id()) & 0xFFFF;
    RouteCommand(id | (static_cast<platform::WPARAM>(notification) << 16));
}

void SkinDialog::RouteCommand(platform::WPARAM wParam) {
    const platform::WPARAM code = (wParam >> 16) & 0xFFFF;
    if (code == kNotifyClicked) {
        platform::WPARAM id = wParam & 0xFFFF;
        // OK and Cancel both reach onBtnClicked as kCloseId.
        if (id == kIdOk || id == kIdCancel) id = kCloseId;
        if (hooks_.onBtnClicked) hooks_.onBtnClicked(static_cast<int>(id));
    } else if (code == kNotifySelChange) {
        if (hooks_.onSelChange) hooks_.onSelChange(wParam);
    }
}

void SkinDialog::Capture(SkinControl& control) {
    // The previous captor is told before it loses the pointer; capturing again with the same
    // control sends nothing.
    if (captured_ != nullptr && captured_ != &control) captured_->OnCaptureLost();
    captured_ = &control;
}

void SkinDialog::ReleaseCapture(const SkinControl& control) {
    // Only the current captor can release; a release from any other control is ignored.
    if (captured_ == &control) captured_ = nullptr;
}

void SkinDialog::ReleaseCaptureNow() {
    SkinControl* had = captured_;
    // captured_ is cleared before OnCaptureLost, so the callback already sees no captor.
    captured_ = nullptr;
    if (had != nullptr) had->OnCaptureLost();
}

SkinControl* SkinDialog::ControlAt(int x, int y) const {
    // Controls may narrow their shape with their own hit test, so they are asked, not the
    // compositor.
    SkinControl* found = nullptr;
    const auto consider = [&](SkinControl* control) {
        if (control != nullptr && compositor_.IsVisible(*control) && control->HitTest(x, y)) {
            found = control;
        }
    };
    // Bottom to top, as the layers were added: the last match is the topmost.
    for (const auto& step : steps_) {
        for (int i = 0; i < step->ControlCount(); ++i) consider(step->Control(i));
    }
    consider(stepBackground_.get());
    consider(caption_.get());
    consider(stepText_.get());
    consider(version_.get());
    return found;
}

bool SkinDialog::IsBackground(int x, int y) const {
    // While any control holds the pointer, nothing counts as background.
    return captured_ == nullptr && ControlAt(x, y) == nullptr;
}

void SkinDialog::Focus(SkinControl& control) {
    if (focused_ == &control) return;
    SkinControl* had = focused_;
    // focused_ is switched before the old control hears OnFocus(false), so that callback already
    // sees the new focus.
    focused_ = &control;
    if (had != nullptr) had->OnFocus(false);
    control.OnFocus(true);
}

void SkinDialog::ShowPopup(Layer& popup) {
    compositor_.AddLayer(popup);
    window_.Damaged();
}

void SkinDialog::ClosePopup(const Layer& popup) {
    compositor_.RemoveLayer(popup);
    window_.Damaged();
}

void SkinDialog::InvalidatePopup(const Layer& popup) {
    compositor_.InvalidateLayer(popup);
    window_.Damaged();
}

// --- Messages ---------------------------------------------------------------------------------

void SkinDialog::OnTimer(std::uintptr_t id) {
    // A timer hook that returns true takes the tick. Otherwise every tick, whatever its id,
    // advances phase_ by kPhaseStep.
    if (hooks_.timer && hooks_.timer(id)) return;
    phase_ += kPhaseStep;
    if (current_ == nullptr) return;
    for (int i = 0; i < current_->ControlCount(); ++i) {
        SkinControl* control = current_->Control(i);
        // Only visible sprite-range controls of the current step get the new phase; TypeCode
        // narrows the choice before the dynamic_cast.
        if (control->TypeCode() != kTypeSpriteRange || !compositor_.IsVisible(*control)) continue;
        if (auto* range = dynamic_cast<ISkinSpriteRange*>(control)) range->SetPhase(phase_);
    }
}

SkinControl* SkinDialog::PointerTarget(int x, int y) const {
    return captured_ != nullptr ? captured_ : ControlAt(x, y);
}

bool SkinDialog::OnInput(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    const int x = platform::PointParamX(lParam);
    const int y = platform::PointParamY(lParam);
    switch (message) {
        case platform::WM_MOUSEMOVE: {
            SkinControl* target = PointerTarget(x, y);
            // While a control holds the pointer, hover is frozen and the captor gets every move,
            // even outside its rect.
            if (captured_ == nullptr) {
                if (hovered_ != nullptr && hovered_ != target) hovered_->OnMouseLeave();
                hovered_ = target;
            }
            if (target != nullptr) target->OnMouseMove(x, y);
            return true;
        }
        case platform::WM_LBUTTONDOWN:
        case platform::WM_LBUTTONDBLCLK: {
            SkinControl* target = PointerTarget(x, y);
            if (target == nullptr) {
                // The background: the window is dragged from here (by the window system, which
                // asks IsBackground); nothing keeps the pointer meanwhile.
                ReleaseCaptureNow();
                return true;
            }
            // A disabled or non-focusable control still gets the press but does not take focus.
            if (target->AcceptsFocus() && target->IsEnabled()) Focus(*target);
            if (message == platform::WM_LBUTTONDOWN) {
                target->OnMouseDown(x, y);
            } else {
                target->OnDoubleClick(x, y);
            }
            return true;
        }
        case platform::WM_LBUTTONUP: {
            if (SkinControl* target = PointerTarget(x, y)) target->OnMouseUp(x, y);
            return true;
        }
        case platform::WM_MOUSEWHEEL: {
            // The turn is the signed high 16 bits of wParam. A turn smaller than one kWheelDelta
            // gives 0 and is dropped, not carried to the next message. With nothing under the
            // pointer, the focused control gets the wheel.
            const int turn = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
            SkinControl* target = PointerTarget(x, y);
            if (target == nullptr) target = focused_;
            if (target != nullptr && turn / platform::kWheelDelta != 0) {
                target->OnWheel(turn / platform::kWheelDelta);
            }
            return true;
        }
        case platform::WM_MOUSELEAVE:
            // A captor keeps its hover when the pointer leaves the window.
            if (hovered_ != nullptr && captured_ == nullptr) hovered_->OnMouseLeave();
            if (captured_ == nullptr) hovered_ = nullptr;
            return true;
        case platform::WM_KEYDOWN: {
            const bool shift = (lParam & platform::kKeyShift) != 0;
            const bool control = (lParam & platform::kKeyControl) != 0;
            // Enter and Escape act as OK and Cancel only when the focused control does not consume
            // the key.
            if (focused_ != nullptr && focused_->OnKey(wParam, shift, control)) return true;
            if (wParam == platform::VK_RETURN) RouteCommand(kIdOk);
            if (wParam == platform::VK_ESCAPE) RouteCommand(kIdCancel);
            return true;
        }
        case platform::WM_CHAR:
            // wParam is taken as one code point.
            if (focused_ != nullptr) focused_->OnTextInput(Utf8(static_cast<char32_t>(wParam)));
            return true;
        case platform::WM_SETFOCUS:
        case platform::WM_KILLFOCUS:
            // Losing focus drops any capture. focused_ itself is kept and only told whether the
            // window has focus.
            if (message == platform::WM_KILLFOCUS) ReleaseCaptureNow();
            if (focused_ != nullptr) focused_->OnFocus(message == platform::WM_SETFOCUS);
            return true;
        case platform::WM_RBUTTONDOWN:
        case platform::WM_RBUTTONUP:
        case platform::WM_MBUTTONDOWN:
        case platform::WM_MBUTTONUP:
            return true;  // consumed
        default:
            return false;
    }
}

bool SkinDialog::HandleMessage(platform::UINT message, platform::WPARAM wParam,
                               platform::LPARAM lParam, platform::LRESULT& result) {
    // result stays 0 for everything except the hook messages.
    result = 0;
    if (message == platform::WM_COMMAND) {
        RouteCommand(wParam);
        return true;
    }
    if (message == platform::WM_TIMER) {
        OnTimer(static_cast<std::uintptr_t>(wParam));
        return true;
    }
    // WM_COPYDATA and the hook range count as handled even when no hook is set.
    if (message == platform::WM_COPYDATA ||
        (message >= kFirstHookMessage && message <= kLastHookMessage)) {
        if (hooks_.message) result = hooks_.message(message, wParam, lParam);
        return true;
    }
    // Any other message counts as handled only if OnInput handles it.
    return OnInput(message, wParam, lParam);
}

}  // namespace skin
