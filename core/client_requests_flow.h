// ClientRequestsFlow: a running game client's download requests, served by a launcher started
// with "/download". It owns the connection to the client's pipe, the tasks the client announced
// (in arrival order; the head is the one worked on), the names fetched in this run and the count
// of "queue changed" notes the launcher posted to itself. The controller drives it on the dialog
// thread (core/logic_requests.cpp); nothing else touches it.
//
//   Idle -> Connecting -> WaitingForTask <-> Working -> Ended
//                      \-> Ended (the pipe could not be opened)
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "core/flow_phase.h"
#include "platform/named_pipe.h"
#include "platform/types.h"

class ClientRequestsFlow {
public:
    enum class Phase {
        Idle,            // no client served (yet)
        Connecting,      // opening the client's pipe
        WaitingForTask,  // the "Waiting Client Data" page: the next task starts when it comes
        Working,         // the head task is checked, downloaded and unpacked
        Ended,           // the client said "nothing more", went away, or could not be reached
    };
    static const char* Describe(Phase phase);

    // A task the client announced: its id and the names still to fetch.
    struct Task {
        platform::WPARAM id = 0;
        std::vector<std::string> names;
    };

    explicit ClientRequestsFlow(LogSink log) : phase_("Requests", Phase::Idle, &Describe, log) {}

    Phase Get() const { return phase_.Get(); }
    bool Is(Phase phase) const { return phase_.Is(phase); }
    // The one way the phase changes; logged.
    void SetPhase(Phase next) { phase_.Set(next); }
    // Whether the pipe was ever opened (or tried): the first check connects, later ones go on.
    bool Connected() const { return !Is(Phase::Idle); }

    platform::NamedPipe pipe;
    std::deque<Task> tasks;
    std::set<std::string> fetchedNames;  // names of the tasks completed in this run
    int ownQueueChecks = 0;  // "queue changed" notes posted to the own dialog, not handled yet

private:
    FlowPhase<Phase> phase_;
};
