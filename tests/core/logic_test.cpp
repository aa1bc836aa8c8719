/*
 * Tests of the controller's dialog run through a recording dialog: the order of setup calls, the
 * title, the uninstaller's view, run() failing when the dialog or a required control is missing, a
 * download request outside an installation, the message box's wrapped text and trace, dispatch of
 * private messages, and re-rendering texts when the language changes. The fixture only runs
 * preinit() and attaches the log; each test calls init() itself, so a request can be set
 * beforehand. WrapMessage and MessageBoxAction are also checked alone, through case tables.
 */
#include "core/logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "common/log_impl.h"
#include "common/messages.h"
#include "platform/sysroot.h"
#include "platform/window.h"
#include "recording_dialog.h"
#include "support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::ReadFileOrEmpty;

// Fixture with a controller started from a Downloads folder, where no file is reported present,
// logging to main.log in the test's root.
class LogicTest : public testing_support::IsolatedSystemTest {
protected:
    LogicTest() {
        LogicEnvironment env;
        env.executablePath = root_ / "Downloads/Launcher.exe";
        env.makeDialog = [this] { return std::make_unique<RecordingDialog>(dialog_); };
        env.fileExists = [](const std::string&) { return false; };
        logic_ = std::make_unique<CLogic>(env);
        // The built-in settings, skin and English strings of the program.
        EXPECT_TRUE(logic_->preinit());
        log_.Open(root_ / "main.log");
        log_.SetNarrow(true);
        logic_->SetLog(&log_);
    }

    std::string LogText() { return ReadFileOrEmpty(root_ / "main.log"); }

    // Runs the controller; once the dialog is shown, a click on Close reaches it through the
    // message loop and quits.
    bool RunAndQuit() {
        // The Close click is posted, not called, so it passes through the message loop; the log
        // then shows the loop starting, the click, PostQuitMessage and the loop ending.
        dialog_.onShow = [this] {
            platform::PostMessage(logic_->DialogWindow(), platform::WM_COMMAND, kClose, 0);
        };
        return logic_->run();
    }

    RecordingDialog::Shared dialog_;
    CLogImplW log_;
    std::unique_ptr<CLogic> logic_;
};

TEST_F(LogicTest, RunSetsUpTheDialogAndLeavesItsLoopOnQuit) {
    ASSERT_TRUE(logic_->init(""));
    EXPECT_EQ(logic_->Mode(), rmInstall);
    ASSERT_TRUE(RunAndQuit());

    // The default folder of a fresh install is the machine's /opt path plus the full name.
    const std::string folder = platform::MachinePath("/opt") + "/Talvora";
    ASSERT_GE(dialog_.calls.size(), 2u);
    EXPECT_EQ(dialog_.calls[0], "Create Launcher");
    EXPECT_EQ(dialog_.calls[1], "FullName Talvora");
    // The captions and the language box come before the controller takes the clicks.
    const auto notify = std::find(dialog_.calls.begin(), dialog_.calls.end(), "SetNotify");
    ASSERT_NE(notify, dialog_.calls.end());
    EXPECT_THAT(std::vector<std::string>(dialog_.calls.begin(), notify),
                ::testing::IsSupersetOf({"Text back < Back", "Text launch Launch",
                                         "ComboAdd language English 1",
                                         "ComboAdd language Deutsch 2", "ComboSelect language 0",
                                         "ShowControl language 1"}));
    // After SetNotify the order is exact: the folder text, the first page rendered and shown, then
    // the same page re-rendered for the server query, and Destroy at quit.
    EXPECT_THAT(
        std::vector<std::string>(notify + 1, dialog_.calls.end()),
        ElementsAre("Text folder " + folder, "Text firstpage_info Please wait...",
                    "Text headline_firstpage_info Initializing", "ShowControl cancel_firstpage 1",
                    "StepNumber 11 0", "ShowStep 11 0", "Show",
                    // The start of work: the network comes up and asks the server.
                    "Text firstpage_info Please wait...",
                    "Text headline_firstpage_info Getting Server Info",
                    "ShowControl cancel_firstpage 1", "StepNumber 11 0", "ShowStep 11 0",
                    "Destroy"));
    EXPECT_EQ(logic_->InstallFolder(), folder);
    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr("BaseURL : https://updates.talvora.example\r\n"));
    EXPECT_THAT(log, HasSubstr("Launhcer run mode: rmInstall\r\n"));
    EXPECT_THAT(log, HasSubstr("Set dialog title: Launcher\r\n"
                               "Dialog successfully created\r\n"
                               "Init text controls .. OK\r\n"
                               "Dialog skin controls .. OK\r\n"
                               "Wizard: step 0 -> step 11 phase 2\r\n"
                               "replaceLoader()\r\n"));
    EXPECT_THAT(log, HasSubstr("Wizard: step 11 phase 2 -> step 11 phase 3\r\n"));
    EXPECT_THAT(log, HasSubstr("Net transport successfully initialized\r\n"
                               "Downloader successfully initialized\r\n"));
    EXPECT_THAT(log, HasSubstr("CDownloader::DownloadUpdateXml: /client/live/update.rxml\r\n"
                               "https://updates.talvora.example\r\n"
                               "CDownloader::DownloadLicense: /client/license?LANG=en\r\n"
                               "Msg cycle - start\r\n"
                               "CLogic::OnBtnClicked: ID_BTN_CAPTION_CLOSE\r\n"
                               "PostQuitMessage(0)\r\n"
                               "Msg cycle - finish\r\n"));
}

// With the taskbar caption cleared, the dialog title falls back to the language's first string,
// "Game Launcher".
TEST_F(LogicTest, TitleWithoutTaskbarCaptionIsTheLanguagesFirstString) {
    ASSERT_TRUE(logic_->init(""));
    logic_->MutableSettings().taskbarCaption.clear();
    ASSERT_TRUE(RunAndQuit());
    ASSERT_FALSE(dialog_.calls.empty());
    EXPECT_EQ(dialog_.calls.front(), "Create Game Launcher");
    EXPECT_THAT(LogText(), HasSubstr("Set dialog title: Game Launcher\r\n"));
}

// An uninstall request with a folder argument gives uninstaller mode; the language box is disabled
// and hidden, and the folder text is the argument as given.
TEST_F(LogicTest, UninstallerShowsTheFolderArgumentAndDisablesTheLanguageBox) {
    logic_->SetRequest(rcUninstallFrom);
    ASSERT_TRUE(logic_->init("/games/Talvora"));
    EXPECT_EQ(logic_->Mode(), rmUninstaller);
    ASSERT_TRUE(RunAndQuit());
    EXPECT_THAT(dialog_.calls, ::testing::Contains("Enable language 0"));
    EXPECT_THAT(dialog_.calls, ::testing::Contains("ShowControl language 0"));
    EXPECT_THAT(dialog_.calls, ::testing::Contains("Text folder /games/Talvora"));
    EXPECT_THAT(dialog_.calls, ::testing::Contains("ShowStep 11 2"));
}

TEST_F(LogicTest, MissingEssentialControlsFailRunWithTheirTexts) {
    struct Case {
        int missing;
        const char* text;
    };
    // kFolder's text is only the prefix "Failed", which is enough for HasSubstr.
    for (const Case c : {Case{kMblistbox, "Failed create mbox listbox"},
                         Case{kTerms, "Failed create terms listbox"},
                         Case{kErrors, "Failed create errors listbox"}, Case{kFolder, "Failed"},
                         Case{kDownloadProgress, "Check skin controls failed"},
                         Case{kMboxCancel, "Check skin controls failed"}}) {
        // The set is replaced on each pass, so exactly one control is missing per case; init()
        // runs again on the same controller each time.
        dialog_.missingControls = {c.missing};
        ASSERT_TRUE(logic_->init(""));
        EXPECT_FALSE(RunAndQuit()) << c.text;
        EXPECT_THAT(LogText(), HasSubstr(std::string("run(): ") + c.text + "\r\n"));
    }
}

TEST_F(LogicTest, DialogThatCannotBeCreatedFailsRun) {
    dialog_.failCreate = true;
    ASSERT_TRUE(logic_->init(""));
    EXPECT_FALSE(RunAndQuit());
    EXPECT_THAT(LogText(), HasSubstr("run(): Unable create dialog\r\n"));
}

// Outside an installation the download request fails and leaves the mode unknown, yet the
// requester window from the argument is still stored.
TEST_F(LogicTest, DownloadRequestOutsideAnInstallationFailsInit) {
    logic_->SetRequest(rcDownload);
    EXPECT_FALSE(logic_->init("1234"));
    EXPECT_EQ(logic_->Mode(), rmUnknown);
    EXPECT_EQ(logic_->State().requesterWindow, 1234);
}

// Fifty 'x' with no space break hard into 40 and 10 characters, and the blank line between the
// paragraphs produces no list entry. The box is the previous step's successor, and OK on a fatal
// notice quits.
TEST_F(LogicTest, MessageBoxTraceAndButtons) {
    ASSERT_TRUE(logic_->init(""));
    dialog_.onShow = [this] {
        dialog_.onShow = nullptr;
        logic_->ShowMessage(std::string(50, 'x') + "\n\nsecond line", MessageKind::Fatal,
                            MessageButtons::Ok);
        EXPECT_EQ(logic_->Pages().Current().step, step::kMessageBox);
        EXPECT_EQ(logic_->Pages().Current().previousStep, step::kStatus);
        EXPECT_EQ(logic_->Pages().Current().messageKind, MessageKind::Fatal);
        // OK on a fatal notice quits.
        dialog_.notify->OnBtnClicked(kMboxOk);
        EXPECT_TRUE(logic_->Quitting());
    };
    ASSERT_TRUE(logic_->run());
    EXPECT_THAT(dialog_.calls,
                ::testing::IsSupersetOf(std::vector<std::string>{
                    "ShowControl mbox_ok 1", "ShowControl mbox_yes 0", "ShowControl mbox_retry 0",
                    "ShowStep 5 0", "ListAdd mblistbox " + std::string(40, 'x'),
                    "ListAdd mblistbox xxxxxxxxxx", "ListAdd mblistbox second line"}));
    EXPECT_THAT(LogText(), HasSubstr("\r\n --------------------------------------\r\n"
                                     "|              MessageBox              |\r\n"
                                     "|--------------------------------------|\r\n" +
                                     std::string(40, 'x') +
                                     "\r\nxxxxxxxxxx\r\nsecond line\r\n"
                                     " --------------------------------------\r\n\r\n"));
}

// The handler returns w + l, so 2 and 3 give 5. A message with no handler yields 0, and after Quit
// the handler is not called, so `calls` stays 1.
TEST_F(LogicTest, PrivateMessagesReachTheirHandlersUntilQuit) {
    int calls = 0;
    logic_->SetMessageHandler(msg::kCheckFinished, [&](platform::WPARAM w, platform::LPARAM l) {
        ++calls;
        return static_cast<platform::LRESULT>(w + l);
    });
    EXPECT_EQ(logic_->OnUserMessage(msg::kCheckFinished, 2, 3), 5);
    EXPECT_EQ(logic_->OnUserMessage(msg::kUnpackFinished, 0, 0), 0);  // no handler yet
    logic_->Quit();
    EXPECT_EQ(logic_->OnUserMessage(msg::kCheckFinished, 0, 2), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(LogicTest, ChoosingALanguageRerendersTheBoundTexts) {
    ASSERT_TRUE(logic_->init(""));
    dialog_.onShow = [this] {
        dialog_.onShow = nullptr;
        // The bound pieces are a string of the language and two numbers, printed with one decimal
        // ("1.5", "10.0").
        logic_->BindText(kDownloadInfo,
                         {TextPiece::String(2), TextPiece::Float(1.5), TextPiece::Float(10.0)});
        dialog_.calls.clear();
        // Selecting a language re-renders both the bound text and the first page's info text.
        dialog_.notify->OnCBNSelChange(kLanguage);
        EXPECT_THAT(dialog_.calls,
                    ::testing::IsSupersetOf(std::vector<std::string>{
                        "Text firstpage_info Please wait...",
                        "Text download_info Downloading 1.5 Kb of 10.0 Kb Complete..."}));
        logic_->Quit();
    };
    ASSERT_TRUE(logic_->run());
    EXPECT_THAT(LogText(), HasSubstr("CLogic::OnCBNSelChange: ID_CMB_LANGUAGE\r\n"));
}

// uninit() frames its log between a start and a finished line, stopping threads and releasing
// fonts in between.
TEST_F(LogicTest, UninitFramesItsLog) {
    ASSERT_TRUE(logic_->init(""));
    logic_->uninit();
    // The built-in theme's fonts are let go one by one (in archive order) between the frames.
    EXPECT_THAT(LogText(),
                HasSubstr("\r\n--- Start Uninit ---\r\n\r\nStop checker & unpaker threads\r\n"
                          "\r\nUninit fonts\r\n  "));
    EXPECT_THAT(LogText(), HasSubstr("/LauncherFonts/Inter-Regular.otf .. OK\r\n"
                                     "Delete fonts from temp\r\n"
                                     "\r\n--- Uninit finished ---\r\n\r\n"));
}

struct WrapCase {
    const char* text;
    int width;
    std::vector<std::string> lines;
};

// A line longer than the width breaks at the last space inside its first `width` characters, or
// hard when there is none; blank lines are dropped. For "aaaa bbbb cccc" at 9, the space inside
// the first 9 characters is at 4, so "aaaa" is a line, and "bbbb cccc" (9) fits. The Cyrillic case
// shows the width counts characters, not bytes: "тумане" is 6 characters and fits width 6.
TEST(WrapMessageTest, BreaksAtTheLastSpaceOrHard) {
    const WrapCase cases[] = {
        {"", 40, {}},
        {"\n\nabc\n", 40, {"abc"}},
        {"exactly ten", 11, {"exactly ten"}},
        {"aaaa bbbb cccc", 9, {"aaaa", "bbbb cccc"}},
        {"aaaa bbbb cccc dd", 9, {"aaaa", "bbbb", "cccc dd"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"Ёжик в тумане", 6, {"Ёжик", "в", "тумане"}},
    };
    for (const WrapCase& c : cases) {
        EXPECT_EQ(WrapMessage(c.text, c.width), c.lines) << c.text;
    }
}

// The action comes from the kind, the button, the run mode and whether the page is single: OK goes
// back on a confirmation but quits on a fatal notice, and OK on a preparation failure quits in an
// update but reopens the folder step in an install.
TEST(MessageBoxActionTest, ButtonsDoWhatTheKindSays) {
    using A = MessageAction;
    using B = MessageButton;
    using K = MessageKind;
    struct Row {
        K kind;
        B button;
        RunMode mode;
        bool singlePage;
        A action;
    };
    const Row rows[] = {
        {K::Confirm, B::Ok, rmUpdate, false, A::PreviousStep},
        {K::Confirm, B::Cancel, rmUpdate, false, A::Quit},
        {K::Fatal, B::Ok, rmUpdate, false, A::Quit},
        {K::Fatal, B::Retry, rmUpdate, false, A::PreviousStep},
        {K::InstallPreparation, B::Ok, rmUpdate, false, A::Quit},
        {K::InstallPreparation, B::Ok, rmInstall, false, A::ShowStep2},
        {K::InstallPreparation, B::Ok, rmInstall, true, A::ResetSinglePage},
        {K::InvalidUpdate, B::Ok, rmUpdate, false, A::ShowCorruptedMessage},
        {K::LicenseFailed, B::Retry, rmInstall, false, A::RetryLicense},
        {K::ManifestFailed, B::Cancel, rmUpdate, false, A::ShowCorruptedMessage},
        {K::ManifestFailed, B::Retry, rmUpdate, false, A::RetryManifest},
        {K::FileFailed, B::Retry, rmUpdate, false, A::ContinueDownload},
        {K::AssistantBusy, B::Yes, rmInstall, false, A::CancelAssistantThenQuit},
        {K::AssistantBusy, B::Cancel, rmInstall, false, A::Quit},
        {K::AssistantNotStarted, B::Retry, rmInstall, false, A::RestartAssistant},
        {K::AssistantNotStarted, B::No, rmInstall, false, A::PreviousStep},
        {K::FileFailed, B::Yes, rmUpdate, false, A::Quit},
    };
    // The enums are printed as integers to name the failing row.
    for (const Row& r : rows) {
        EXPECT_EQ(MessageBoxAction(r.kind, r.button, r.mode, r.singlePage), r.action)
            << "kind " << static_cast<int>(r.kind) << " button " << static_cast<int>(r.button);
    }
}

}  // namespace
