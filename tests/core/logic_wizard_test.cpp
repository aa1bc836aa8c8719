// The controller's clicks on the wizard's controls, against a recording dialog: the log names,
// the confirmations of Close and Cancel, the page walk, the folder chooser and the terms link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "common/log_impl.h"
#include "core/logic.h"
#include "platform/clock.h"
#include "recording_dialog.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::WriteFileOrDie;

// The constructor builds one controller whose dialogs record into dialog_ and whose log goes to
// main.log. Each test then drives it inside RunWith.
class LogicWizardTest : public testing_support::IsolatedSystemTest {
protected:
    LogicWizardTest() {
        LogicEnvironment env;
        env.executablePath = root_ / "Downloads/Launcher.exe";
        // Every dialog the controller makes shares dialog_'s state, so tests read calls, texts and
        // ticks from dialog_ and can also set them there.
        env.makeDialog = [this] { return std::make_unique<RecordingDialog>(dialog_); };
        env.fileExists = [](const std::string&) { return false; };
        logic_ = std::make_unique<CLogic>(env);
        EXPECT_TRUE(logic_->preinit());
        log_.Open(root_ / "main.log");
        log_.SetNarrow(true);
        logic_->SetLog(&log_);
        EXPECT_TRUE(logic_->init(""));
    }

    // Reads the whole log file, or gives an empty string if the file is missing.
    std::string LogText() { return ReadFileOrEmpty(root_ / "main.log"); }

    // Runs the controller and does `clicks` once the dialog is up; quits afterwards unless the
    // clicks did.
    void RunWith(const std::function<void()>& clicks) {
        bool shown = false;
        // clicks and shown are captured by reference. This holds because run() finishes before
        // RunWith returns.
        dialog_.onShow = [this, &clicks, &shown] {
            if (shown) return;  // the window is shown again in front of a message box
            shown = true;
            clicks();
            // Quitting when the clicks did not lets run() return.
            if (!logic_->Quitting()) logic_->Quit();
        };
        ASSERT_TRUE(logic_->run());
        // Cleared because the hook refers to locals of this call that are gone once it returns.
        dialog_.onShow = nullptr;
    }

    // Goes straight to the handler the controller registered through SetNotify, so the click's
    // effects are visible as soon as it returns.
    void Click(int id) { dialog_.notify->OnBtnClicked(id); }
    // The step of the page the controller has current.
    int Step() const { return logic_->Pages().Current().step; }

    // A folder that stands for PATH, with a script named `name` in it.
    void InstallScript(const std::string& name, const std::string& body) {
        std::filesystem::create_directories(bin_);
        WriteFileOrDie(bin_ + "/" + name, "#!/bin/sh\n" + body);
        // Sets the script's permissions to owner read, write and execute only, so it can be run
        // when looked up on PATH.
        std::filesystem::permissions(bin_ + "/" + name, std::filesystem::perms::owner_all);
    }

    RecordingDialog::Shared dialog_;
    CLogImplW log_;
    std::unique_ptr<CLogic> logic_;
    std::string bin_ = root_ / "bin";
    // PATH holds only bin_, so helpers such as zenity or xdg-open are found only when a test
    // writes them.
    ScopedEnv path_{"PATH", root_ / "bin"};  // no desktop helpers unless a test writes them
};

// Every case runs in one controller run, in order. Each case enters its own page first, so it does
// not depend on the page the previous case left.
TEST_F(LogicWizardTest, CloseAndCancelAskFirstWhereWorkWouldBeLostAndNoGoesBack) {
    struct Case {
        const char* name;
        std::function<void(CLogic&)> enter;
        int control;
        int kind;  // the kind of the question; -1: nothing happens
    };
    // onStep and onPhase turn a step or a status phase into an action that puts the controller on
    // that page.
    const auto onStep = [](int step) { return [step](CLogic& l) { l.ShowStep(step); }; };
    const auto onPhase = [](StatusPhase p) { return [p](CLogic& l) { l.ShowStatusPage(p); }; };
    const Case cases[] = {
        {"close on destination", onStep(2), kClose, 0},
        {"close while downloading", onStep(3), kClose, 0},
        {"close on shortcuts", onStep(8), kClose, 0},
        {"close while checking", onPhase(StatusPhase::Checking), kClose, 0},
        {"close while waiting for client data", onPhase(StatusPhase::WaitingClientData), kClose, 0},
        {"close while the assistant works", onStep(9), kCloseUninstall, 7},
        {"cancel on destination", onStep(2), kCancelDestfolder, 0},
        {"cancel on the applications", onStep(10), kCancelExtapp, 0},
        {"cancel while downloading", onStep(3), kCancelDownload, 0},
        {"cancel while the assistant works", onStep(9), kCancelProgress, 7},
        {"cancel on the terms", onStep(1), kCancelIcons, -1},
    };
    RunWith([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.enter(*logic_);
            // Remembered so the test can check that No returns to the same step.
            const int before = Step();
            Click(c.control);
            EXPECT_FALSE(logic_->Quitting());
            if (c.kind < 0) {
                EXPECT_EQ(Step(), before);
                continue;
            }
            ASSERT_EQ(Step(), step::kMessageBox);
            // The kind is compared as an int because the table holds plain numbers.
            EXPECT_EQ(static_cast<int>(logic_->Pages().Current().messageKind), c.kind);
            Click(kMboxNo);
            EXPECT_EQ(Step(), before);
        }
    });
    // Close and Cancel are both logged under their control names.
    EXPECT_THAT(LogText(), HasSubstr("CLogic::OnBtnClicked: ID_BTN_CAPTION_CLOSE\r\n"));
    EXPECT_THAT(LogText(), HasSubstr("CLogic::OnBtnClicked: ID_BTN_CANCEL\r\n"));
    EXPECT_THAT(LogText(), HasSubstr("|--------------------------------------|\r\n"
                                     "Are you sure?\r\n"));
}

// On the download step, Close asks a question with Yes and No shown and OK hidden. Yes then quits.
TEST_F(LogicWizardTest, CloseOnTheDownloadAsksFirstAndYesQuits) {
    RunWith([&] {
        logic_->ShowStep(step::kDownload);
        Click(kClose);
        EXPECT_FALSE(logic_->Quitting());
        EXPECT_THAT(dialog_.calls,
                    ::testing::IsSupersetOf({"ShowControl mbox_yes 1", "ShowControl mbox_no 1",
                                             "ShowControl mbox_ok 0"}));
        Click(kMboxYes);
        EXPECT_TRUE(logic_->Quitting());
    });
}

// Each case gets a fresh controller and dialog state because the previous case ended by quitting.
// No log is attached to these controllers.
TEST_F(LogicWizardTest, CloseOrCancelWhereNothingIsLostQuitsAtOnce) {
    const std::pair<int, int> cases[] = {{step::kTerms, kClose}, {step::kStatus, kCancelFirstpage}};
    for (const auto& [stepNumber, control] : cases) {
        dialog_ = {};
        logic_ = nullptr;
        LogicEnvironment env;
        env.executablePath = root_ / "Downloads/Launcher.exe";
        env.makeDialog = [this] { return std::make_unique<RecordingDialog>(dialog_); };
        env.fileExists = [](const std::string&) { return false; };
        logic_ = std::make_unique<CLogic>(env);
        ASSERT_TRUE(logic_->preinit());
        ASSERT_TRUE(logic_->init(""));
        // The structured bindings are copied into named captures, because lambdas cannot capture
        // structured bindings directly before C++20.
        RunWith([&, stepNumber = stepNumber, control = control] {
            logic_->ShowStep(stepNumber);
            Click(control);
            EXPECT_TRUE(logic_->Quitting()) << stepNumber;
        });
    }
}

TEST_F(LogicWizardTest, EveryClickIsLoggedByItsNameAndChecksSetTheChoices) {
    RunWith([&] {
        // The ticks are set before the clicks because each check-box click reads its state from
        // dialog_.checked. Only the guest box and the single page's programs box are ticked.
        dialog_.checked = {kCheckboxGuest, kSingleInstallCheckboxIconPrograms};
        for (int id : std::initializer_list<int>{
                 kCheckboxGuest, kCheckboxIconDesktop, kSingleInstallCheckboxIconPrograms,
                 kCheckboxIconStartmenu, kButtonExtappHelp2, kSingleInstallCheckboxGuest, 4242}) {
            // The id 4242 has no control name, so the log writes it as "ID = 4242".
            Click(id);
        }
        EXPECT_EQ(Step(), step::kStatus);  // none of them changes the page
    });
    EXPECT_FALSE(logic_->State().portable);  // the single page's box came last, unticked
    // The choices are the player's; the settings stay as they were loaded.
    EXPECT_FALSE(logic_->PlayerChoices().iconCreateDesktop);
    EXPECT_TRUE(logic_->PlayerChoices().iconCreatePrograms);
    EXPECT_FALSE(logic_->PlayerChoices().iconCreateStartMenu);
    // The loaded setting keeps its value even though the player's desktop choice became false.
    EXPECT_TRUE(logic_->Settings().iconCreateDesktop);
    const std::string log = LogText();
    for (const char* line : {"ID_BTN_CHECKBOX_GUEST", "ID_BTN_CHECKBOX_ICON_DESKTOP",
                             "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_ICON_PROGRAMS",
                             "ID_BTN_CHECKBOX_ICON_STARTMENU", "ID = 4242"}) {
        EXPECT_THAT(log, HasSubstr(std::string("CLogic::OnBtnClicked: ") + line + "\r\n"));
    }
    // The help buttons and the single page's portable box write only the common prefix.
    EXPECT_THAT(log, HasSubstr("CLogic::OnBtnClicked: \r\nCLogic::OnBtnClicked: \r\n"));
}

TEST_F(LogicWizardTest, PagesWalkForwardAndBackAndADriveLikeDestinationIsRefused) {
    RunWith([&] {
        logic_->ShowStep(step::kTerms);
        // The guest box is ticked before Agree, and Agree carries it over into the portable state.
        dialog_.checked = {kCheckboxGuest};
        Click(kAgree);
        EXPECT_EQ(Step(), step::kDestination);
        EXPECT_TRUE(logic_->State().portable);
        // Typed without a folder chooser: three characters name no folder of their own.
        dialog_.texts[kFolder] = "/ab";
        // Without zenity on PATH, the folder is taken from the typed text.
        Click(kChangeFolder);

        // Cleared so that only the calls caused by Next are checked.
        dialog_.calls.clear();
        Click(kNext);
        EXPECT_EQ(Step(), step::kShortcuts);
        // The shortcuts page ticks all three icon boxes.
        EXPECT_THAT(dialog_.calls, ::testing::IsSupersetOf({"Check checkbox_icon_desktop 1",
                                                            "Check checkbox_icon_startmenu 1",
                                                            "Check checkbox_icon_programs 1"}));
        Click(kBackIcons);
        EXPECT_EQ(Step(), step::kDestination);
        Click(kNext);
        // No applications are offered: the installation starts, and refuses the folder.
        Click(kNextIcons);
        ASSERT_EQ(Step(), step::kMessageBox);
        EXPECT_EQ(logic_->Pages().Current().messageKind, MessageKind::InstallPreparation);
        EXPECT_THAT(dialog_.calls, ::testing::Contains(
                                       "ListAdd mblistbox Unable to create destination directory"));
        // OK on the preparation message returns to the destination page.
        Click(kMboxOk);
        EXPECT_EQ(Step(), step::kDestination);
        dialog_.calls.clear();
        // The calls are cleared just before Back, so the search below finds only the calls that
        // Back caused.
        Click(kBack);
        EXPECT_EQ(Step(), step::kTerms);
        // Back on the terms page, the terms list has the keys (once its step is shown).
        const auto shown = std::find(dialog_.calls.begin(), dialog_.calls.end(), "ShowStep 1 0");
        // The search for the focus call starts at the recorded ShowStep, so the focus must come
        // after the page is shown. If the ShowStep is missing, the search starts at the end and
        // fails.
        EXPECT_NE(std::find(shown, dialog_.calls.end(), "Focus terms"), dialog_.calls.end())
            << ::testing::PrintToString(dialog_.calls);
        Click(kDisagree);
        EXPECT_TRUE(logic_->Quitting());
    });
    EXPECT_THAT(LogText(), HasSubstr("CLogic::OnBtnClicked: ID_BTN_NEXT_ICONS\r\n"
                                     "Unable create dest directory\r\n"));
    // Refusing the folder created nothing at that path.
    EXPECT_FALSE(std::filesystem::exists("/ab"));
}

TEST_F(LogicWizardTest, SkippingTheShortcutsPageGoesFromTheFolderStraightOn) {
    // Set before the run, so Next on the destination page skips the shortcuts page.
    logic_->MutableSettings().skipIconsPage = true;
    RunWith([&] {
        logic_->ShowStep(step::kDestination);
        // A folder the installation refuses at once shows where the walk went.
        dialog_.texts[kFolder] = "/ab";
        Click(kChangeFolder);
        Click(kNext);
        EXPECT_EQ(Step(), step::kMessageBox);
        // The message came directly from the destination page, not from the shortcuts page.
        EXPECT_EQ(logic_->Pages().Current().previousStep, step::kDestination);
    });
}

TEST_F(LogicWizardTest, TypedFolderFollowsTheResultRuleAndEmptyIsRefused) {
    RunWith([&] {
        // For example, surrounding quotes and a trailing slash are stripped, so the text turns
        // into /games/My Game, and the field is rewritten with it.
        dialog_.texts[kFolder] = "\"/games/My Game/\"";
        Click(kChangeFolder);
        EXPECT_EQ(logic_->State().chosenFolder, "/games/My Game");
        EXPECT_EQ(dialog_.texts[kFolder], "/games/My Game");

        logic_->ShowStep(step::kDestination);
        // Two quotes with nothing between them leave an empty folder. That folder is refused, and
        // the earlier choice stays.
        dialog_.texts[kFolder] = "\"\"";
        Click(kChangeFolder);
        ASSERT_EQ(Step(), step::kMessageBox);
        EXPECT_THAT(dialog_.calls, ::testing::Contains("ListAdd mblistbox Unable to create "
                                                       "destination directory"));
        EXPECT_EQ(logic_->State().chosenFolder, "/games/My Game");
        Click(kMboxOk);
        EXPECT_EQ(Step(), step::kDestination);
    });
}

TEST_F(LogicWizardTest, FolderChooserRunsWithoutAShellAndAppendsTheProductName) {
    const std::string args = root_ / "zenity.args";
    // The script writes each argument in brackets on its own line and prints the chosen folder. A
    // title that stays on one line shows that no shell split it.
    InstallScript("zenity", "for a in \"$@\"; do echo \"[$a]\"; done > '" + args +
                                "'\necho '/picked/My Folder'\n");
    std::string preselected;
    RunWith([&] {
        // The default folder does not exist yet: its nearest existing parent is preselected.
        preselected = logic_->State().chosenFolder;
        // Walks up the parents until it reaches a folder that exists. The root folder always
        // exists, so the loop ends.
        while (!std::filesystem::is_directory(preselected))
            preselected = std::filesystem::path(preselected).parent_path().string();
        Click(kChangeFolder);
    });
    // The product name is appended to the folder the chooser returned.
    EXPECT_EQ(logic_->State().chosenFolder, "/picked/My Folder/Talvora");
    EXPECT_EQ(dialog_.texts[kFolder], "/picked/My Folder/Talvora");
    EXPECT_EQ(ReadFileOrEmpty(args),
              "[--file-selection]\n[--directory]\n[--title=Select installation folder]\n"
              "[--filename=" +
                  preselected + "/]\n");
}

TEST_F(LogicWizardTest, CancellingTheFolderChooserChangesNothing) {
    // The chooser exits with 1, as it does when cancelled.
    InstallScript("zenity", "exit 1\n");
    RunWith([&] {
        const std::string before = logic_->State().chosenFolder;
        dialog_.calls.clear();
        // The single page's Browse button starts the same chooser.
        Click(kSingleInstallButtonBrowse);
        EXPECT_EQ(logic_->State().chosenFolder, before);
        EXPECT_EQ(Step(), step::kStatus);
        // No folder text was written, so the field keeps what it showed.
        EXPECT_THAT(dialog_.calls, ::testing::Not(::testing::Contains(HasSubstr("Text folder"))));
    });
}

TEST_F(LogicWizardTest, TermsLinkIsOpenedWithTheLanguageAsOneArgument) {
    const std::string out = root_ / "opened";
    // The script writes the argument count and the first argument, so "1:" shows the whole link
    // arrived as a single argument.
    InstallScript("xdg-open", "echo \"$#:$1\" > '" + out + "'\n");
    RunWith([&] { Click(kSingleInstallButtonTerms); });
    // The link can be opened after the click returns, so the test polls every 20 ms for at most
    // 5000 ms until the script has written its file.
    for (int waited = 0; waited < 5000 && ReadFileOrEmpty(out).empty(); waited += 20)
        platform::SleepMs(20);
    EXPECT_EQ(ReadFileOrEmpty(out), "1:https://updates.talvora.example/terms?LANG=en\n");
}

}  // namespace
