/*
 * Hosts a skin engine dialog on a platform window. Create makes the message window, the text
 * renderer, the engine with its hooks and the form, and then opens a visible backend window, which
 * may be missing. Changes call Damaged, which keeps at most one present message posted. Handling
 * that message composes the frame, flattens it onto the backdrop, and hands the whole frame or its
 * repainted boxes to the backend. A pending shape is applied only once a frame of the matching
 * size has been shown. Setters act on the engine's controls when they exist and are traced either
 * way, so the dialog can be driven and followed without a visible window.
 */
#include "core/skinned_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/fs.h"
#include "platform/window.h"
#include "skin/control_ids.h"
#include "skin/png_file.h"
#include "skin/skin_image.h"

namespace {

// Region boxes hold two edges, while rects hold an origin and a size. For example, the box
// 10,20,110,70 becomes the rect 10,20,100,50.
std::vector<platform::Rect> ShapeRects(const skin::Region& shape) {
    std::vector<platform::Rect> rects;
    for (const skin::RegionBox& box : shape.Boxes()) {
        rects.push_back({box.left, box.top, box.right - box.left, box.bottom - box.top});
    }
    return rects;
}

platform::FrameView ViewOf(const skin::Bitmap& bitmap) {
    return {bitmap.width, bitmap.height, static_cast<int>(bitmap.Stride()), bitmap.pixels.data()};
}

}  // namespace

CSkinnedDialog::CSkinnedDialog(SkinnedDialogSetup setup) : setup_(std::move(setup)) {}

CSkinnedDialog::~CSkinnedDialog() { Destroy(); }

bool CSkinnedDialog::Create(std::string_view title) {
    window_ = CreateDialogWindow(
        title,
        [this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
            return WindowProc(m, w, l);
        },
        trace_);
    // Any failure after this point goes through Destroy, so a failed Create leaves no window open.
    if (window_ == 0) return false;

    // Without a makeTextRenderer factory, or when it returns null, Create fails.
    text_ = setup_.makeTextRenderer ? setup_.makeTextRenderer() : nullptr;
    if (!text_) {
        trace_.Line("[dialog] the skin cannot be built: no text renderer");
        Destroy();
        return false;
    }
    engine_ = std::make_unique<skin::SkinDialog>(static_cast<skin::DialogWindow&>(*this), *text_,
                                                 setup_.images, setup_.makeControl);
    skin::DialogHooks hooks;
    hooks.onBtnClicked = [this](int id) {
        // A check box does not turn over by itself: clicked with the pointer, it turns before the
        // controller hears of the click, which then reads its new state. A WM_COMMAND only
        // reports a click.
        if (!routingCommand_) TurnOver(id);
        if (notify_) notify_->OnBtnClicked(id);
    };
    // The controller takes the combo box's id alone.
    hooks.onSelChange = [this](platform::WPARAM wParam) {
        if (notify_) notify_->OnCBNSelChange(static_cast<int>(wParam & 0xFFFF));
        // Marks the next shown frame for a dump, so a selection change is captured.
        frameDumpDue_ = true;
    };
    hooks.message = [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
        return onUser_ ? onUser_(m, w, l) : 0;
    };
    hooks.timer = [this](std::uintptr_t id) {
        // A timer counts as handled only when onUser_ is set and returns a non-zero value.
        return onUser_ && onUser_(platform::WM_TIMER, id, 0) != 0;
    };
    engine_->SetHooks(std::move(hooks));

    skin::DialogTexts texts;
    if (setup_.languageString) texts.counterFormat = setup_.languageString(kCounterStringId);
    try {
        engine_->BuildForm(setup_.description, texts);
    } catch (const skin::BuildError& e) {
        // The build error code is kept after Destroy, so it can still be read once Create has
        // failed.
        buildError_ = e.code;
        trace_.Line("[dialog] the skin cannot be built (error " + std::to_string(e.code) +
                    "): " + e.reason);
        Destroy();
        return false;
    }
    OpenBackend(title);
    // Frame dumps are on only when the variable names a non-empty folder.
    if (const char* folder = std::getenv(kFrameDumpVariable); folder != nullptr && *folder) {
        frameDumpFolder_ = folder;
    }
    return true;
}

// The dialog works without a visible window too (it is driven through its messages), so a
// window that cannot be opened is only logged.
void CSkinnedDialog::OpenBackend(std::string_view title) {
    platform::WindowOptions options;
    options.title = std::string(title);
    const auto& steps = engine_->Steps();
    // The window takes the size of the first step, so Steps() must not be empty at this point.
    options.width = steps.front()->CurrentSize().x;
    options.height = steps.front()->CurrentSize().y;
    options.target = window_;
    options.shaped = true;
    std::string error;
    backend_ = platform::CreateWindowBackend(options, &error);
    if (!backend_) {
        trace_.NoWindow(error);
        return;
    }
    trace_.Window(backend_->Name());
    backend_->SetAlwaysOnTop(true);
    // The window can be dragged only where the engine reports background. The test returns false
    // once the engine is gone.
    backend_->SetDragTest([this](int x, int y) { return engine_ && engine_->IsBackground(x, y); });
    if (!setup_.iconPng.empty()) {
        skin::Bitmap icon;
        std::string iconError;
        if (skin::DecodeSkinImage(setup_.iconPng, icon, iconError)) {
            backend_->SetIcon(ViewOf(icon));
        } else {
            trace_.Line("[dialog] no window icon: " + iconError);
        }
    }
}

void CSkinnedDialog::Destroy() {
    // The controls go first: they may still talk to the window while they are taken down.
    engine_.reset();
    text_.reset();
    backend_.reset();
    if (window_ == 0) return;
    platform::DestroyWindow(window_);
    window_ = 0;
    // Clearing the flag lets a later Create post a present message again. A second Destroy call
    // stops after the resets.
    presentPosted_ = false;
}

platform::LRESULT CSkinnedDialog::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                             platform::LPARAM lParam) {
    if (message == kPresentMessage) {
        // The flag is cleared before Present, so damage that happens during the present can post a
        // new message.
        presentPosted_ = false;
        Present();
        return 0;
    }
    // The control id comes in lParam. The result is 1 only when the click passed every check.
    if (message == platform::BM_CLICK) return ClickFromOutside(static_cast<int>(lParam)) ? 1 : 0;
    if (message == platform::CB_SETCURSEL) {
        ComboSelect(static_cast<int>(lParam), static_cast<int>(wParam));
        // lParam carries the id and wParam the index. The result is the selection afterwards, or
        // -1 when the id names neither a combo box nor a list.
        return SelectedItem(static_cast<int>(lParam));
    }
    if (message == platform::WM_CLOSE) {
        trace_.CloseRequested();
        // Close is handled as a click on kClose. The window is not destroyed here.
        if (notify_) notify_->OnBtnClicked(kClose);
        return 0;
    }
    platform::LRESULT result = 0;
    // The flag is set only while the engine handles the message, so onBtnClicked can tell a
    // WM_COMMAND report from a pointer click.
    routingCommand_ = message == platform::WM_COMMAND;
    if (engine_) engine_->HandleMessage(message, wParam, lParam, result);
    routingCommand_ = false;
    return result;
}

// The checks run in order: the control exists, it is shown, it is enabled. The first check that
// fails is traced, and no click is reported.
bool CSkinnedDialog::ClickFromOutside(int controlId) {
    skin::SkinControl* control = Find(controlId);
    if (control == nullptr) {
        trace_.ClickRefused(controlId, "no such control");
        return false;
    }
    if (!engine_->IsShown(*control)) {
        trace_.ClickRefused(controlId, "hidden");
        return false;
    }
    if (!control->IsEnabled()) {
        trace_.ClickRefused(controlId, "disabled");
        return false;
    }
    TurnOver(controlId);
    if (notify_) notify_->OnBtnClicked(controlId);
    return true;
}

void CSkinnedDialog::TurnOver(int controlId) {
    // Only check boxes turn over. Any other control is left unchanged.
    if (Find<skin::ISkinCheckBox>(controlId) != nullptr)
        SetChecked(controlId, !IsChecked(controlId));
}

void CSkinnedDialog::Present() {
    if (!engine_) return;
    // Composing runs even without a backend, which keeps the engine's frame current.
    const std::vector<skin::RegionBox> boxes = engine_->Compose();
    const skin::Bitmap& frame = engine_->Frame();
    if (!backend_ || frame.Empty()) return;
    // A frame of a new size is shown whole; otherwise only what was repainted. A new step
    // takes its colours for the backdrop first and is shown whole too.
    const bool resized = frame.width != shownWidth_ || frame.height != shownHeight_;
    // A pending shape marks a new step, so the backdrop is reset from this frame.
    const bool newBackdrop = pendingShape_ != nullptr || backdrop_.Empty();
    if (newBackdrop) backdrop_.Reset(frame);
    if (resized || newBackdrop) {
        ShowFrame(frame, {});
    } else if (!boxes.empty()) {
        ShowFrame(frame, boxes);
    }
    // This runs after the frame is shown, so shownWidth_ and shownHeight_ already match the new
    // frame.
    ApplyPendingShape();
    if (centrePending_) {
        centrePending_ = false;
        backend_->Center();
    }
}

void CSkinnedDialog::ShowFrame(const skin::Bitmap& frame, std::span<const skin::RegionBox> damage) {
    std::vector<platform::Rect> rects;
    for (const skin::RegionBox& box : damage) {
        rects.push_back({box.left, box.top, box.right - box.left, box.bottom - box.top});
    }
    // The window has no alpha: the step's half-transparent edge would show over black, as a
    // dark fringe inside the shape and as black corners without one.
    const skin::Bitmap& shown = backdrop_.Flatten(frame, damage);
    // When the frame is refused, the shown size is not updated, so the next Present treats the
    // frame as resized and shows it whole.
    if (!backend_->Present(ViewOf(shown), rects)) {
        trace_.FrameRefused();
        return;
    }
    shownWidth_ = frame.width;
    shownHeight_ = frame.height;
    DumpFrame(shown);
    NoteFirstFrame();
}

void CSkinnedDialog::DumpFrame(const skin::Bitmap& shown) {
    // At most one dump is made per due mark. A mark is set by a new step or a combo change.
    if (!frameDumpDue_ || frameDumpFolder_.empty()) return;
    frameDumpDue_ = false;
    char name[64];
    // For example, the third dump at step 2 is named "/frame-003-step2.png". The counter rises
    // before the write, so a failed write still uses up its number.
    std::snprintf(name, sizeof name, "/frame-%03d-step%d.png", ++framesDumped_, shownStep_);
    const std::string path = frameDumpFolder_ + name;
    std::string error;
    if (!platform::CreateFolderPath(frameDumpFolder_)) {
        trace_.Line("[dialog] frame not written: the folder " + frameDumpFolder_ +
                    " cannot be made");
    } else if (!skin::WritePngFile(shown, path, error)) {
        trace_.Line("[dialog] frame not written: " + error);
    } else {
        trace_.Line("[dialog] frame written: " + path);
    }
}

void CSkinnedDialog::NoteFirstFrame() {
    // Runs once per dialog object, after the first frame the backend accepts.
    if (framePresented_) return;
    framePresented_ = true;
    const char* path = std::getenv("LAUNCHER_FIRST_FRAME_FILE");
    if (path == nullptr || *path == '\0') return;
    if (!platform::WriteWholeFile(path, "step " + std::to_string(engine_->CurrentStep()) + "\n")) {
        trace_.Line("[dialog] cannot write the first-frame file " + std::string(path));
    }
}

// The shape must wait for a frame of its size: the window takes the frame's size with it.
void CSkinnedDialog::ApplyPendingShape() {
    if (!pendingShape_ || pendingShape_->Width() != shownWidth_ ||
        pendingShape_->Height() != shownHeight_) {
        return;
    }
    const platform::ShapeResult result = backend_->SetShape(*pendingShape_);
    // The shape is dropped whatever the result, so a failed shape is not tried again.
    pendingShape_.reset();
    if (result == platform::ShapeResult::kFailed) {
        trace_.Line("[dialog] the window did not take its shape");
    } else if (result == platform::ShapeResult::kUnsupported && !unshaped_) {
        unshaped_ = true;
        trace_.Line(
            "[dialog] the window system cannot shape windows: the window stays "
            "rectangular, its transparent corners filled from the step image");
    }
}

void CSkinnedDialog::Damaged() {
    if (presentPosted_ || window_ == 0) return;
    // If the post fails, the flag stays false, so the next damage tries again.
    presentPosted_ = platform::PostMessage(window_, kPresentMessage, 0, 0);
}

void CSkinnedDialog::SetShape(const skin::Region& shape, int width, int height) {
    // The shape is stored and applied after a later present. Damaged makes sure such a present is
    // posted.
    pendingShape_ = std::make_unique<platform::WindowShape>(
        platform::WindowShape::FromRects(width, height, ShapeRects(shape)));
    Damaged();
}

void CSkinnedDialog::StartTimer(std::uintptr_t id, std::uint32_t elapseMs) {
    if (window_ != 0) platform::SetTimer(window_, id, elapseMs);
}

void CSkinnedDialog::StopTimer(std::uintptr_t id) {
    if (window_ != 0) platform::KillTimer(window_, id);
}

std::string CSkinnedDialog::ClipboardText() {
    return backend_ ? backend_->ClipboardText() : std::string();
}

void CSkinnedDialog::SetClipboardText(std::string_view utf8) {
    if (backend_) backend_->SetClipboardText(utf8);
}

skin::SkinControl* CSkinnedDialog::Find(int controlId) const {
    return engine_ ? engine_->FindControl(controlId) : nullptr;
}

bool CSkinnedDialog::HasControl(int controlId) const { return Find(controlId) != nullptr; }

void CSkinnedDialog::SetTitle(std::string_view title) {
    if (window_) platform::SetWindowText(window_, title);
    if (backend_) backend_->SetTitle(title);
    trace_.Title(title);
}

void CSkinnedDialog::SetVersionCaption(std::string_view text) {
    if (engine_) engine_->SetVersion(text);
    trace_.Version(text);
}

void CSkinnedDialog::SetFullName(std::string_view fullName) {
    if (engine_) {
        std::string caption(fullName);
        if (setup_.languageString) caption += " " + setup_.languageString(kCaptionStringId);
        engine_->SetCaption(caption);
    }
    trace_.FullName(fullName);
}

void CSkinnedDialog::ShowStepCounter(bool show) {
    if (engine_) engine_->SetHideCounter(!show);
    trace_.StepCounter(show);
}

void CSkinnedDialog::SetStepNumber(int step, int number) {
    // The number is stored even without an engine, so ShowStep can still trace it.
    stepNumbers_[step] = number;
    if (!engine_) return;
    // The engine numbers the steps by their place in the description.
    const auto& steps = engine_->Steps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Every step whose number matches receives the value, through its index in the
        // description.
        if (steps[i]->Number() == step) engine_->SetStepNumber(static_cast<int>(i), number);
    }
}

void CSkinnedDialog::SetStepTotal(int total) {
    stepTotal_ = total;
    if (engine_) engine_->SetStepTotal(total);
}

void CSkinnedDialog::ShowStep(int step, int sizeVariant) {
    trace_.Step(step, sizeVariant);
    shownStep_ = step;
    frameDumpDue_ = true;
    const auto number = stepNumbers_.find(step);
    // Only positive numbers are traced.
    if (number != stepNumbers_.end() && number->second > 0) {
        trace_.StepNumber(step, number->second, stepTotal_);
    }
    if (engine_) engine_->ShowStep(step, sizeVariant);
}

void CSkinnedDialog::SetControlText(int controlId, std::string_view text) {
    if (skin::SkinControl* control = Find(controlId)) control->SetText(text);
    trace_.Text(controlId, text);
}

std::string CSkinnedDialog::ControlText(int controlId) const {
    const skin::SkinControl* control = Find(controlId);
    return control ? control->Text() : std::string();
}

bool CSkinnedDialog::IsChecked(int controlId) const {
    const auto* box = Find<skin::ISkinCheckBox>(controlId);
    return box && box->IsChecked();
}

void CSkinnedDialog::SetChecked(int controlId, bool checked) {
    if (auto* box = Find<skin::ISkinCheckBox>(controlId)) box->SetChecked(checked);
    trace_.Checked(controlId, checked);
}

void CSkinnedDialog::EnableControl(int controlId, bool enable) {
    if (skin::SkinControl* control = Find(controlId)) control->SetEnabled(enable);
    trace_.Enabled(controlId, enable);
}

void CSkinnedDialog::ShowControl(int controlId, bool show) {
    if (skin::SkinControl* control = Find(controlId)) engine_->ShowControl(*control, show);
    trace_.Shown(controlId, show);
}

void CSkinnedDialog::FocusControl(int controlId) {
    skin::SkinControl* control = Find(controlId);
    // Focus goes only to a control that accepts it, but the request is traced either way.
    if (control != nullptr && control->AcceptsFocus()) engine_->Focus(*control);
    trace_.Focused(controlId);
}

void CSkinnedDialog::ListClear(int controlId) {
    if (auto* list = Find<skin::ISkinListBox>(controlId)) list->Clear();
    trace_.ListCleared(controlId);
}

void CSkinnedDialog::ListAdd(int controlId, std::string_view text) {
    if (auto* list = Find<skin::ISkinListBox>(controlId)) list->AddLine(text);
    trace_.ListAdded(controlId, text);
}

void CSkinnedDialog::SetProgress(int controlId, int percent) {
    if (auto* bar = Find<skin::ISkinProgress>(controlId)) bar->SetPosition(percent);
    trace_.Progress(controlId, percent);
}

void CSkinnedDialog::ComboAdd(int controlId, std::string_view text, int image) {
    if (auto* combo = Find<skin::ISkinComboBox>(controlId)) combo->AddItem(text, image);
    trace_.ComboAdded(controlId, text, image);
}

void CSkinnedDialog::ComboSelect(int controlId, int index) {
    if (auto* combo = Find<skin::ISkinComboBox>(controlId)) combo->Select(index);
    trace_.ComboSelected(controlId, index);
}

int CSkinnedDialog::ComboCount(int controlId) const {
    const auto* combo = Find<skin::ISkinComboBox>(controlId);
    return combo ? combo->Count() : 0;
}

int CSkinnedDialog::SelectedItem(int controlId) const {
    // A combo box is tried first, then a list. When the id names neither, the result is -1.
    if (const auto* combo = Find<skin::ISkinComboBox>(controlId)) return combo->Selected();
    if (const auto* list = Find<skin::ISkinListBox>(controlId)) return list->Selected();
    return -1;
}

void CSkinnedDialog::Show() {
    // The frame is presented before the window is shown, so the window opens with its content
    // already drawn.
    Present();
    if (backend_) backend_->Show();
    trace_.WindowShown(true);
}

void CSkinnedDialog::Hide() {
    if (backend_) backend_->Hide();
    trace_.WindowShown(false);
}
