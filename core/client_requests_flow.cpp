/*
 * Gives each ClientRequestsFlow phase its log name, which FlowPhase puts into its "<flow>: <old>
 * -> <new>" lines.
 */
#include "core/client_requests_flow.h"

const char* ClientRequestsFlow::Describe(Phase phase) {
    switch (phase) {
        case Phase::Idle:
            return "idle";
        case Phase::Connecting:
            return "connecting";
        case Phase::WaitingForTask:
            return "waiting for a task";
        case Phase::Working:
            return "working";
        case Phase::Ended:
            return "ended";
    }
    // Only a value outside the five named phases gets here.
    return "?";
}
