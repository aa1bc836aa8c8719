/*
 * Drives the dialog's pages: the status page, the single page's status layout and the in-dialog
 * message box. All page state changes through SetState, which skips identical states and logs the
 * rest, and Enter pairs that change with showing the step. Attach must come first for anything to
 * reach the dialog; before it, or after Detach, only the state and the text bindings are kept.
 * Control texts are kept as bindings of format and arguments, so RefreshTexts can render them
 * again in a new language through RenderText.
 */
#include "core/wizard.h"

#include "core/string_ids.h"
#include "core/text_format.h"
#include "skin/control_ids.h"

namespace {

// The status page's look per phase: the headline's language string and whether Cancel is shown.
struct PhaseText {
    StatusPhase phase;
    int headline;
    bool cancel;  // the status page offers Cancel
};

// Restarting and Updating hide Cancel. Any phase missing here, such as None, gets ShowStatusPage's
// default of the Initializing headline with Cancel.
constexpr PhaseText kPhases[] = {
    {StatusPhase::Restarting, str::kPhaseRestarting, false},
    {StatusPhase::Initializing, str::kPhaseInitializing, true},
    {StatusPhase::GettingServerInfo, str::kPhaseGettingServerInfo, true},
    {StatusPhase::Checking, str::kPhaseChecking, true},
    {StatusPhase::Launching, str::kPhaseLaunching, true},
    {StatusPhase::WaitingClientData, str::kPhaseWaitingClientData, true},
    {StatusPhase::Updating, str::kPhaseUpdating, false},
};

// Log form of a state; e.g. the status page while checking gives "step 11 phase 4", and a message
// box adds its kind instead of the phase.
std::string Describe(const Wizard::State& state) {
    std::string text = "step " + std::to_string(state.step);
    if (state.step == step::kStatus) {
        text += " phase " + std::to_string(static_cast<int>(state.phase));
    } else if (state.step == step::kMessageBox) {
        text += " kind " + std::to_string(static_cast<int>(state.messageKind));
    }
    return text;
}

}  // namespace

Wizard::Wizard(const CLanguages& languages, LogSink log)
    : languages_(languages), log_(std::move(log)) {}

void Wizard::Attach(IDialog* dialog, const WizardSetup& setup) {
    dialog_ = dialog;
    setup_ = setup;
}

void Wizard::SetState(const State& next) {
    // Identical states are neither logged nor stored, but Enter still shows the step again.
    if (next == state_) return;
    log_("Wizard: " + Describe(state_) + " -> " + Describe(next));
    state_ = next;
}

// Only the step changes; the phase, the kind and the remembered previous step carry over from the
// current state.
void Wizard::ShowStep(int step) {
    State next = state_;
    next.step = step;
    Enter(next);
}

// The state is set before the dialog is asked, so Current() matches the request even without a
// dialog; the size variant goes with each step shown.
void Wizard::Enter(const State& next) {
    SetState(next);
    if (dialog_) dialog_->ShowStep(next.step, setup_.sizeVariant);
}

// Starts from the default and takes the last matching table entry; each phase appears there at
// most once.
void Wizard::ShowStatusPage(StatusPhase phase) {
    PhaseText text{phase, str::kPhaseInitializing, true};
    for (const PhaseText& p : kPhases) {
        if (p.phase == phase) text = p;
    }
    BindText(kFirstpageInfo, {TextPiece::String(str::kPleaseWait)});
    // The single page has no status headline, so the phase text goes to its progress info text
    // instead.
    BindText(setup_.singlePage ? kSingleInstallTextProgressInfo : kHeadlineFirstpageInfo,
             {TextPiece::String(text.headline)});
    State next = state_;
    next.phase = phase;
    // The phase is stored here; ShowSinglePageStatus then shows step 12 through ShowStep, which
    // keeps that phase.
    if (setup_.singlePage) {
        SetState(next);
        ShowSinglePageStatus();
        return;
    }
    if (dialog_) {
        dialog_->ShowControl(kCancelFirstpage, text.cancel);
        // Only the checking and launching phases get a counter number, taken from NumberSteps; 0
        // means no counter, and it stays 0 before the numbering.
        int number = 0;
        if (phase == StatusPhase::Checking) number = counter_.checking;
        if (phase == StatusPhase::Launching || phase == StatusPhase::WaitingClientData)
            number = counter_.launching;
        dialog_->SetStepNumber(step::kStatus, number);
    }
    next.step = step::kStatus;
    Enter(next);
}

void Wizard::ShowSinglePageStatus() {
    if (dialog_) {
        IDialog& d = *dialog_;
        const RunMode mode = setup_.mode;
        // Only update mode keeps its own Cancel button on the single page.
        if (mode != rmUpdate) d.ShowControl(kSingleInstallButtonCancelUpdate, false);
        // In these modes the settings are hidden; other modes disable them but leave them visible,
        // keep Cancel enabled and show the progress bar.
        if (mode == rmSetLongName || mode == rmUpdate) {
            for (int id : {kSingleInstallButtonBrowse, kSingleInstallButtonTerms,
                           kSingleInstallCheckboxTerms, kSingleInstallCheckboxDetails,
                           kSingleInstallButtonCancel, kSingleInstallButtonInstall,
                           kSingleInstallTextFolder}) {
                d.ShowControl(id, false);
            }
            // In install mode this also resets the size variant to 0, so the ShowStep below shows
            // the compact page.
            CollapseDetails();
            d.ShowControl(kSingleInstallSpriterangeWait, mode == rmUpdate);
            // Renaming restarts the progress bar at zero and hides the wait sprite.
            if (mode == rmSetLongName) d.SetProgress(kSingleInstallProgress, 0);
        } else {
            for (int id : {kLanguage, kSingleInstallButtonBrowse, kSingleInstallButtonInstall,
                           kSingleInstallButtonTerms, kSingleInstallCheckboxTerms,
                           kSingleInstallCheckboxIconDesktop, kSingleInstallCheckboxIconStartmenu,
                           kSingleInstallCheckboxIconPrograms, kSingleInstallCheckboxGuest,
                           kSingleInstallButtonGuest, kSingleInstallCheckboxDetails}) {
                d.EnableControl(id, false);
            }
            CollapseDetails();
            d.EnableControl(kSingleInstallButtonCancel, true);
            d.ShowControl(kSingleInstallSpriterangeWait, true);
            d.ShowControl(kSingleInstallProgress, true);
        }
    }
    ShowStep(step::kSinglePage);
}

void Wizard::ShowMessage(std::string_view text, MessageKind kind, MessageButtons buttons) {
    // Without a dialog nothing happens: the state is unchanged and nothing is logged.
    if (!dialog_) return;
    dialog_->Show();
    dialog_->BringToFront();
    // Unchanged keeps the buttons of the previous box; otherwise exactly one group of buttons is
    // visible.
    if (buttons != MessageButtons::Unchanged) {
        const bool ok = buttons == MessageButtons::Ok;
        const bool yesNo = buttons == MessageButtons::YesNo;
        const bool retryCancel = buttons == MessageButtons::RetryCancel;
        dialog_->ShowControl(kMboxOk, ok);
        dialog_->ShowControl(kMboxYes, yesNo);
        dialog_->ShowControl(kMboxNo, yesNo);
        dialog_->ShowControl(kMboxRetry, retryCancel);
        dialog_->ShowControl(kMboxCancel, retryCancel);
    }
    State next = state_;
    next.messageKind = kind;
    // Remembered so ShowPreviousStep returns to the page the box covers.
    next.previousStep = state_.step;
    next.step = step::kMessageBox;
    Enter(next);

    log_("", true);
    // The text is framed in the log as well as listed in the box.
    log_(" --------------------------------------");
    log_("|              MessageBox              |");
    log_("|--------------------------------------|");
    dialog_->ListClear(kMblistbox);
    // Each wrapped line goes to the box's list and the log in the same order.
    for (const std::string& line : WrapMessage(text, setup_.messageLineLength)) {
        dialog_->ListAdd(kMblistbox, line);
        log_(line);
    }
    log_(" --------------------------------------");
    log_("", true);
}

void Wizard::BindText(int controlId, std::vector<TextPiece> pieces) {
    // A format plus at most two arguments; an empty or longer list is neither rendered nor stored,
    // and the old binding stays.
    if (pieces.empty() || pieces.size() > 3) return;
    if (dialog_) dialog_->SetControlText(controlId, RenderText(pieces));
    // Stored even without a dialog and replaces any earlier binding of the control, so
    // RefreshTexts renders only the newest.
    bindings_[controlId] = std::move(pieces);
}

void Wizard::RefreshTexts() {
    if (!dialog_) return;
    // Bindings are rendered in control id order, as the map keeps them.
    for (const auto& [controlId, pieces] : bindings_) {
        dialog_->SetControlText(controlId, RenderText(pieces));
    }
}

std::string Wizard::RenderText(const std::vector<TextPiece>& pieces) const {
    if (pieces.empty()) return {};
    const TextPiece& format = pieces.front();
    // Only a string piece is looked up as a format; any other kind supplies its literal text.
    const std::string text =
        format.kind == TextPiece::kString ? languages_.String(format.stringId) : format.text;
    // String arguments are looked up at render time too, so they follow a language change like the
    // format.
    std::vector<FormatArg> args;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        switch (pieces[i].kind) {
            case TextPiece::kFloat:
                args.emplace_back(pieces[i].number);
                break;
            case TextPiece::kInt:
                args.emplace_back(pieces[i].integer);
                break;
            case TextPiece::kString:
                args.emplace_back(languages_.String(pieces[i].stringId));
                break;
            case TextPiece::kLiteral:
                args.emplace_back(pieces[i].text);
                break;
        }
    }
    return FormatText(text, args);
}
