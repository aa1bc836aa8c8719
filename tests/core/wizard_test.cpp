// The wizard's pages against a recording dialog, with the program's own English strings.
#include "core/wizard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/built_in_assets.h"
#include "core/languages.h"
#include "platform/text.h"
#include "recording_dialog.h"
#include "support/temp_dir.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Fixture shared by every test. It loads the built-in settings and language list, then selects
// English for an install run, so the expected captions below are the program's English strings.
// Each test then calls Attach, sometimes more than once, to bind the wizard to the recording
// dialog with a chosen setup.
class WizardTest : public testing_support::IsolatedSystemTest {
protected:
    WizardTest() {
        // Discards loading messages so that log_ holds only what the wizard itself logs.
        const LogSink quiet = [](std::string_view, bool) {};
        EXPECT_TRUE(assets_.LoadSettings());
        EXPECT_TRUE(languages_.LoadList(
            assets_.Settings(),
            [this](const std::string& member, std::string& bytes) {
                return assets_.Lookup(member, bytes);
            },
            quiet));
        EXPECT_TRUE(languages_.SelectForRun(rmInstall, "en", "Software\\WizardTest", quiet));
    }

    // Attaching again replaces the setup, which lets a single test compare several run modes
    // against the same dialog.
    void Attach(WizardSetup setup) { wizard_.Attach(&dialog_, setup); }

    // Only the mode is set; every other field keeps the WizardSetup default unless a test
    // overrides it.
    static WizardSetup Setup(RunMode mode) {
        WizardSetup setup;
        setup.mode = mode;
        return setup;
    }

    // Names run "App 1" to "App n", and even indices are ticked. For example, Apps(7) ticks Apps
    // 1, 3, 5 and 7, which is why page 0 later shows boxes 1 and 3 checked.
    static std::vector<OfferedApp> Apps(int count) {
        std::vector<OfferedApp> apps(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            apps[static_cast<std::size_t>(i)].name = "App " + std::to_string(i + 1);
            apps[static_cast<std::size_t>(i)].ticked = i % 2 == 0;
        }
        return apps;
    }

    // The calls since the last Take.
    std::vector<std::string> Take() {
        // The clear after the move guarantees an empty list for the next Take, because a
        // moved-from vector's contents are unspecified.
        std::vector<std::string> calls = std::move(shared_.calls);
        shared_.calls.clear();
        return calls;
    }

    // "<unset>" marks a control that never received a text, so a test can prove that a caption was
    // not set at all.
    std::string Text(int id) const {
        const auto it = shared_.texts.find(id);
        return it == shared_.texts.end() ? std::string("<unset>") : it->second;
    }

    BuiltInAssets assets_;
    CLanguages languages_;
    RecordingDialog::Shared shared_;
    // Declared after shared_ so the dialog is built with a reference to an already constructed
    // record.
    RecordingDialog dialog_{shared_};
    std::vector<std::string> log_;
    // Declared last so the languages and log_ it refers to already exist. Every line the wizard
    // logs is appended to log_.
    Wizard wizard_{languages_, [this](std::string_view text, bool) { log_.emplace_back(text); }};
};

// ---------------------------------------------------------------------------------------------
// The step counter

struct NumberingCase {
    // Names the case in gtest output through PrintTo and the instantiation's name generator.
    const char* name;
    RunMode mode;
    bool skipIconsPage;
    std::size_t apps;
    bool portable;
    bool iconsNeedUpdate;
    // Maps a step id to the number shown on it; a step missing from the map must receive no
    // number.
    std::map<int, int> numbers;
    // Number of the first application page, which is counted even when no applications are
    // offered.
    int firstExtPage;
    int checking;
    // Zero where the run has no launching step, as in every install case below.
    int launching;
    int total;
};

// Without this, gtest would print a failing case as raw bytes instead of its name.
void PrintTo(const NumberingCase& c, std::ostream* os) { *os << c.name; }

class NumberStepsTest : public WizardTest, public ::testing::WithParamInterface<NumberingCase> {};

// Checks the counter's fields, and that the dialog was sent the total and one StepNumber call for
// each expected step.
TEST_P(NumberStepsTest, GivesEveryStepOfTheRunItsNumber) {
    const NumberingCase& c = GetParam();
    WizardSetup setup = Setup(c.mode);
    setup.skipIconsPage = c.skipIconsPage;
    Attach(setup);
    wizard_.NumberSteps(c.apps, c.portable, c.iconsNeedUpdate);

    const StepCounter& counter = wizard_.Counter();
    EXPECT_EQ(counter.numbers, c.numbers);
    EXPECT_EQ(counter.firstExtPage, c.firstExtPage);
    EXPECT_EQ(counter.checking, c.checking);
    EXPECT_EQ(counter.launching, c.launching);
    EXPECT_EQ(counter.total, c.total);
    const std::vector<std::string> calls = Take();
    EXPECT_THAT(calls, Contains("StepTotal " + std::to_string(c.total)));
    for (const auto& [step, number] : c.numbers) {
        EXPECT_THAT(calls,
                    Contains("StepNumber " + std::to_string(step) + " " + std::to_string(number)));
    }
}

// Worked example for the first case. Terms (step 1) is 1, step 2 is 2, the shortcut step 8 is 3
// and step 9 is 4. The empty application range starts at 4, checking takes 5, and steps 3 and 4
// become 6 and 7 out of 7. The update cases show three applications per page: four apps need two
// pages (1–2), so checking is 3.
INSTANTIATE_TEST_SUITE_P(
    Modes, NumberStepsTest,
    ::testing::Values(
        NumberingCase{"InstallWithShortcutsNoApps",
                      rmInstall,
                      false,
                      0,
                      false,
                      false,
                      {{1, 1}, {2, 2}, {8, 3}, {9, 4}, {3, 6}, {4, 7}},
                      4,
                      5,
                      0,
                      7},
        // Seven applications take three pages, numbered 3 to 5; a portable run has no step 9.
        NumberingCase{"PortableInstallSkippingShortcutsSevenApps",
                      rmInstall,
                      true,
                      7,
                      true,
                      false,
                      {{1, 1}, {2, 2}, {3, 7}, {4, 8}},
                      3,
                      6,
                      0,
                      8},
        NumberingCase{
            "UpdateWithTwoAppPages", rmUpdate, false, 4, false, false, {{3, 4}}, 1, 3, 5, 5},
        NumberingCase{"UpdateWithIconsToUpdate",
                      rmUpdate,
                      false,
                      0,
                      false,
                      true,
                      {{9, 1}, {3, 3}},
                      1,
                      2,
                      4,
                      4},
        NumberingCase{
            "PortableUpdateIgnoresIcons", rmUpdate, false, 0, true, true, {{3, 2}}, 1, 1, 3, 3},
        NumberingCase{"Uninstaller", rmUninstaller, false, 3, false, false, {}, 0, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The uninstaller hides the counter at once. An update without page numbering hides it only when
// there are no application pages; with two applications the counter stays.
TEST_F(WizardTest, CounterIsHiddenOutsideInstallAndUpdateAndInAnUpdateWithoutPagesOrNumbering) {
    Attach(Setup(rmUninstaller));
    wizard_.NumberSteps(0, false, false);
    EXPECT_THAT(Take(), Contains("StepCounter 0"));

    WizardSetup update = Setup(rmUpdate);
    update.pageNumeration = false;
    Attach(update);
    wizard_.NumberSteps(2, false, false);
    EXPECT_THAT(Take(), Not(Contains("StepCounter 0")));
    wizard_.NumberSteps(0, false, false);
    EXPECT_THAT(Take(), Contains("StepCounter 0"));
}

// The status page, step 11, borrows the checking number during Checking and the launching number
// during Launching and WaitingClientData. Other phases get 0. Here a portable update with no apps
// gives checking 1 and launching 3.
TEST_F(WizardTest, StatusPageCountsAsCheckingOrLaunchingByPhase) {
    Attach(Setup(rmUpdate));
    wizard_.NumberSteps(0, true, false);  // checking 1, launching 3
    const std::pair<StatusPhase, const char*> phases[] = {
        {StatusPhase::GettingServerInfo, "StepNumber 11 0"},
        {StatusPhase::Checking, "StepNumber 11 1"},
        {StatusPhase::Launching, "StepNumber 11 3"},
        {StatusPhase::WaitingClientData, "StepNumber 11 3"},
        {StatusPhase::Updating, "StepNumber 11 0"},
    };
    for (const auto& [phase, expected] : phases) {
        // Drops the previous phase's calls so that each expectation sees only its own page change.
        Take();
        wizard_.ShowStatusPage(phase);
        EXPECT_THAT(Take(), Contains(expected)) << static_cast<int>(phase);
    }
}

// ---------------------------------------------------------------------------------------------
// Captions

TEST_F(WizardTest, CaptionsFollowTheArrowSettingAndTheRunMode) {
    struct Case {
        RunMode mode;
        bool arrows;
        const char* back;
        const char* next;
        const char* downloadHeadline;
    };
    const Case cases[] = {
        {rmInstall, true, "< Back", "Next >", "Installing"},
        {rmUpdate, false, "Back", "Next", "Updating"},
        {rmDownload, true, "< Back", "Next >", "Downloading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.downloadHeadline);
        // Clears the texts so each mode's captions are checked from scratch rather than left over
        // from the previous case.
        shared_.texts.clear();
        WizardSetup setup = Setup(c.mode);
        setup.backNextArrows = c.arrows;
        Attach(setup);
        wizard_.InitControlTexts();
        // All three pairs of back and next buttons (main, icons and external-application pages)
        // get the same caption.
        for (int id : {kBack, kBackIcons, kBackExtapp}) EXPECT_EQ(Text(id), c.back);
        for (int id : {kNext, kNextIcons, kNextExtapp}) EXPECT_EQ(Text(id), c.next);
        EXPECT_EQ(Text(kHeadlineDownloadInfo), c.downloadHeadline);
    }
    // These captions are checked once, against the texts left by the last case in the loop.
    EXPECT_EQ(Text(kAgree), "I agree");
    EXPECT_EQ(Text(kCancelDownload), "Cancel");
    EXPECT_EQ(Text(kMboxRetry), "Retry");
    EXPECT_EQ(Text(kTextWantuninstall), "Do you really want to uninstall?");
    // The single page's own captions come only in single-page mode.
    EXPECT_EQ(Text(kSingleInstallButtonInstall), "<unset>");
    // The wizard's log sink must have received the line "OK" at least once.
    EXPECT_THAT(log_, Contains("OK"));
}

// In single-page mode the install button reads Install when installing but Cancel in the
// uninstaller.
TEST_F(WizardTest, SinglePageInstallButtonCancelsInTheUninstaller) {
    const std::pair<RunMode, const char*> cases[] = {{rmInstall, "Install"},
                                                     {rmUninstaller, "Cancel"}};
    for (const auto& [mode, caption] : cases) {
        WizardSetup setup = Setup(mode);
        setup.singlePage = true;
        Attach(setup);
        wizard_.InitControlTexts();
        EXPECT_EQ(Text(kSingleInstallButtonInstall), caption);
    }
    EXPECT_EQ(Text(kSingleInstallCheckboxDetails), "Installation settings");
    EXPECT_EQ(Text(kSingleInstallTextCreateShortcuts), "Create Shortcuts");
}

// ---------------------------------------------------------------------------------------------
// Terms page

TEST_F(WizardTest, TermsAreBrokenAt57CharactersWithAnEmptyItemAfterEachLine) {
    Attach(Setup(rmInstall));
    std::string longLine;
    while (longLine.size() < 120) longLine += "word" + std::to_string(longLine.size() % 10) + " ";
    longLine.resize(120);
    // Mixes CRLF and LF endings, blank lines and a non-ASCII UTF-8 line. The expected items are:
    // "Short line", "", the pieces of the long line, "", "Ärger über Öl", "".
    wizard_.License().text = "Short line\r\n\r\n" + longLine + "\n\nÄrger über Öl\n";
    Take();
    wizard_.ShowTermsPage();

    std::vector<std::string> items;
    std::vector<std::string> calls = Take();
    for (const std::string& call : calls) {
        // Keeps only the text after the 14-character "ListAdd terms " prefix.
        if (call.rfind("ListAdd terms ", 0) == 0) items.push_back(call.substr(14));
    }
    ASSERT_GE(items.size(), 6u);
    EXPECT_EQ(items.front(), "Short line");
    EXPECT_EQ(items[1], "");
    // The long line: pieces of at most 57 characters that add up to the line, then one blank.
    std::string joined;
    std::size_t at = 2;
    for (; at < items.size() && !items[at].empty(); ++at) {
        // Width is measured in UTF-16 units, not in UTF-8 bytes.
        EXPECT_LE(platform::Utf16Length(items[at]), 57u) << items[at];
        // Pieces must rejoin with single spaces into the original line, so breaks fall on spaces
        // and each break consumes exactly one space.
        joined += (joined.empty() ? "" : " ") + items[at];
    }
    EXPECT_GE(at - 2, 3u);
    EXPECT_EQ(joined, longLine);
    EXPECT_THAT(std::vector<std::string>(items.begin() + static_cast<long>(at), items.end()),
                ElementsAre("", "Ärger über Öl", ""));
    EXPECT_EQ(calls.front(), "ListClear terms");
    // The list is cleared first, and the terms page (step 1, variant 0) is shown last, after it
    // has been filled.
    EXPECT_EQ(calls.back(), "ShowStep 1 0");
    EXPECT_THAT(calls, Contains("ShowControl agree 1"));
    EXPECT_THAT(calls, Contains("ShowControl disagree 1"));
}

// ---------------------------------------------------------------------------------------------
// External-application pages

TEST_F(WizardTest, SevenApplicationsMakeThreePagesWhoseTicksSurviveTheWalk) {
    WizardSetup setup = Setup(rmInstall);
    Attach(setup);
    // Portable with the icons page shown: steps 1, 2 and 8 take 1–3, there is no step 9, and the
    // three application pages become 4, 5 and 6.
    wizard_.NumberSteps(7, true, false);  // pages 4, 5 and 6, after the shortcuts' 3
    std::vector<OfferedApp> apps = Apps(7);

    Take();
    // Page 0 shows Apps 1 to 3 with their ticks copied from apps into the checkboxes.
    wizard_.ShowExtAppPage(0, apps);
    std::vector<std::string> calls = Take();
    EXPECT_THAT(calls, Contains("StepNumber 10 4"));
    EXPECT_THAT(calls, Contains("ShowControl back_extapp 1"));
    EXPECT_EQ(Text(kCheckboxExtapp3), "App 3");
    EXPECT_EQ(shared_.checked, (std::set<int>{kCheckboxExtapp1, kCheckboxExtapp3}));
    EXPECT_EQ(calls.back(), "ShowStep 10 0");

    // The user unticks the first and ticks the second application.
    shared_.checked = {kCheckboxExtapp2};
    ASSERT_TRUE(wizard_.NextExtAppPage(apps));
    EXPECT_FALSE(apps[0].ticked);
    EXPECT_TRUE(apps[1].ticked);
    EXPECT_FALSE(apps[2].ticked);
    EXPECT_EQ(wizard_.ExtAppPage(), 1);
    EXPECT_EQ(Text(kCheckboxExtapp1), "App 4");

    // The third page holds only App 7, so boxes 2 and 3 and their help buttons are hidden.
    ASSERT_TRUE(wizard_.NextExtAppPage(apps));
    calls = Take();
    EXPECT_THAT(calls, Contains("StepNumber 10 6"));
    EXPECT_THAT(calls, Contains("ShowControl checkbox_extapp_1 1"));
    EXPECT_THAT(calls, Contains("ShowControl button_extapp_help_1 1"));
    for (const char* hidden : {"checkbox_extapp_2", "checkbox_extapp_3", "button_extapp_help_2",
                               "button_extapp_help_3"}) {
        EXPECT_THAT(calls, Contains(std::string("ShowControl ") + hidden + " 0"));
    }
    EXPECT_EQ(Text(kCheckboxExtapp1), "App 7");
    // Returns false after the last page, so the caller leaves the application pages.
    EXPECT_FALSE(wizard_.NextExtAppPage(apps));  // after the last page: the installation

    // Back twice restores page 0 with the ticks the user left there.
    wizard_.BackExtAppPage(apps);
    wizard_.BackExtAppPage(apps);
    EXPECT_EQ(wizard_.ExtAppPage(), 0);
    EXPECT_EQ(shared_.checked, (std::set<int>{kCheckboxExtapp2}));
}

TEST_F(WizardTest, BackFromTheFirstApplicationPageLeavesThePages) {
    // Back from the first application page makes exactly one call. It shows the shortcut step 8,
    // or step 2 when the icons page is skipped.
    const std::pair<bool, const char*> cases[] = {{false, "ShowStep 8 0"}, {true, "ShowStep 2 0"}};
    for (const auto& [skipIcons, expected] : cases) {
        WizardSetup setup = Setup(rmInstall);
        setup.skipIconsPage = skipIcons;
        Attach(setup);
        std::vector<OfferedApp> apps = Apps(2);
        wizard_.ShowExtAppPage(0, apps);
        Take();
        wizard_.BackExtAppPage(apps);
        EXPECT_THAT(Take(), ElementsAre(expected));
    }
}

// Only the first application page of an update hides Back; the second page shows it again.
TEST_F(WizardTest, AnUpdateHasNoBackOnItsFirstApplicationPageOnly) {
    Attach(Setup(rmUpdate));
    std::vector<OfferedApp> apps = Apps(4);
    wizard_.ShowExtAppPage(0, apps);
    EXPECT_THAT(Take(), Contains("ShowControl back_extapp 0"));
    wizard_.NextExtAppPage(apps);
    EXPECT_THAT(Take(), Contains("ShowControl back_extapp 1"));
}

// ---------------------------------------------------------------------------------------------
// The single page

TEST_F(WizardTest, SinglePageInstallFollowsTheTermsBox) {
    // The install button stays disabled and the progress text asks for the terms until the terms
    // box is ticked.
    WizardSetup setup = Setup(rmInstall);
    setup.singlePage = true;
    Attach(setup);
    wizard_.ResetSinglePage();
    EXPECT_THAT(Take(), Contains("Enable single_install_button_install 0"));
    EXPECT_EQ(Text(kSingleInstallTextProgressInfo), "Please read Terms and Conditions");

    wizard_.TermsBoxChanged(true);
    EXPECT_THAT(Take(), Contains("Enable single_install_button_install 1"));
    EXPECT_EQ(Text(kSingleInstallTextProgressInfo), "Ready to install");

    // ResetSinglePage reads the terms box from the dialog, so a box that is already ticked enables
    // the button immediately.
    shared_.checked = {kSingleInstallCheckboxTerms};
    wizard_.ResetSinglePage();
    EXPECT_THAT(Take(), Contains("Enable single_install_button_install 1"));
}

// With the details switched on, an installer starting at size variant 1 shows variant 3, and shows
// variant 0 once they are off again. An update stays at variant 1 both times. The last call always
// syncs the details checkbox.
TEST_F(WizardTest, DetailsSwitchChangesTheSizeVariantOnlyInTheInstaller) {
    const std::pair<RunMode, int> cases[] = {{rmInstall, 3}, {rmUpdate, 1}};
    for (const auto& [mode, onVariant] : cases) {
        WizardSetup setup = Setup(mode);
        setup.singlePage = true;
        setup.sizeVariant = 1;
        Attach(setup);
        Take();
        wizard_.SwitchDetails(true);
        std::vector<std::string> calls = Take();
        EXPECT_THAT(calls, Contains("ShowStep 12 " + std::to_string(onVariant)));
        EXPECT_THAT(calls, Contains("ShowControl single_install_sprite_hide 1"));
        EXPECT_THAT(calls, Contains("ShowControl single_install_checkbox_guest 1"));
        EXPECT_EQ(calls.back(), "Check single_install_checkbox_details 1");

        wizard_.SwitchDetails(false);
        calls = Take();
        EXPECT_THAT(calls, Contains("ShowStep 12 " + std::to_string(mode == rmInstall ? 0 : 1)));
        EXPECT_THAT(calls, Contains("ShowControl single_install_checkbox_icon_desktop 0"));
    }
}

// During the status phase a single-page install disables the language control and the install
// button but keeps Cancel enabled. An update instead hides the install button and the folder text,
// and leaves the cancel-update control visible.
TEST_F(WizardTest, SinglePageStatusLocksTheInstallerAndHidesEverythingInAnUpdate) {
    WizardSetup install = Setup(rmInstall);
    install.singlePage = true;
    Attach(install);
    wizard_.ShowStatusPage(StatusPhase::GettingServerInfo);
    std::vector<std::string> calls = Take();
    EXPECT_THAT(calls, Contains("Enable language 0"));
    EXPECT_THAT(calls, Contains("Enable single_install_button_install 0"));
    EXPECT_THAT(calls, Contains("Enable single_install_button_cancel 1"));
    EXPECT_THAT(calls, Contains("ShowControl single_install_button_cancel_update 0"));
    EXPECT_THAT(calls, Contains("ShowControl single_install_spriterange_wait 1"));
    EXPECT_EQ(calls.back(), "ShowStep 12 0");
    EXPECT_EQ(Text(kSingleInstallTextProgressInfo), "Getting Server Info");
    // The wizard records the phase it was last shown, which Current() exposes.
    EXPECT_EQ(wizard_.Current().phase, StatusPhase::GettingServerInfo);

    WizardSetup update = Setup(rmUpdate);
    update.singlePage = true;
    Attach(update);
    wizard_.ShowStatusPage(StatusPhase::Checking);
    calls = Take();
    EXPECT_THAT(calls, Contains("ShowControl single_install_button_install 0"));
    EXPECT_THAT(calls, Contains("ShowControl single_install_text_folder 0"));
    EXPECT_THAT(calls, Not(Contains("ShowControl single_install_button_cancel_update 0")));
    EXPECT_THAT(calls, Contains("ShowControl single_install_spriterange_wait 1"));
}

}  // namespace
