// The flows' phases: each change is logged once, as "<flow>: <old> -> <new>", and setting the
// phase a flow is in already says nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/assistant_session.h"
#include "core/client_requests_flow.h"
#include "core/silent_session.h"
#include "core/update_flow.h"

namespace {

// Gathers every text its sinks receive, one entry per call and in call order; each sink captures
// this, so a Lines must outlive the flows that log to it.
struct Lines {
    std::vector<std::string> lines;
    LogSink Sink() {
        return LogSink([this](std::string_view text) { lines.emplace_back(text); });
    }
};

// Three flows share one Lines, so the expected list also pins the order of their lines; the second
// WaitingForTask is a repeat and adds nothing, and Connected is false in idle and true in
// WaitingForTask.
TEST(FlowPhaseTest, EveryChangeIsLoggedOnceWithTheFlowsName) {
    Lines log;
    ClientRequestsFlow requests(log.Sink());
    EXPECT_FALSE(requests.Connected());
    requests.SetPhase(ClientRequestsFlow::Phase::Connecting);
    requests.SetPhase(ClientRequestsFlow::Phase::WaitingForTask);
    requests.SetPhase(ClientRequestsFlow::Phase::WaitingForTask);
    EXPECT_TRUE(requests.Connected());
    EXPECT_TRUE(requests.Is(ClientRequestsFlow::Phase::WaitingForTask));

    UpdateFlow update(log.Sink(), 1 << 20);
    update.SetPhase(UpdateFlow::Phase::WaitingForIcons);
    AssistantSession assistant(log.Sink());
    assistant.SetPhase(AssistantSession::Phase::Failed);

    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Requests: idle -> connecting",
                             "Requests: connecting -> waiting for a task",
                             "Update: idle -> waiting for the shortcuts",
                             "Assistant: idle -> failed",
                         }));
}

// The silent session's phase follows its flags; the flags are logged only while it is on.
TEST(FlowPhaseTest, TheSilentPhaseFollowsItsFlags) {
    Lines log;
    SilentSession silent(log.Sink());
    // Setting a flag while the session is off writes no line.
    silent.SetFlag(&SilentSession::dialogVisible, true, "dialog visible");
    EXPECT_TRUE(log.lines.empty());
    // One flag change per step with the phase expected after it; the name is the text the session
    // logs for that flag.
    struct Step {
        bool SilentSession::*flag;
        bool value;
        const char* name;
        SilentSession::Phase phase;
    };
    const Step steps[] = {
        {&SilentSession::active, true, "active", SilentSession::Phase::Downloading},
        {&SilentSession::capped, true, "download speed capped", SilentSession::Phase::Downloading},
        {&SilentSession::silentExit, true, "silent exit", SilentSession::Phase::Leaving},
        {&SilentSession::active, false, "active", SilentSession::Phase::Off},
    };
    for (const Step& step : steps) {
        silent.SetFlag(step.flag, step.value, step.name);
        EXPECT_EQ(silent.Get(), step.phase) << step.name;
    }
    // Each flag change logs "[silent] <name>: on" or "off" before any phase line it causes; the
    // capped flag leaves the phase at downloading, so it gets no phase line.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "[silent] active: on",
                             "Silent: off -> downloading",
                             "[silent] download speed capped: on",
                             "[silent] silent exit: on",
                             "Silent: downloading -> leaving",
                             "[silent] active: off",
                             "Silent: leaving -> off",
                         }));
}

}  // namespace
