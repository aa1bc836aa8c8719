// AssistantSession: the elevated helper's work for this launcher, one command at a time. It owns
// the helper's client (written out, started, its pipe), the command asked for until its result
// arrives (Retry asks for the same one again) and the shortcut entries sent with it. The
// controller drives it on the dialog thread (core/logic_assistant.cpp).
//
//   Idle -> Starting -> Working -> Done
//              |           \-> Failed (an error result, or the helper ended without one)
//              \-> Failed (not started, elevation refused)         Failed/Done -> Starting (Retry)
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "assistant/protocol.h"
#include "common/log_sink.h"
#include "core/assistant_client.h"
#include "core/flow_phase.h"

class AssistantSession {
public:
    enum class Phase {
        Idle,      // no command asked for yet
        Starting,  // the helper is written out and started; its first answer has not come
        Working,   // the helper took the command and its data
        Done,      // the command's result arrived
        Failed,    // not started, refused, or ended without a result: Retry or Cancel follow
    };
    static const char* Describe(Phase phase);

    explicit AssistantSession(LogSink log) : phase_("Assistant", Phase::Idle, &Describe, log) {}

    Phase Get() const { return phase_.Get(); }
    bool Is(Phase phase) const { return phase_.Is(phase); }
    // The one way the phase changes; logged.
    void SetPhase(Phase next) { phase_.Set(next); }

    std::unique_ptr<CAssistantClient> client;     // made by the controller with its way to elevate
    std::uint32_t command = 0;                    // the command asked for, until its result
    std::vector<assistant::IconEntry> sentIcons;  // the entries sent with the last command

private:
    FlowPhase<Phase> phase_;
};
