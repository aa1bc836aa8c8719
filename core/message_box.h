// The in-dialog message box's pure parts: word wrapping of the text and what each button does for
// each message kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/run_mode.h"

// Splits at line feeds (empty lines skipped) and breaks every line longer than `lineLength`
// UTF-16 units at its last space within the first `lineLength` units, or hard at `lineLength`.
std::vector<std::string> WrapMessage(std::string_view text, int lineLength);

// What the open message box is about; decides what its buttons do.
enum class MessageKind {
    Confirm = 0,              // confirmations and help texts
    Fatal = 1,                // fatal notices
    InstallPreparation = 2,   // the installation could not be prepared
    InvalidUpdate = 3,        // invalid update data
    LicenseFailed = 4,        // the terms could not be downloaded
    ManifestFailed = 5,       // the manifest could not be downloaded
    FileFailed = 6,           // a file could not be downloaded or failed its check
    AssistantBusy = 7,        // cancel while the elevated assistant works
    AssistantNotStarted = 8,  // the elevated assistant could not be started
};

// The buttons a message box shows.
enum class MessageButtons {
    Ok = 0,
    YesNo = 4,
    RetryCancel = 5,
    Unchanged = -1,  // the buttons stay as they are
};

enum class MessageButton { Ok, Yes, No, Retry, Cancel };

enum class MessageAction {
    None,
    Quit,
    PreviousStep,
    ShowStep2,                // back to the destination-folder step of the wizard
    ResetSinglePage,          // reset the single page, then previous step
    ShowCorruptedMessage,     // message 28, kind 1, OK
    RetryLicense,             // request the license again
    RetryManifest,            // previous step, attempt counter 1, request the manifest again
    ContinueDownload,         // previous step, attempt counter 1, continue downloading
    CancelAssistantThenQuit,  // send cancel to the assistant, then quit
    RestartAssistant,         // start the assistant again with the pending command
};

MessageAction MessageBoxAction(MessageKind kind, MessageButton button, RunMode mode,
                               bool singlePage);

// The button that a control id stands for, when it is one of the message-box buttons.
bool MessageButtonOf(int controlId, MessageButton& button);
