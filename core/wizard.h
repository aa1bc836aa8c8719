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
#include "core/run_mode.h"
#include "update/app_info.h"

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
constexpr int kUninstallQuestion = 6;
constexpr int kUninstallResult = 7;
constexpr int kShortcuts = 8;
constexpr int kProgress = 9;
constexpr int kExtApps = 10;
constexpr int kStatus = 11;
constexpr int kSinglePage = 12;
}  // namespace step

// The terms the server sent for the terms page.
struct LicenseState {
    std::string text;   // ready to show: line feeds and blanks in place
    std::string error;  // the network error text of the last failed request
    bool ready = false;
    bool failed = false;
};

// What shapes the pages: the run mode and the settings of the wizard.
struct WizardSetup {
    RunMode mode = rmUnknown;
    int sizeVariant = 0;  // goes with every step shown
    bool singlePage = false;
    bool skipIconsPage = false;
    bool pageNumeration = true;
    bool backNextArrows = true;  // "< Back" and "Next >" instead of "Back" and "Next"
    int messageLineLength = 40;
};

// The language string the wizard shows on a control as its caption.
struct ControlCaption {
    int control;
    int string;
};

// Every caption the wizard gives the controls for this run mode and these settings (the single
// page's only in single-page mode; Back and Next with or without arrows), in the order it binds
// them. Tools that draw a theme's steps take their captions from here too.
std::vector<ControlCaption> ControlCaptions(const WizardSetup& setup);

// The numbers of the step counter, set once the server information is ready.
struct StepCounter {
    std::map<int, int> numbers;  // step -> number (0 or absent: no counter there)
    int total = 0;
    int checking = 0;   // the status page while checking
    int launching = 0;  // the status page while launching or waiting for client data
    int firstExtPage = 0;
    int extPages = 0;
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

    // The dialog and what shapes the pages.
    void Attach(IDialog* dialog, const WizardSetup& setup);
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
    int SizeVariant() const { return setup_.sizeVariant; }

    // Captions of every control (bound, so they follow the language); logs "Init text controls".
    void InitControlTexts();
    // Numbers the steps for the counter once the server information is ready: externalApps is
    // the number of applications offered, iconsNeedUpdate the decision of an update.
    void NumberSteps(std::size_t externalApps, bool portable, bool iconsNeedUpdate);
    const StepCounter& Counter() const { return counter_; }

    // The terms page: the license broken into list items, agree and disagree, step 1.
    void ShowTermsPage();
    // The user comes back to the terms page: it is shown again with the terms list focused, so
    // the keys scroll the terms at once.
    void ReturnToTerms();

    // External-application pages, three applications a page.
    void ShowExtAppPage(int page, const std::vector<OfferedApp>& apps);
    // Writes the ticks of the shown page back into the applications.
    void StoreExtAppPage(std::vector<OfferedApp>& apps) const;
    int ExtAppPage() const { return extPage_; }
    // Stores the page and shows the next one; false after the last page.
    bool NextExtAppPage(std::vector<OfferedApp>& apps);
    // Stores the page and shows the previous one, or the page before the applications.
    void BackExtAppPage(std::vector<OfferedApp>& apps);

    // The single page: everything enabled as the terms box allows, the details switch.
    void ResetSinglePage();
    void SwitchDetails(bool on);
    // The single page's terms box: Install and the hint follow it.
    void TermsBoxChanged(bool checked);

private:
    // The one setter of the page state; logs every change.
    void SetState(const State& next);
    // Sets the state and shows its step.
    void Enter(const State& next);
    void ShowSinglePageStatus();
    // Hides the settings part of the single page (without showing the step again).
    void CollapseDetails();
    void ShowDetails(bool on);

    const CLanguages& languages_;
    LogSink log_;
    IDialog* dialog_ = nullptr;
    WizardSetup setup_;
    State state_;
    StepCounter counter_;
    int extPage_ = 0;
    std::map<int, std::vector<TextPiece>> bindings_;
    LicenseState license_;
};
