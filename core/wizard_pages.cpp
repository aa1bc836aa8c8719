// The pages of the installer: the captions of the controls, the step counter, the terms page,
// the external-application pages and the single page.
#include <iterator>

#include "core/string_ids.h"
#include "core/wizard.h"
#include "platform/text.h"
#include "skin/control_ids.h"

namespace {

// Line length for the terms list, handed to WrapMessage.
constexpr int kTermsLineLength = 57;
// Matches the three checkbox and help slots of an application page.
constexpr int kAppsPerPage = 3;

// Captions that do not depend on the run mode or the settings.
constexpr ControlCaption kCaptions[] = {
    {kDisagree, 31},
    {kAgree, 32},
    {kFirstpageInfo, str::kPleaseWait},
    {kPortableHelp, 50},
    {kButtonExtappHelp1, 50},
    {kButtonExtappHelp2, 50},
    {kButtonExtappHelp3, 50},
    {kChangeFolder, 38},
    {kCheckboxGuest, 39},
    {kCheckboxIconDesktop, 41},
    {kCheckboxIconPrograms, 40},
    {kCheckboxIconStartmenu, 42},
    {kLaunch, 43},
    {kUninstall, 48},
    {kCancelIcons, str::kCancel},
    {kCancelExtapp, str::kCancel},
    {kCancelUninstall, str::kCancel},
    {kCancelDestfolder, str::kCancel},
    {kCancelDownload, str::kCancel},
    {kCancelProgress, str::kCancel},
    {kCancelFirstpage, str::kCancel},
    {kMboxCancel, str::kCancel},
    {kCloseUninstall, 49},
    {kMboxYes, 44},
    {kMboxNo, 45},
    {kMboxOk, 46},
    {kMboxRetry, 47},
    {kHeadlineTermsInfo, 61},
    {kHeadlineIconsInfo, 68},
    {kHeadlineDestInfo, 63},
    {kHeadlineDownloadLaunchInfo, 65},
    {kHeadlineUninstallInfo, 67},
    {kHeadlineUninstallCloseInfo, 67},
    {kHeadlineProgressInfo, 69},
    {kHeadlineExtappInfo, 70},
    {kHeadlineFirstpageInfo, str::kPhaseGettingServerInfo},
    {kTextClicklaunch, 78},
    {kTextDownloadcompleted, 79},
    {kTextProgramwill, 80},
    {kTextWantuninstall, 81},
};

// Added only in single-page mode; the Install button's caption depends on the run mode, so
// ControlCaptions adds it separately.
constexpr ControlCaption kSinglePageCaptions[] = {
    {kSingleInstallCheckboxTerms, 32},
    {kSingleInstallCheckboxDetails, 51},
    {kSingleInstallButtonTerms, 61},
    {kSingleInstallButtonBrowse, 52},
    {kSingleInstallButtonCancel, str::kCancel},
    {kSingleInstallButtonCancelUpdate, str::kCancel},
    {kSingleInstallCheckboxIconDesktop, 41},
    {kSingleInstallCheckboxIconStartmenu, 42},
    {kSingleInstallCheckboxIconPrograms, 40},
    {kSingleInstallCheckboxGuest, 39},
    {kSingleInstallButtonGuest, 50},
    {kSingleInstallTextCreateShortcuts, 56},
    {kSingleInstallTextClientParametrs, 57},
};

// Slot i of page p shows application p * 3 + i.
constexpr int kExtAppBoxes[kAppsPerPage] = {kCheckboxExtapp1, kCheckboxExtapp2, kCheckboxExtapp3};
constexpr int kExtAppHelps[kAppsPerPage] = {kButtonExtappHelp1, kButtonExtappHelp2,
                                            kButtonExtappHelp3};

// What the details switch shows and hides on the single page.
constexpr int kDetailControls[] = {
    kSingleInstallCheckboxIconDesktop,  kSingleInstallCheckboxIconStartmenu,
    kSingleInstallCheckboxIconPrograms, kSingleInstallTextCreateShortcuts,
    kSingleInstallTextClientParametrs,  kSingleInstallCheckboxGuest,
    kSingleInstallButtonGuest,          kSingleInstallSpriteHide};

// Size variant of the single page with the details open in install mode; other modes keep their
// own.
constexpr int kDetailsSizeVariant = 3;

}  // namespace

// Order: the fixed captions, Back and Next for the three pages that have them, the download
// headline, then the single page's; BindText replaces, so a later caption for the same control
// would win.
std::vector<ControlCaption> ControlCaptions(const WizardSetup& setup) {
    std::vector<ControlCaption> captions(std::begin(kCaptions), std::end(kCaptions));
    const int back = setup.backNextArrows ? 33 : 35;
    const int next = setup.backNextArrows ? 34 : 36;
    for (int id : {kBack, kBackIcons, kBackExtapp}) captions.push_back({id, back});
    for (int id : {kNext, kNextIcons, kNextExtapp}) captions.push_back({id, next});
    // The download headline: Updating by default, its own string in install and download modes.
    int download = str::kPhaseUpdating;
    if (setup.mode == rmInstall) download = 75;
    if (setup.mode == rmDownload) download = 64;
    captions.push_back({kHeadlineDownloadInfo, download});
    if (setup.singlePage) {
        captions.insert(captions.end(), std::begin(kSinglePageCaptions),
                        std::end(kSinglePageCaptions));
        captions.push_back(
            {kSingleInstallButtonInstall, setup.mode == rmUninstaller ? str::kCancel : 53});
    }
    return captions;
}

void Wizard::InitControlTexts() {
    log_("Init text controls .. ", false);
    for (const ControlCaption& caption : ControlCaptions(setup_)) {
        // Each caption is bound as a one-piece string binding, so RefreshTexts puts it in the new
        // language.
        BindText(caption.control, {TextPiece::String(caption.string)});
    }
    log_("OK");
}

// Built afresh on each call and replaces the old counter; only the steps given a number are sent
// to the dialog.
void Wizard::NumberSteps(std::size_t externalApps, bool portable, bool iconsNeedUpdate) {
    StepCounter counter;
    const int pages =
        externalApps == 0 ? 0 : static_cast<int>((externalApps - 1) / kAppsPerPage + 1);
    counter.extPages = pages;
    // E.g. install with the icons page, 4 applications (2 pages), not portable: terms 1,
    // destination 2, shortcuts 3, applications 4-5, progress 6, checking 7, download 8, launch 9,
    // total 9. The launching status page gets no number here.
    if (setup_.mode == rmInstall) {
        counter.numbers[step::kTerms] = 1;
        counter.numbers[step::kDestination] = 2;
        int nextNumber = 3;
        if (!setup_.skipIconsPage) counter.numbers[step::kShortcuts] = nextNumber++;
        counter.firstExtPage = nextNumber;
        nextNumber += pages;
        if (!portable) counter.numbers[step::kProgress] = nextNumber++;
        counter.checking = nextNumber++;
        counter.numbers[step::kDownload] = nextNumber++;
        counter.numbers[step::kLaunch] = nextNumber;
        counter.total = nextNumber;
    } else if (setup_.mode == rmUpdate) {
        // The counter is hidden only when there are no application pages and numbering is off.
        if (pages == 0 && !setup_.pageNumeration && dialog_) dialog_->ShowStepCounter(false);
        counter.firstExtPage = 1;
        int nextNumber = pages + 1;
        if (!portable && iconsNeedUpdate) counter.numbers[step::kProgress] = nextNumber++;
        counter.checking = nextNumber++;
        counter.numbers[step::kDownload] = nextNumber++;
        counter.launching = nextNumber;
        counter.total = nextNumber;
    } else {
        // Other modes hide the counter and number no steps.
        if (dialog_) dialog_->ShowStepCounter(false);
        counter.total = 1;
    }
    counter_ = counter;
    if (!dialog_) return;
    for (const auto& [stepNumber, number] : counter_.numbers) {
        dialog_->SetStepNumber(stepNumber, number);
    }
    dialog_->SetStepTotal(counter_.total);
}

void Wizard::ShowTermsPage() {
    if (!dialog_) return;
    dialog_->ListClear(kTerms);
    std::size_t start = 0;
    const std::string& text = license_.text;
    // Each line has its carriage returns removed; empty lines are dropped; every other line is
    // wrapped and followed by an empty item as spacing. E.g. "a\r\n\r\nb" lists "a", "", "b", "".
    // An empty license only clears the list.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Past the line feed; on the last line end is the size, so start passes it and the loop
        // ends.
        start = end + 1;
        std::erase(line, '\r');
        if (line.empty()) continue;
        for (const std::string& piece : WrapMessage(line, kTermsLineLength)) {
            dialog_->ListAdd(kTerms, piece);
        }
        dialog_->ListAdd(kTerms, "");
    }
    dialog_->ShowControl(kAgree, true);
    dialog_->ShowControl(kDisagree, true);
    ShowStep(step::kTerms);
}

void Wizard::ReturnToTerms() {
    ShowTermsPage();
    // Focus comes after the page is shown again.
    if (dialog_) dialog_->FocusControl(kTerms);
}

void Wizard::ShowExtAppPage(int page, const std::vector<OfferedApp>& apps) {
    // Recorded first so StoreExtAppPage later reads the ticks back into the same applications.
    extPage_ = page;
    // Every page is the same step; the log tells them apart.
    log_("Wizard: step 10 page " + std::to_string(page));
    if (dialog_) {
        // E.g. page 1 with the first application page numbered 4 shows 5.
        dialog_->SetStepNumber(step::kExtApps, page + counter_.firstExtPage);
        for (int slot = 0; slot < kAppsPerPage; ++slot) {
            const std::size_t index = static_cast<std::size_t>(page * kAppsPerPage + slot);
            // Unused slots are hidden with their help buttons; e.g. 4 applications on page 1 show
            // only slot 0 (application 3).
            const bool present = index < apps.size();
            if (present) {
                dialog_->SetControlText(kExtAppBoxes[slot], apps[index].name);
                dialog_->SetChecked(kExtAppBoxes[slot], apps[index].ticked);
            }
            dialog_->ShowControl(kExtAppBoxes[slot], present);
            dialog_->ShowControl(kExtAppHelps[slot], present);
        }
        // In update mode the applications' first page has nothing to go back to, so it has no
        // Back.
        dialog_->ShowControl(kBackExtapp, !(setup_.mode == rmUpdate && page == 0));
    }
    ShowStep(step::kExtApps);
}

void Wizard::StoreExtAppPage(std::vector<OfferedApp>& apps) const {
    // Without a dialog the ticks stay as they were; slots past the list are skipped.
    if (!dialog_) return;
    for (int slot = 0; slot < kAppsPerPage; ++slot) {
        const std::size_t index = static_cast<std::size_t>(extPage_ * kAppsPerPage + slot);
        if (index < apps.size()) apps[index].ticked = dialog_->IsChecked(kExtAppBoxes[slot]);
    }
}

bool Wizard::NextExtAppPage(std::vector<OfferedApp>& apps) {
    StoreExtAppPage(apps);
    const std::size_t nextFirst = static_cast<std::size_t>((extPage_ + 1) * kAppsPerPage);
    // E.g. 4 applications: from page 0 the next page starts at 3 < 4 and is shown; from page 1 it
    // starts at 6, so false comes back and the page stays, its ticks already stored.
    if (nextFirst >= apps.size()) return false;
    ShowExtAppPage(extPage_ + 1, apps);
    return true;
}

void Wizard::BackExtAppPage(std::vector<OfferedApp>& apps) {
    StoreExtAppPage(apps);
    if (extPage_ > 0) {
        ShowExtAppPage(extPage_ - 1, apps);
    } else {
        // Before the first application page comes the shortcuts page, or the destination page when
        // it is skipped.
        ShowStep(setup_.skipIconsPage ? step::kDestination : step::kShortcuts);
    }
}

void Wizard::ResetSinglePage() {
    if (!dialog_) return;
    IDialog& d = *dialog_;
    // Re-enables the controls ShowSinglePageStatus disabled, then reapplies the terms box so
    // Install stays off until the terms are ticked.
    for (int id : {kLanguage, kSingleInstallButtonBrowse, kSingleInstallButtonTerms,
                   kSingleInstallCheckboxTerms, kSingleInstallCheckboxDetails,
                   kSingleInstallButtonCancel, kSingleInstallCheckboxIconDesktop,
                   kSingleInstallCheckboxIconStartmenu, kSingleInstallCheckboxIconPrograms,
                   kSingleInstallCheckboxGuest, kSingleInstallButtonGuest}) {
        d.EnableControl(id, true);
    }
    TermsBoxChanged(d.IsChecked(kSingleInstallCheckboxTerms));
    d.ShowControl(kSingleInstallSpriterangeWait, false);
    d.SetProgress(kSingleInstallProgress, 0);
}

void Wizard::TermsBoxChanged(bool checked) {
    if (dialog_) dialog_->EnableControl(kSingleInstallButtonInstall, checked);
    // The hint is bound even without a dialog, so it follows the language like any caption.
    BindText(kSingleInstallTextProgressInfo,
             {TextPiece::String(checked ? str::kReadyToInstall : str::kReadTerms)});
}

void Wizard::ShowDetails(bool on) {
    if (dialog_) {
        for (int id : kDetailControls) dialog_->ShowControl(id, on);
    }
    // Install mode widens the page while the details are open.
    if (setup_.mode == rmInstall) setup_.sizeVariant = on ? kDetailsSizeVariant : 0;
}

void Wizard::CollapseDetails() {
    ShowDetails(false);
    // Unlike SwitchDetails it does not show the step again; callers show it afterwards.
    if (dialog_) dialog_->SetChecked(kSingleInstallCheckboxDetails, false);
}

void Wizard::SwitchDetails(bool on) {
    ShowDetails(on);
    // The step is shown after ShowDetails so it uses the new size variant; the box is then set to
    // match when the call does not come from the box itself.
    ShowStep(step::kSinglePage);
    if (dialog_) dialog_->SetChecked(kSingleInstallCheckboxDetails, on);
}
