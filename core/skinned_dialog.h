// CSkinnedDialog: the launcher's window as the controller sees it (IDialog), drawn from the skin
// description by the dialog engine (skin::SkinDialog) and shown through a window backend. It
// maps the controller's calls onto the controls, presents only the damaged parts of the frame
// once the messages waiting for the window are handled, keeps the window's shape, icon, drag
// areas and always-on-top state, and writes the same "[dialog] ..." lines as the plain dialog.
// Lives on the dialog thread.
//
// Other programs (tools, tests) reach it through its window: WM_COMMAND tells the controller of
// a click or, with CBN_SELCHANGE in the high word, of a combo box's new selection; BM_CLICK clicks
// the control lParam (an id) as the user would, so a hidden or disabled one refuses it and a check
// box turns over first; CB_SETCURSEL picks the item wParam of the combo box lParam without
// notifying, like the system's combo box. LAUNCHER_FRAME_DUMP=<folder> makes it write the frame the
// window shows after each new step and after each change of a combo box's selection (the language
// box re-texts the step) to <folder>/frame-<n>-step<s>.png, with a "[dialog] frame written: <path>"
// line.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <span>
#include <string>

#include "core/dialog.h"
#include "core/dialog_trace.h"
#include "platform/ui/window_backend.h"
#include "skin/opaque_backdrop.h"
#include "skin/skin_dialog.h"

// What the skinned dialog is built from. The description, the theme archive behind `images` and
// whatever the functions use must outlive the dialog.
struct SkinnedDialogSetup {
    pugi::xml_node description;  // the skin description document
    skin::SkinImageSource images;
    skin::ControlFactory makeControl;
    std::function<std::unique_ptr<skin::TextRenderer>()> makeTextRenderer;
    // The text of a language string (100 follows the product name in the caption, 30 is the
    // step counter's format).
    std::function<std::string(int id)> languageString;
    std::string iconPng;  // the window icon; empty: none
};

class CSkinnedDialog : public IDialog, private skin::DialogWindow {
public:
    static constexpr int kCaptionStringId = 100;
    static constexpr int kCounterStringId = 30;
    // The private message that presents the damaged frame after the messages before it.
    static constexpr platform::UINT kPresentMessage = 0x000F;
    // The environment value that names the frame dump's folder.
    static constexpr const char* kFrameDumpVariable = "LAUNCHER_FRAME_DUMP";

    explicit CSkinnedDialog(SkinnedDialogSetup setup);
    ~CSkinnedDialog() override;

    // Builds the skin; false, with the cause (and the build's error code) in the log, when it
    // cannot be built.
    bool Create(std::string_view title) override;
    void Destroy() override;
    platform::HWND Window() const override { return window_; }
    bool HasControl(int controlId) const override;

    void SetTitle(std::string_view title) override;
    void SetVersionCaption(std::string_view text) override;
    void SetFullName(std::string_view fullName) override;
    void ShowStepCounter(bool show) override;
    void SetStepNumber(int step, int number) override;
    void SetStepTotal(int total) override;
    void SetNotify(ISkinFormNotify* notify) override { notify_ = notify; }
    void SetUserMessageHandler(UserMessageHandler handler) override {
        onUser_ = std::move(handler);
    }

    void ShowStep(int step, int sizeVariant) override;
    void SetControlText(int controlId, std::string_view text) override;
    std::string ControlText(int controlId) const override;
    bool IsChecked(int controlId) const override;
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

    // The build's error code when Create failed (-1 otherwise).
    int BuildErrorCode() const { return buildError_; }
    skin::SkinDialog* Engine() const { return engine_.get(); }
    platform::WindowBackend* Backend() const { return backend_.get(); }
    // Composes what is damaged and shows it.
    void Present();

private:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
    void OpenBackend(std::string_view title);
    // Hands the frame to the window, over the step's own colours (the backdrop).
    void ShowFrame(const skin::Bitmap& frame, std::span<const skin::RegionBox> damage);
    void ApplyPendingShape();
    // BM_CLICK: true when the control took the click.
    bool ClickFromOutside(int controlId);
    // A clicked check box turns over (and the log says its new state); other controls stay.
    void TurnOver(int controlId);
    // Writes the frame the window shows when a dump is due.
    void DumpFrame(const skin::Bitmap& shown);
    // Once the window has its first frame (from then on a player sees the launcher), writes
    // "step N" to the file LAUNCHER_FIRST_FRAME_FILE names, when it names one: the start-up
    // benchmark's finishing line. Not a log line: both dialogs keep writing the same ones.
    void NoteFirstFrame();
    skin::SkinControl* Find(int controlId) const;
    template <typename Interface>
    Interface* Find(int controlId) const {
        return dynamic_cast<Interface*>(Find(controlId));
    }

    // skin::DialogWindow
    void Damaged() override;
    void SetShape(const skin::Region& shape, int width, int height) override;
    void CenterOnScreen() override { centrePending_ = true; }
    void StartTimer(std::uintptr_t id, std::uint32_t elapseMs) override;
    void StopTimer(std::uintptr_t id) override;
    std::string ClipboardText() override;
    void SetClipboardText(std::string_view utf8) override;

    SkinnedDialogSetup setup_;
    DialogTrace trace_;
    platform::HWND window_ = 0;
    std::unique_ptr<platform::WindowBackend> backend_;
    std::unique_ptr<skin::TextRenderer> text_;
    std::unique_ptr<skin::SkinDialog> engine_;
    ISkinFormNotify* notify_ = nullptr;
    UserMessageHandler onUser_;
    int buildError_ = -1;

    bool presentPosted_ = false;
    // True while a WM_COMMAND is routed: a click reported by message turns no check box over.
    bool routingCommand_ = false;
    int shownWidth_ = 0;  // the size of the frame the window shows
    int shownHeight_ = 0;
    std::unique_ptr<platform::WindowShape> pendingShape_;
    bool centrePending_ = false;
    // The window system cannot shape the window: it stays rectangular, its transparent corners
    // filled from the step by the backdrop (said once in the log).
    bool unshaped_ = false;
    skin::OpaqueBackdrop backdrop_;   // of the step shown
    std::map<int, int> stepNumbers_;  // for the log: the counter each step shows
    int stepTotal_ = 0;
    int shownStep_ = 0;
    std::string frameDumpFolder_;  // empty: no dump
    bool frameDumpDue_ = false;
    int framesDumped_ = 0;
    bool framePresented_ = false;
};
