/*
 * Turns the assistant's events into messages for the launcher window. Progress goes out as a
 * result message carrying kProgressCode, and FileDone maps the files done out of the total onto 1
 * to 99, leaving 0 and 100 for the command's start and end.
 */
#include "relaymate/reporter.h"

#include <algorithm>

#include "assistant/protocol.h"
#include "common/messages.h"

void CReporter::Init(platform::WPARAM error, platform::LPARAM result) {
    send_(msg::kAssistantInit, error, result);
}

void CReporter::NotAdmin() { send_(msg::kAssistantStartFailed, 0, 0); }

void CReporter::Result(std::uint32_t command, std::uint32_t code) {
    send_(msg::kAssistantResult, command, static_cast<platform::LPARAM>(code));
}

void CReporter::Progress(int percent) {
    const std::uint32_t now = clock_();
    if (sentProgress_ && percent != 0 && percent != 100 &&
        now - lastProgressMs_ <= kProgressIntervalMs) {
        return;
    }
    sentProgress_ = true;
    lastProgressMs_ = now;
    send_(msg::kAssistantResult, assistant::kProgressCode, percent);
}

void CReporter::SetTotal(std::int64_t total) {
    total_ = std::max<std::int64_t>(total, 1);
    done_ = 0;
    lastComputed_ = -1;
}

void CReporter::FileDone() {
    ++done_;
    // With 50 of 200 files done: 50 * 100 / 200 = 25, then 25 * 98 / 100 = 24, plus 1 gives 25.
    // The last of 200 files gives 99.
    const std::int64_t value = (done_ * 100 / total_) * 98 / 100 + 1;
    if (value == lastComputed_) return;
    lastComputed_ = value;
    Progress(static_cast<int>(std::clamp<std::int64_t>(value, 1, 99)));
}
