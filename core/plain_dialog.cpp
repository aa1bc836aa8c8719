#include "core/plain_dialog.h"

#include <algorithm>
#include <vector>

#include "common/log_impl.h"
#include "common/messages.h"
#include "skin/control_ids.h"
#include "core/main_log.h"
#include "platform/ipc_folder.h"
#include "platform/window.h"

namespace {

std::string ControlLabel(int id) {
    const char* name = ControlName(id);
    return name ? std::string(name) : std::to_string(id);
}

// The plain frame: background with a 1-pixel border, rows packed.
std::vector<std::uint8_t> PlainFrame(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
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
    window_ = platform::CreateWindow(kClassName, std::string(title),
                                     [this](platform::HWND, platform::UINT m, platform::WPARAM w,
                                            platform::LPARAM l) { return WindowProc(m, w, l); });
    if (window_ == 0) return false;
    // Other processes (tests, tools) may click its buttons with WM_COMMAND; what else they may
    // post or send is listed with the message ids.
    if (!platform::PublishWindow(window_, msg::IsFromOtherProcessAllowed)) {
        // Only other processes lose the way to it: the dialog itself works on.
        const platform::IpcFolder folder = platform::OpenIpcFolder();
        Trace("[dialog] cannot publish the window: " +
              (folder.ok() ? std::string("its endpoint cannot be made") : folder.error));
    }
    Trace("[dialog] created \"" + std::string(title) + "\"");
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
    options.target = window_;
    std::string error;
    backend_ = platform::CreateWindowBackend(options, &error);
    if (!backend_) {
        Trace("[dialog] no window: " + error);
        return;
    }
    Trace("[dialog] window: " + std::string(backend_->Name()));
    const std::vector<std::uint8_t> pixels = PlainFrame(kWidth, kHeight);
    if (!backend_->Present(platform::FrameView{kWidth, kHeight, kWidth * 4, pixels.data()}, {})) {
        Trace("[dialog] the window did not take its frame");
    }
}

void CPlainDialog::Destroy() {
    backend_.reset();
    if (window_ == 0) return;
    platform::DestroyWindow(window_);
    window_ = 0;
}

bool CPlainDialog::HasControl(int controlId) const { return ControlName(controlId) != nullptr; }

platform::LRESULT CPlainDialog::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                           platform::LPARAM lParam) {
    if (message == platform::WM_COMMAND) {
        if (notify_) notify_->OnBtnClicked(static_cast<int>(wParam & 0xFFFF));
        return 0;
    }
    if (message == platform::WM_CLOSE) {
        Trace("[dialog] close requested");
        if (notify_) notify_->OnBtnClicked(kClose);
        return 0;
    }
    // Private messages and timers go to the controller.
    if ((message >= platform::WM_USER || message == platform::WM_TIMER) && onUser_) {
        return onUser_(message, wParam, lParam);
    }
    return 0;
}

void CPlainDialog::Trace(const std::string& line) {
    if (CLogImplW* log = MainLog()) log->Write(line, true);
}

void CPlainDialog::SetTitle(std::string_view title) {
    if (window_) platform::SetWindowText(window_, title);
    if (backend_) backend_->SetTitle(title);
    Trace("[dialog] title \"" + std::string(title) + "\"");
}

void CPlainDialog::SetVersionCaption(std::string_view text) {
    Trace("[dialog] version \"" + std::string(text) + "\"");
}

void CPlainDialog::SetFullName(std::string_view fullName) {
    Trace("[dialog] full name \"" + std::string(fullName) + "\"");
}

void CPlainDialog::ShowStepCounter(bool show) {
    Trace(std::string("[dialog] step counter ") + (show ? "shown" : "hidden"));
}

void CPlainDialog::ShowStep(int step, int sizeVariant) {
    Trace("[dialog] step " + std::to_string(step) + " (size " + std::to_string(sizeVariant) + ")");
}

void CPlainDialog::SetControlText(int controlId, std::string_view text) {
    Trace("[dialog] " + ControlLabel(controlId) + " = \"" + std::string(text) + "\"");
}

void CPlainDialog::EnableControl(int controlId, bool enable) {
    Trace("[dialog] " + ControlLabel(controlId) + (enable ? " enabled" : " disabled"));
}

void CPlainDialog::ShowControl(int controlId, bool show) {
    Trace("[dialog] " + ControlLabel(controlId) + (show ? " shown" : " hidden"));
}

void CPlainDialog::ListClear(int controlId) {
    Trace("[dialog] " + ControlLabel(controlId) + " cleared");
}

void CPlainDialog::ListAdd(int controlId, std::string_view text) {
    Trace("[dialog] " + ControlLabel(controlId) + " + \"" + std::string(text) + "\"");
}

void CPlainDialog::SetProgress(int controlId, int percent) {
    auto [it, inserted] = progress_.try_emplace(controlId, percent);
    if (!inserted && it->second == percent) return;
    it->second = percent;
    Trace("[dialog] " + ControlLabel(controlId) + " " + std::to_string(percent) + "%");
}

void CPlainDialog::ComboAdd(int controlId, std::string_view text, int image) {
    ++comboCount_[controlId];
    Trace("[dialog] " + ControlLabel(controlId) + " + \"" + std::string(text) + "\" (image " +
          std::to_string(image) + ")");
}

void CPlainDialog::ComboSelect(int controlId, int index) {
    comboSelection_[controlId] = index;
    Trace("[dialog] " + ControlLabel(controlId) + " selects " + std::to_string(index));
}

int CPlainDialog::ComboCount(int controlId) const {
    const auto it = comboCount_.find(controlId);
    return it == comboCount_.end() ? 0 : it->second;
}

int CPlainDialog::SelectedItem(int controlId) const {
    const auto it = comboSelection_.find(controlId);
    return it == comboSelection_.end() ? -1 : it->second;
}

void CPlainDialog::Show() {
    if (backend_) backend_->Show();
    Trace("[dialog] shown");
}

void CPlainDialog::Hide() {
    if (backend_) backend_->Hide();
    Trace("[dialog] hidden");
}
