/*
 * Turns message text into display lines and decides what a clicked message-box button does. A
 * click's control id goes through MessageButtonOf to get a MessageButton, which MessageBoxAction
 * resolves against the message kind, the run mode and the single-page flag. Neither function keeps
 * state, so both can be called from any thread.
 */
#include "core/message_box.h"

#include "skin/control_ids.h"
#include "platform/text.h"

std::vector<std::string> WrapMessage(std::string_view text, int lineLength) {
    std::vector<std::string> out;
    // Lengths and breaks are counted in UTF-16 units, and each finished line is converted back to
    // UTF-8.
    const std::u16string all = platform::Utf8ToUtf16(text);
    const std::size_t width = lineLength > 0 ? static_cast<std::size_t>(lineLength) : 0;
    std::size_t start = 0;
    // The `<=` lets text ending without a line feed still yield its last line; after it, start is
    // size + 1 and the loop stops. Empty text yields no lines.
    while (start <= all.size()) {
        std::size_t end = all.find(u'\n', start);
        if (end == std::u16string::npos) end = all.size();
        std::u16string line = all.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // With width 5, "ab cd ef" breaks after "ab" (the space at index 2 is dropped), leaving
        // "cd ef", which fits. The result is ["ab", "cd ef"].
        while (width > 0 && line.size() > width) {
            const std::u16string head = line.substr(0, width);
            const auto space = head.rfind(u' ');
            if (space != std::u16string::npos) {
                out.push_back(platform::Utf16ToUtf8(head.substr(0, space)));
                line.erase(0, space + 1);
            } else {
                out.push_back(platform::Utf16ToUtf8(head));
                line.erase(0, width);
            }
        }
        if (!line.empty()) out.push_back(platform::Utf16ToUtf8(line));
    }
    return out;
}

MessageAction MessageBoxAction(MessageKind kind, MessageButton button, RunMode mode,
                               bool singlePage) {
    using A = MessageAction;
    using B = MessageButton;
    // Yes quits and No goes back in every kind except 7, whose Yes cancels the assistant first.
    if (button == B::No) return A::PreviousStep;
    if (button == B::Yes)
        return kind == MessageKind::AssistantBusy ? A::CancelAssistantThenQuit : A::Quit;
    switch (kind) {
        case MessageKind::Confirm:
            return button == B::Cancel ? A::Quit : A::PreviousStep;
        case MessageKind::Fatal:
            return button == B::Retry ? A::PreviousStep : A::Quit;
        case MessageKind::InstallPreparation:
            if (button == B::Ok) {
                if (mode != rmInstall) return A::Quit;
                // Ok leads onward only in install mode; in any other mode it quits.
                return singlePage ? A::ResetSinglePage : A::ShowStep2;
            }
            return button == B::Cancel ? A::Quit : A::PreviousStep;
        case MessageKind::InvalidUpdate:
            if (button == B::Ok || button == B::Cancel) return A::ShowCorruptedMessage;
            return A::PreviousStep;
        case MessageKind::LicenseFailed:
            if (button == B::Retry) return A::RetryLicense;
            return button == B::Cancel ? A::ShowCorruptedMessage : A::PreviousStep;
        case MessageKind::ManifestFailed:
            if (button == B::Retry) return A::RetryManifest;
            return button == B::Cancel ? A::ShowCorruptedMessage : A::PreviousStep;
        case MessageKind::FileFailed:
            if (button == B::Retry) return A::ContinueDownload;
            return button == B::Cancel ? A::ShowCorruptedMessage : A::PreviousStep;
        case MessageKind::AssistantBusy:
            return button == B::Cancel ? A::Quit : A::PreviousStep;
        case MessageKind::AssistantNotStarted:
            if (button == B::Retry) return A::RestartAssistant;
            return button == B::Cancel ? A::ShowCorruptedMessage : A::PreviousStep;
    }
    // Reached only for a kind value outside the enumerators.
    return A::None;
}

bool MessageButtonOf(int controlId, MessageButton& button) {
    switch (controlId) {
        case kMboxYes:
            button = MessageButton::Yes;
            return true;
        case kMboxNo:
            button = MessageButton::No;
            return true;
        case kMboxOk:
            button = MessageButton::Ok;
            return true;
        case kMboxRetry:
            button = MessageButton::Retry;
            return true;
        case kMboxCancel:
            button = MessageButton::Cancel;
            return true;
        // On false, button is left as it was, so callers must check the result before reading it.
        default:
            return false;
    }
}
