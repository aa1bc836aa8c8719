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

MessageAction MessageBoxAction(int kind, MessageButton button, RunMode mode, bool singlePage);

// The button that a control id stands for, when it is one of the message-box buttons.
bool MessageButtonOf(int controlId, MessageButton& button);
