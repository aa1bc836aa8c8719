// A dialog double that records every call as a line of text, for controller tests.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/dialog.h"
#include "platform/window.h"
#include "skin/control_ids.h"

// Records each call as a line in Shared::calls, made of a word and its arguments. The state lives
// in Shared, which the test owns, so it outlasts every dialog the controller makes and can be read
// after they are destroyed.
class RecordingDialog : public IDialog {
public:
    // missingControls and failCreate are set by the test, notify and onUser are filled in by the
    // controller, and texts and checked are written by both.
    struct Shared {
        std::vector<std::string> calls;
        std::set<int> missingControls;
        bool failCreate = false;
        std::function<void()> onShow;
        ISkinFormNotify* notify = nullptr;
        UserMessageHandler onUser;
        // A single count and a single selection serve every combo box, since the id is ignored.
        int comboCount = 0;
        // -1 means nothing is selected.
        int selected = -1;
        std::map<int, std::string> texts;  // the last text of each control
        std::set<int> checked;             // check boxes that are ticked
    };

    explicit RecordingDialog(Shared& shared) : s_(shared) {}

    // A real window, so that clicks and private messages can be posted to the controller.
    bool Create(std::string_view title) override {
        Record("Create " + std::string(title));
        // The attempt is recorded even when creation is made to fail.
        if (s_.failCreate) return false;
        window_ = platform::CreateWindow(
            "RecordingDialog", std::string(title),
            [this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                // The wParam of WM_COMMAND is taken as the id of the clicked control.
                if (m == platform::WM_COMMAND && s_.notify)
                    s_.notify->OnBtnClicked(static_cast<int>(w));
                // WM_USER and above, and timers, go to the controller's handler, which gives the
                // result. All other messages return 0.
                if ((m >= platform::WM_USER || m == platform::WM_TIMER) && s_.onUser)
                    return s_.onUser(m, w, l);
                return platform::LRESULT{0};
            });
        // Creation succeeds only when a window handle was returned.
        return window_ != 0;
    }
    void Destroy() override {
        Record("Destroy");
        if (window_) platform::DestroyWindow(window_);
        // Reset so Window() returns 0 and a second Destroy does nothing.
        window_ = 0;
    }
    platform::HWND Window() const override { return window_; }
    bool HasControl(int id) const override {
        // A control exists when it has a name and the test has not marked it missing.
        return ControlName(id) != nullptr && !s_.missingControls.count(id);
    }
    void SetTitle(std::string_view t) override { Record("SetTitle " + std::string(t)); }
    void SetVersionCaption(std::string_view t) override { Record("Version " + std::string(t)); }
    void SetFullName(std::string_view t) override { Record("FullName " + std::string(t)); }
    void ShowStepCounter(bool show) override {
        Record(std::string("StepCounter ") + (show ? "1" : "0"));
    }
    void SetStepNumber(int step, int number) override {
        Record("StepNumber " + std::to_string(step) + " " + std::to_string(number));
    }
    void SetStepTotal(int total) override { Record("StepTotal " + std::to_string(total)); }
    void SetNotify(ISkinFormNotify* notify) override {
        s_.notify = notify;
        Record("SetNotify");
    }
    void SetUserMessageHandler(UserMessageHandler h) override { s_.onUser = std::move(h); }
    void ShowStep(int step, int size) override {
        Record("ShowStep " + std::to_string(step) + " " + std::to_string(size));
    }
    void SetControlText(int id, std::string_view t) override {
        // Kept so that ControlText returns what the controller last wrote.
        s_.texts[id] = std::string(t);
        Record("Text " + Name(id) + " " + std::string(t));
    }
    std::string ControlText(int id) const override {
        const auto it = s_.texts.find(id);
        return it == s_.texts.end() ? std::string() : it->second;
    }
    bool IsChecked(int id) const override { return s_.checked.count(id) > 0; }
    // Keeps the tick set in step, so IsChecked reflects what the controller set.
    void SetChecked(int id, bool checked) override {
        if (checked) {
            s_.checked.insert(id);
        } else {
            s_.checked.erase(id);
        }
        Record("Check " + Name(id) + (checked ? " 1" : " 0"));
    }
    void EnableControl(int id, bool e) override {
        Record("Enable " + Name(id) + (e ? " 1" : " 0"));
    }
    void ShowControl(int id, bool v) override {
        Record("ShowControl " + Name(id) + (v ? " 1" : " 0"));
    }
    void FocusControl(int id) override { Record("Focus " + Name(id)); }
    void ListClear(int id) override { Record("ListClear " + Name(id)); }
    void ListAdd(int id, std::string_view t) override {
        Record("ListAdd " + Name(id) + " " + std::string(t));
    }
    void SetProgress(int id, int p) override {
        Record("Progress " + Name(id) + " " + std::to_string(p));
    }
    void ComboAdd(int id, std::string_view t, int image) override {
        ++s_.comboCount;
        Record("ComboAdd " + Name(id) + " " + std::string(t) + " " + std::to_string(image));
    }
    void ComboSelect(int id, int index) override {
        s_.selected = index;
        Record("ComboSelect " + Name(id) + " " + std::to_string(index));
    }
    int ComboCount(int) const override { return s_.comboCount; }
    int SelectedItem(int) const override { return s_.selected; }
    void Show() override {
        Record("Show");
        // The hook runs after Show is recorded and inside the controller's run, which is where
        // tests do their clicks.
        if (s_.onShow) s_.onShow();
    }
    void Hide() override { Record("Hide"); }
    void BringToFront() override { Record("BringToFront"); }

private:
    // Gives the control's name, or its number when it has none. For example, 4242 has no name and
    // is written as "4242".
    static std::string Name(int id) {
        const char* n = ControlName(id);
        return n ? n : std::to_string(id);
    }
    void Record(std::string line) { s_.calls.push_back(std::move(line)); }

    // A reference, so the Shared object must outlive the dialog.
    Shared& s_;
    platform::HWND window_ = 0;
};
