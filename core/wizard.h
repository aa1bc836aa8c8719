// Wizard: the pages of the dialog as the controller drives them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_sink.h"
#include "core/dialog.h"
#include "core/languages.h"
#include "core/message_box.h"

// One piece of a text binding: the format (a language string or literal text) or an argument.
struct TextPiece {
    enum Kind { kString = 0, kFloat = 1, kInt = 2, kLiteral = 3 };
    Kind kind = kLiteral;
    int stringId = 0;
    double number = 0;
    long long integer = 0;
    std::string text;

    static TextPiece String(int id) { return {kString, id, 0, 0, {}}; }
    static TextPiece Float(double value) { return {kFloat, 0, value, 0, {}}; }
    static TextPiece Int(long long value) { return {kInt, 0, 0, value, {}}; }
    static TextPiece Literal(std::string value) { return {kLiteral, 0, 0, 0, std::move(value)}; }
};

// Phases of the status page (step 11) shown while work runs.
enum class StatusPhase {
    None = 0,
    Restarting = 1,
    Initializing = 2,
    GettingServerInfo = 3,
    Checking = 4,
    Launching = 5,
    WaitingClientData = 6,
    Updating = 7,
};

// Steps of the skin the controller shows by number.
namespace step {
constexpr int kTerms = 1;
constexpr int kDestination = 2;
constexpr int kDownload = 3;
constexpr int kLaunch = 4;
constexpr int kMessageBox = 5;
constexpr int kStatus = 11;
}  // namespace step

// The terms the server sent for the terms page.
struct LicenseState {
    std::string text;   // ready to show: line feeds and blanks in place
    std::string error;  // the network error text of the last failed request
    bool ready = false;
    bool failed = false;
};

// Owns the page state (current step, the step shown before the open message box, the status
// page's phase, the kind of the open message box), which changes only through SetState, the one
// setter, which logs every change; the text bindings (control id -> format and arguments, rendered
// again whenever the language changes); and the terms for the terms page. Lives on the dialog
// thread; talks to the dialog it is attached to (none: it only keeps its state).
class Wizard {
public:
    struct State {
        int step = 0;
        int previousStep = 0;
        StatusPhase phase = StatusPhase::None;
        MessageKind messageKind = MessageKind::Confirm;
        bool operator==(const State&) const = default;
    };

    Wizard(const CLanguages& languages, LogSink log);

    // The dialog and the settings that shape the pages; sizeVariant goes with every step shown.
    void Attach(IDialog* dialog, int sizeVariant, bool singlePage, int messageLineLength);
    void Detach() { dialog_ = nullptr; }

    const State& Current() const { return state_; }
    void ShowStep(int step);
    void ShowPreviousStep() { ShowStep(state_.previousStep); }
    void ShowStatusPage(StatusPhase phase);
    // The in-dialog message box: shows the dialog in front, sets the buttons, remembers the
    // step it covers and lists the text wrapped at the line length (traced to the log).
    void ShowMessage(std::string_view text, MessageKind kind, MessageButtons buttons);

    // Binds a control's text to a format and up to two arguments, renders it now and again
    // whenever the language changes.
    void BindText(int controlId, std::vector<TextPiece> pieces);
    std::string RenderText(const std::vector<TextPiece>& pieces) const;
    // Renders every bound text again in the current language.
    void RefreshTexts();

    LicenseState& License() { return license_; }

private:
    // The one setter of the page state; logs every change.
    void SetState(const State& next);
    // Sets the state and shows its step.
    void Enter(const State& next);

    const CLanguages& languages_;
    LogSink log_;
    IDialog* dialog_ = nullptr;
    int sizeVariant_ = 0;
    bool singlePage_ = false;
    int messageLineLength_ = 40;
    State state_;
    std::map<int, std::vector<TextPiece>> bindings_;
    LicenseState license_;
};
