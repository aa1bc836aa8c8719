// What one served command works with: the received block and icon entries, the cancel flag the
// watcher sets, the reporter and the result code. Lives on the serving thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "assistant/protocol.h"
#include "relaymate/reporter.h"

struct ServeContext {
    assistant::AssistantData data;
    std::vector<assistant::IconEntry> icons;
    const std::atomic<bool>& cancel;
    CReporter& reporter;
    // The user id of the launcher at the other end of the pipe (SO_PEERCRED): the account the
    // block's chUserName must name.
    std::uint32_t launcherUid = 0;
    std::uint32_t result = assistant::kOk;

    bool Cancelled() const { return cancel.load(std::memory_order_relaxed); }
};
