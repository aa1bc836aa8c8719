// The dialog as the controller sees it. The skinned dialog implements it; until the skin is
// available a plain dialog stands in, and tests use a recording double. All calls come from the
// dialog thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/types.h"

// Notifications from the dialog's controls to the controller (dialog thread).
class ISkinFormNotify {
public:
    virtual ~ISkinFormNotify() = default;
    virtual void OnBtnClicked(int controlId) = 0;
    virtual void OnCBNSelChange(int controlId) = 0;
};

// Receives the private window messages (WM_USER and above) that reach the dialog window.
using UserMessageHandler =
    std::function<platform::LRESULT(platform::UINT, platform::WPARAM, platform::LPARAM)>;

class IDialog {
public:
    virtual ~IDialog() = default;

    // Creates the window and its controls; false when that fails.
    virtual bool Create(std::string_view title) = 0;
    virtual void Destroy() = 0;
    virtual platform::HWND Window() const = 0;
    virtual bool HasControl(int controlId) const = 0;

    virtual void SetTitle(std::string_view title) = 0;
    virtual void SetVersionCaption(std::string_view text) = 0;
    virtual void SetFullName(std::string_view fullName) = 0;
    virtual void ShowStepCounter(bool show) = 0;
    // The step counter: the number a step shows (0: none) and the total after it; both take
    // effect at the next ShowStep.
    virtual void SetStepNumber(int step, int number) = 0;
    virtual void SetStepTotal(int total) = 0;
    virtual void SetNotify(ISkinFormNotify* notify) = 0;
    virtual void SetUserMessageHandler(UserMessageHandler handler) = 0;

    virtual void ShowStep(int step, int sizeVariant) = 0;
    virtual void SetControlText(int controlId, std::string_view text) = 0;
    // The text a control shows now (an edit: what the user typed); empty for no such control.
    virtual std::string ControlText(int controlId) const = 0;
    // Check boxes: false for no such control.
    virtual bool IsChecked(int controlId) const = 0;
    virtual void SetChecked(int controlId, bool checked) = 0;
    virtual void EnableControl(int controlId, bool enable) = 0;
    virtual void ShowControl(int controlId, bool show) = 0;
    // Gives the control the keyboard focus (lists, edits and combo boxes take it).
    virtual void FocusControl(int controlId) = 0;
    virtual void ListClear(int controlId) = 0;
    virtual void ListAdd(int controlId, std::string_view text) = 0;
    virtual void SetProgress(int controlId, int percent) = 0;
    // Combo boxes: items with an image index, the selection (-1: none).
    virtual void ComboAdd(int controlId, std::string_view text, int image) = 0;
    virtual void ComboSelect(int controlId, int index) = 0;
    virtual int ComboCount(int controlId) const = 0;
    virtual int SelectedItem(int controlId) const = 0;

    virtual void Show() = 0;  // shows the window normally and paints it
    virtual void Hide() = 0;
    virtual void BringToFront() = 0;
};

using DialogFactory = std::function<std::unique_ptr<IDialog>()>;
