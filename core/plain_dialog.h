// CPlainDialog: the stand-in dialog used until the skinned one is available. It draws no
// controls: its window shows a plain frame (background and a 1-pixel border) through a window
// backend, every step and text it is given is written to the main log, and its window accepts
// WM_COMMAND clicks (control id in the low word of wParam), so the launcher can be driven from
// outside. Closing the window counts as a click on the close button. Lives on the dialog thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/dialog.h"
#include "core/dialog_trace.h"
#include "platform/ui/window_backend.h"

class CPlainDialog : public IDialog {
public:
    static constexpr const char* kClassName = kDialogClassName;
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 360;
    // Opaque premultiplied BGRA.
    static constexpr std::array<std::uint8_t, 4> kBackground{0xF0, 0xF0, 0xF0, 0xFF};
    static constexpr std::array<std::uint8_t, 4> kBorder{0x80, 0x80, 0x80, 0xFF};

    ~CPlainDialog() override;

    bool Create(std::string_view title) override;
    void Destroy() override;
    platform::HWND Window() const override { return window_; }
    bool HasControl(int controlId) const override;

    void SetTitle(std::string_view title) override;
    void SetVersionCaption(std::string_view text) override;
    void SetFullName(std::string_view fullName) override;
    void ShowStepCounter(bool show) override;
    void SetStepNumber(int step, int number) override { stepNumbers_[step] = number; }
    void SetStepTotal(int total) override { stepTotal_ = total; }
    void SetNotify(ISkinFormNotify* notify) override { notify_ = notify; }
    void SetUserMessageHandler(UserMessageHandler handler) override {
        onUser_ = std::move(handler);
    }

    void ShowStep(int step, int sizeVariant) override;
    void SetControlText(int controlId, std::string_view text) override;
    std::string ControlText(int controlId) const override;
    bool IsChecked(int controlId) const override { return checked_.count(controlId) > 0; }
    void SetChecked(int controlId, bool checked) override;
    void EnableControl(int controlId, bool enable) override;
    void ShowControl(int controlId, bool show) override;
    void FocusControl(int controlId) override;
    void ListClear(int controlId) override;
    void ListAdd(int controlId, std::string_view text) override;
    void SetProgress(int controlId, int percent) override;
    void ComboAdd(int controlId, std::string_view text, int image) override;
    void ComboSelect(int controlId, int index) override;
    int ComboCount(int controlId) const override;
    int SelectedItem(int controlId) const override;

    void Show() override;
    void Hide() override;
    void BringToFront() override {}

    // The window's backend; null before Create and when no window could be opened.
    platform::WindowBackend* Backend() const { return backend_.get(); }

private:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
    void OpenBackend(std::string_view title);

    platform::HWND window_ = 0;
    std::unique_ptr<platform::WindowBackend> backend_;
    ISkinFormNotify* notify_ = nullptr;
    UserMessageHandler onUser_;
    DialogTrace trace_;
    std::map<int, int> comboCount_;
    std::map<int, std::string> texts_;
    std::set<int> checked_;
    std::map<int, int> stepNumbers_;
    int stepTotal_ = 0;
    std::map<int, int> comboSelection_;
};
