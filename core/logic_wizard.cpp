// The controller's side of the wizard: what every control does when clicked, the confirmations
// of Close and Cancel, the folder chooser and the terms link.
#include "core/logic.h"
#include "core/string_ids.h"
#include "platform/fs.h"
#include "platform/program_run.h"
#include "platform/text.h"
#include "skin/control_ids.h"

namespace {

// Pairs a control id with the name that is logged when the control is clicked.
struct ClickName {
    int control;
    const char* name;
};

// The log names of the clicks; controls listed with an empty name log only the common prefix.
constexpr ClickName kClickNames[] = {
    {kClose, "ID_BTN_CAPTION_CLOSE"},
    {kCloseUninstall, "ID_BTN_CAPTION_CLOSE"},
    {kCancelIcons, "ID_BTN_CANCEL"},
    {kCancelExtapp, "ID_BTN_CANCEL"},
    {kCancelDestfolder, "ID_BTN_CANCEL"},
    {kCancelDownload, "ID_BTN_CANCEL"},
    {kCancelProgress, "ID_BTN_CANCEL"},
    {kCancelFirstpage, "ID_BTN_CANCEL"},
    {kDisagree, "ID_BTN_DISAGREE"},
    {kAgree, "ID_BTN_AGREE"},
    {kBack, "ID_BTN_BACK"},
    {kNext, "ID_BTN_NEXT"},
    {kBackIcons, "ID_BTN_BACK_ICONS"},
    {kNextIcons, "ID_BTN_NEXT_ICONS"},
    {kBackExtapp, "ID_BTN_BACK_EXTAPP"},
    {kNextExtapp, "ID_BTN_NEXT_EXTAPP"},
    {kButtonExtappHelp1, ""},
    {kButtonExtappHelp2, ""},
    {kButtonExtappHelp3, ""},
    {kPortableHelp, "ID_BTN_PORTABLE_HELP"},
    {kSingleInstallButtonGuest, "ID_BTN_PORTABLE_HELP"},
    {kCheckboxGuest, "ID_BTN_CHECKBOX_GUEST"},
    {kCheckboxIconDesktop, "ID_BTN_CHECKBOX_ICON_DESKTOP"},
    {kCheckboxIconPrograms, "ID_BTN_CHECKBOX_ICON_PROGRAMS"},
    {kCheckboxIconStartmenu, "ID_BTN_CHECKBOX_ICON_STARTMENU"},
    {kChangeFolder, "ID_BTN_CHANGE_FOLDER"},
    {kSingleInstallButtonBrowse, "ID_BTN_CHANGE_FOLDER"},
    {kLaunch, "ID_BTN_LAUNCH"},
    {kUninstall, "ID_BTN_UNINSTALL"},
    {kCancelUninstall, "ID_BTN_CANCEL_UNINSTALL"},
    {kSingleInstallButtonCancel, ""},
    {kSingleInstallButtonCancelUpdate, ""},
    {kSingleInstallCheckboxTerms, "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_TERMS"},
    {kSingleInstallCheckboxDetails, "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_DETAILS"},
    {kSingleInstallCheckboxGuest, ""},
    {kSingleInstallCheckboxIconDesktop, "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_ICON_DESKTOP"},
    {kSingleInstallCheckboxIconStartmenu, "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_ICON_STARTMENU"},
    {kSingleInstallCheckboxIconPrograms, "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_ICON_PROGRAMS"},
    {kSingleInstallButtonTerms, ""},
    {kMboxOk, "ID_MBOX_BTN_OK"},
    {kMboxYes, "ID_MBOX_BTN_YES"},
    {kMboxNo, "ID_MBOX_BTN_NO"},
    {kMboxRetry, "ID_MBOX_BTN_RETRY"},
    {kMboxCancel, "ID_MBOX_BTN_CANCEL"},
};

// A linear search that returns the first match. A control missing from kClickNames gets nullptr,
// and OnBtnClicked then logs its id and ignores the click.
const char* ClickNameOf(int controlId) {
    for (const ClickName& click : kClickNames) {
        if (click.control == controlId) return click.name;
    }
    return nullptr;
}

// The folder chooser's result rule: no double quotes, one trailing separator removed.
std::string CleanChosenFolder(std::string folder) {
    // For example, a quoted "/home/u/Game/" becomes /home/u/Game. Only one separator is removed,
    // so "/a//" becomes "/a/", and "/" becomes empty, which ChooseFolder rejects.
    std::erase(folder, '"');
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

void CLogic::InitControlTexts() {
    wizard_.InitControlTexts();
    FillLanguageBox();
}

// Without a dialog, every control reads as unchecked.
bool CLogic::Checked(int controlId) const { return dialog_ && dialog_->IsChecked(controlId); }

void CLogic::OnBtnClicked(int controlId) {
    Log("CLogic::OnBtnClicked: ", false);
    // In the uninstaller, the single page's install button only closes the launcher.
    const bool uninstallerQuits =
        controlId == kSingleInstallButtonInstall && run_.mode == rmUninstaller;
    // Only controls in kClickNames and the single page's install button get past this point. A new
    // control must be added to the table, or its clicks are logged by id and dropped.
    if (const char* name = ClickNameOf(controlId)) {
        Log(name);
    } else if (controlId == kSingleInstallButtonInstall) {
        Log(uninstallerQuits ? "" : "ID_SINGLEPAGEINSTALL_BTN_INSTALL");
    } else {
        Log("ID = " + std::to_string(controlId));
        return;
    }

    MessageButton button;
    // Message box buttons act only while a message box step is current; otherwise the click does
    // nothing.
    if (MessageButtonOf(controlId, button)) {
        if (wizard_.Current().step == step::kMessageBox) {
            DoMessageAction(MessageBoxAction(wizard_.Current().messageKind, button, run_.mode,
                                             settings_.singlePageMode));
        }
        return;
    }
    // kButtonExtappHelp1 and the two ids after it are the help buttons of the three offered
    // applications shown on each page. For example, page 1 with slot 2 gives index 5. An index
    // past the offered list shows nothing.
    const int slot = controlId - kButtonExtappHelp1;
    if (slot >= 0 && slot < 3) {
        const std::size_t index = static_cast<std::size_t>(wizard_.ExtAppPage() * 3 + slot);
        if (index < update_.offeredApps.size()) {
            ShowMessage(update_.offeredApps[index].help, MessageKind::Confirm, MessageButtons::Ok);
        }
        return;
    }
    switch (controlId) {
        case kClose:
        case kCloseUninstall:
            OnCloseClicked();
            break;
        case kCancelIcons:
        case kCancelExtapp:
        case kCancelDestfolder:
        case kCancelDownload:
        case kCancelProgress:
        case kCancelFirstpage:
            OnCancelClicked();
            break;
        case kDisagree:
        case kCancelUninstall:
            Quit();
            break;
        case kAgree:
            ShowStep(step::kDestination);
            // The guest checkbox decides portable mode once the terms are accepted.
            run_.portable = Checked(kCheckboxGuest);
            break;
        case kBack:
            wizard_.ReturnToTerms();
            break;
        case kNext:
            // With the icons page skipped, Next goes straight on to the applications or to the
            // installation.
            if (settings_.skipIconsPage) {
                OnNextIcons();
            } else {
                ShowStep(step::kShortcuts);
                // The checkboxes are set from the stored choices, so going back and forth keeps
                // what the user picked.
                dialog_->SetChecked(kCheckboxIconDesktop, install_.choices.iconCreateDesktop);
                dialog_->SetChecked(kCheckboxIconStartmenu, install_.choices.iconCreateStartMenu);
                dialog_->SetChecked(kCheckboxIconPrograms, install_.choices.iconCreatePrograms);
            }
            break;
        case kBackIcons:
            ShowStep(step::kDestination);
            break;
        case kNextIcons:
            OnNextIcons();
            break;
        case kBackExtapp:
            wizard_.BackExtAppPage(update_.offeredApps);
            break;
        case kNextExtapp:
            // NextExtAppPage returns false on the last page, and the installation then starts.
            if (!wizard_.NextExtAppPage(update_.offeredApps)) InstallFromWizard();
            break;
        case kPortableHelp:
        case kSingleInstallButtonGuest:
            ShowStringMessage(str::kPortableHelp, MessageKind::Confirm, MessageButtons::Ok);
            break;
        case kCheckboxGuest:
        case kSingleInstallCheckboxGuest:
            // Both pages' guest checkboxes write the same flag, as the icon checkboxes below write
            // the same choices.
            run_.portable = Checked(controlId);
            break;
        case kCheckboxIconDesktop:
        case kSingleInstallCheckboxIconDesktop:
            install_.choices.iconCreateDesktop = Checked(controlId);
            break;
        case kCheckboxIconPrograms:
        case kSingleInstallCheckboxIconPrograms:
            install_.choices.iconCreatePrograms = Checked(controlId);
            break;
        case kCheckboxIconStartmenu:
        case kSingleInstallCheckboxIconStartmenu:
            install_.choices.iconCreateStartMenu = Checked(controlId);
            break;
        case kChangeFolder:
        case kSingleInstallButtonBrowse:
            ChooseFolder();
            break;
        case kLaunch:
            OnLaunchClicked();
            break;
        case kUninstall:
            ProcessUninstall();
            break;
        case kSingleInstallButtonCancel:
        case kSingleInstallButtonCancelUpdate:
            // The assistant is told to cancel before the launcher quits.
            SendCancelToAssistant();
            Quit();
            break;
        case kSingleInstallButtonInstall:
            OnSinglePageInstall(uninstallerQuits);
            break;
        case kSingleInstallCheckboxTerms:
            wizard_.TermsBoxChanged(Checked(controlId));
            break;
        case kSingleInstallCheckboxDetails:
            wizard_.SwitchDetails(Checked(controlId));
            break;
        case kSingleInstallButtonTerms:
            OpenTermsLink();
            break;
        default:
            break;
    }
}

// Pages where leaving would drop the user's choices, or a check or wait in progress, ask first.
// The progress page of a standard installation asks with the AssistantBusy kind, and every other
// page closes at once.
void CLogic::OnCloseClicked() {
    const Wizard::State& state = wizard_.Current();
    const int current = state.step;
    const bool confirm =
        current == step::kDestination || current == step::kDownload ||
        current == step::kShortcuts ||
        (current == step::kStatus && state.phase == StatusPhase::Checking) ||
        (current == step::kProgress && run_.portable) ||
        (current == step::kStatus && state.phase == StatusPhase::WaitingClientData);
    if (confirm) {
        ShowStringMessage(str::kAreYouSure, MessageKind::Confirm, MessageButtons::YesNo);
    } else if (current == step::kProgress) {
        ShowStringMessage(str::kAreYouSure, MessageKind::AssistantBusy, MessageButtons::YesNo);
    } else {
        // A running assistant stops its folder walks before the launcher goes.
        if (assistant_.client->PipeOpen()) SendCancelToAssistant();
        Quit();
    }
}

void CLogic::OnCancelClicked() {
    const int current = wizard_.Current().step;
    // The extra-applications page asks here but not on Close; a status page quits without asking,
    // and any other step ignores Cancel.
    if (current == step::kDestination || current == step::kDownload ||
        current == step::kShortcuts || current == step::kExtApps ||
        (current == step::kProgress && run_.portable)) {
        ShowStringMessage(str::kAreYouSure, MessageKind::Confirm, MessageButtons::YesNo);
    } else if (current == step::kProgress) {
        ShowStringMessage(str::kAreYouSure, MessageKind::AssistantBusy, MessageButtons::YesNo);
    } else if (current == step::kStatus) {
        Quit();
    }
}

void CLogic::OnNextIcons() {
    // Offered applications get their pages starting at page 0; with none, the installation starts.
    if (!update_.offeredApps.empty()) {
        wizard_.ShowExtAppPage(0, update_.offeredApps);
    } else {
        InstallFromWizard();
    }
}

void CLogic::OnSinglePageInstall(bool uninstallerQuits) {
    if (uninstallerQuits) {
        Quit();
        return;
    }
    // Every control that could change a choice is disabled, and the details are collapsed, before
    // the installation starts.
    for (int id : {kSingleInstallCheckboxTerms, kSingleInstallCheckboxDetails,
                   kSingleInstallCheckboxIconDesktop, kSingleInstallCheckboxIconStartmenu,
                   kSingleInstallCheckboxIconPrograms, kSingleInstallCheckboxGuest,
                   kSingleInstallButtonGuest, kSingleInstallButtonInstall,
                   kSingleInstallButtonBrowse, kLanguage}) {
        dialog_->EnableControl(id, false);
    }
    wizard_.SwitchDetails(false);
    InstallFromWizard();
}

void CLogic::InstallFromWizard() {
    // A new installation starts, or the update goes on with the applications as the pages left
    // them.
    StartInstallation();
}

void CLogic::NotAvailable(const std::string& what) {
    const std::string text = what + " is not available in this build.";
    Log(text);
    // Kind 2: OK leads back to the destination page (or the reset single page).
    ShowMessage(text, MessageKind::InstallPreparation, MessageButtons::Ok);
}

// With zenity, the picked folder gets the full name appended. Without it, the folder text is taken
// as typed. Both results are cleaned, and an empty result shows an error and leaves chosenFolder
// as it was.
void CLogic::ChooseFolder() {
    const int folderText = settings_.singlePageMode ? kSingleInstallTextFolder : kFolder;
    std::string result;
    const std::string zenity = platform::FindProgram("zenity");
    if (!zenity.empty()) {
        // The chosen folder, or its nearest existing parent, is preselected.
        std::string start = run_.chosenFolder;
        std::erase(start, '"');
        // The start folder climbs to its nearest existing parent. For example, /home/u/Games/New
        // with only /home/u present becomes /home/u. A path with no slash becomes empty, and no
        // --filename is passed.
        while (!start.empty() && !platform::IsDirectory(start)) {
            const std::size_t slash = start.rfind('/');
            start = slash == std::string::npos ? std::string() : start.substr(0, slash);
        }
        std::vector<std::string> argv = {zenity, "--file-selection", "--directory",
                                         "--title=" + String(str::kSelectFolder)};
        if (!start.empty()) argv.push_back("--filename=" + start + "/");
        const std::optional<platform::ProgramOutput> output = platform::RunForOutput(argv);
        if (!output) {
            Log("Choose folder: zenity could not be started");
            return;
        }
        // A non-zero exit is taken as cancelled, and nothing changes.
        if (output->exitCode != 0) return;  // cancelled
        std::string picked = output->out;
        while (!picked.empty() && (picked.back() == '\n' || picked.back() == '\r'))
            picked.pop_back();
        while (picked.size() > 1 && picked.back() == '/') picked.pop_back();
        if (!picked.empty()) {
            // For example, a picked "/" gives "/" plus the full name, and "/home/u/" gives
            // "/home/u/" plus the full name.
            result = (picked == "/" ? std::string() : picked) + "/" + settings_.fullName;
        }
    } else {
        // Without a folder chooser the user types the folder into the folder text.
        result = dialog_->ControlText(folderText);
    }
    result = CleanChosenFolder(result);
    if (result.empty()) {
        // The chosen folder and the folder text stay as they were.
        ShowStringMessage(str::kCannotCreateFolder, MessageKind::Confirm, MessageButtons::Ok);
        return;
    }
    Log("Choose folder: " + result);
    run_.chosenFolder = result;
    dialog_->SetControlText(folderText, result);
}

void CLogic::OpenTermsLink() {
    // The terms address is the server address with the current language code added as a query.
    const std::string url = install_.choices.serverUrl + "/terms?LANG=" + languages_.CurrentCode();
    const std::string opener = platform::FindProgram("xdg-open");
    // A missing xdg-open and a failed start are both only logged; the user sees no message.
    if (opener.empty() || !platform::StartDetached({opener, url})) {
        Log("Unable to open " + url + ": xdg-open " +
            (opener.empty() ? "is not installed" : "could not be started"));
        return;
    }
    Log("Open " + url);
}
