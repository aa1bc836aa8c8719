/*
 * Maps each session phase to the lower-case name its phase log prints.
 */
#include "core/assistant_session.h"

const char* AssistantSession::Describe(Phase phase) {
    switch (phase) {
        case Phase::Idle:
            return "idle";
        case Phase::Starting:
            return "starting";
        case Phase::Working:
            return "working";
        case Phase::Done:
            return "done";
        case Phase::Failed:
            return "failed";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}
