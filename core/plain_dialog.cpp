/*
 * Opens a window, paints one fixed frame into it and keeps every control change as state or as a
 * line in the trace. Create must come first: it makes the window, routes the window's messages
 * through WindowProc, and then opens the backend on that window. WM_COMMAND and WM_CLOSE reach the
 * notify target as clicks, while private messages and timers go to the user handler. Texts, check
 * marks, combo counts and selections are held in maps, so the getters return what the setters
 * stored. Show, Hide and Destroy act on the backend only when one was opened.
 */
#include "core/plain_dialog.h"

#include <algorithm>
#include <vector>

#include "platform/window.h"
#include "skin/control_ids.h"

namespace {
// The plain frame: background with a 1-pixel border, rows packed.
std::vector<std::uint8_t> PlainFrame(int width, int height) {
    // Four bytes per pixel. With the 480 × 360 frame this is 691,200 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only the outermost ring of pixels takes the border colour, so the frame is 1 pixel
            // thick on each side.
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const auto& colour = edge ? CPlainDialog::kBorder : CPlainDialog::kBackground;
            std::copy(colour.begin(), colour.end(),
                      pixels.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4);
        }
    }
    return pixels;
}

}  // namespace

CPlainDialog::~CPlainDialog() { Destroy(); }

bool CPlainDialog::Create(std::string_view title) {
    // The lambda captures this, so the dialog must outlive its window. The destructor's Destroy
    // call provides that.
    window_ = CreateDialogWindow(
        title,
        [this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
            return WindowProc(m, w, l);
        },
        trace_);
    // When no window can be made, no backend is opened and Create reports failure.
    if (window_ == 0) return false;
    OpenBackend(title);
    return true;
}

// The dialog works without a visible window too (it is driven through its messages), so a
// window that cannot be opened is only logged.
void CPlainDialog::OpenBackend(std::string_view title) {
    platform::WindowOptions options;
    options.title = std::string(title);
    options.width = kWidth;
    options.height = kHeight;
    // The backend is attached to the window just created, so window_ must already be set here.
    options.target = window_;
    std::string error;
    backend_ = platform::CreateWindowBackend(options, &error);
    if (!backend_) {
        trace_.NoWindow(error);
        return;
    }
    trace_.Window(backend_->Name());
    const std::vector<std::uint8_t> pixels = PlainFrame(kWidth, kHeight);
    // The stride is kWidth × 4 = 1920 bytes, which matches the packed rows PlainFrame produces.
    // The frame is presented once and never redrawn, because nothing in the dialog changes its
    // pixels.
    if (!backend_->Present(platform::FrameView{kWidth, kHeight, kWidth * 4, pixels.data()}, {})) {
        trace_.FrameRefused();
    }
}

void CPlainDialog::Destroy() {
    // The backend goes first because it was opened on window_. It is released even when there is
    // no window.
    backend_.reset();
    if (window_ == 0) return;
    platform::DestroyWindow(window_);
    // Zeroing window_ makes later calls harmless, including the one from the destructor.
    window_ = 0;
}

// Only ids that ControlName knows count as controls.
bool CPlainDialog::HasControl(int controlId) const { return ControlName(controlId) != nullptr; }

platform::LRESULT CPlainDialog::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                           platform::LPARAM lParam) {
    if (message == platform::WM_COMMAND) {
        // The control id is the low word, so a wParam of 0x00010064 reports control 100.
        if (notify_) notify_->OnBtnClicked(static_cast<int>(wParam & 0xFFFF));
        return 0;
    }
    if (message == platform::WM_CLOSE) {
        trace_.CloseRequested();
        if (notify_) notify_->OnBtnClicked(kClose);
        return 0;
    }
    // Private messages and timers go to the controller.
    if ((message >= platform::WM_USER || message == platform::WM_TIMER) && onUser_) {
        return onUser_(message, wParam, lParam);
    }
    return 0;
}

void CPlainDialog::SetTitle(std::string_view title) {
    if (window_) platform::SetWindowText(window_, title);
    if (backend_) backend_->SetTitle(title);
    trace_.Title(title);
}

void CPlainDialog::SetVersionCaption(std::string_view text) { trace_.Version(text); }

void CPlainDialog::SetFullName(std::string_view fullName) { trace_.FullName(fullName); }

void CPlainDialog::ShowStepCounter(bool show) { trace_.StepCounter(show); }

void CPlainDialog::ShowStep(int step, int sizeVariant) {
    trace_.Step(step, sizeVariant);
    const auto number = stepNumbers_.find(step);
    // A step's number is traced only when one was set through SetStepNumber and is positive.
    if (number != stepNumbers_.end() && number->second > 0) {
        trace_.StepNumber(step, number->second, stepTotal_);
    }
}

std::string CPlainDialog::ControlText(int controlId) const {
    const auto it = texts_.find(controlId);
    // A control that was never given text reads as the empty string.
    return it == texts_.end() ? std::string() : it->second;
}

void CPlainDialog::SetChecked(int controlId, bool checked) {
    if (checked) {
        checked_.insert(controlId);
    } else {
        checked_.erase(controlId);
    }
    trace_.Checked(controlId, checked);
}

void CPlainDialog::SetControlText(int controlId, std::string_view text) {
    texts_[controlId] = std::string(text);
    trace_.Text(controlId, text);
}

void CPlainDialog::EnableControl(int controlId, bool enable) { trace_.Enabled(controlId, enable); }

void CPlainDialog::ShowControl(int controlId, bool show) { trace_.Shown(controlId, show); }

void CPlainDialog::FocusControl(int controlId) { trace_.Focused(controlId); }

void CPlainDialog::ListClear(int controlId) { trace_.ListCleared(controlId); }

void CPlainDialog::ListAdd(int controlId, std::string_view text) {
    trace_.ListAdded(controlId, text);
}

void CPlainDialog::SetProgress(int controlId, int percent) { trace_.Progress(controlId, percent); }

void CPlainDialog::ComboAdd(int controlId, std::string_view text, int image) {
    // Each added item raises that control's count. Nothing here clears the count.
    ++comboCount_[controlId];
    trace_.ComboAdded(controlId, text, image);
}

void CPlainDialog::ComboSelect(int controlId, int index) {
    // The index is stored as given, with no check against ComboCount.
    comboSelection_[controlId] = index;
    trace_.ComboSelected(controlId, index);
}

int CPlainDialog::ComboCount(int controlId) const {
    const auto it = comboCount_.find(controlId);
    return it == comboCount_.end() ? 0 : it->second;
}

int CPlainDialog::SelectedItem(int controlId) const {
    const auto it = comboSelection_.find(controlId);
    // -1 means nothing was ever selected for that control.
    return it == comboSelection_.end() ? -1 : it->second;
}

void CPlainDialog::Show() {
    if (backend_) backend_->Show();
    trace_.WindowShown(true);
}

void CPlainDialog::Hide() {
    if (backend_) backend_->Hide();
    trace_.WindowShown(false);
}
