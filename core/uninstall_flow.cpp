/*
 * Names each phase for FlowPhase, which UninstallFlow hands Describe to when it logs a change.
 */
#include "core/uninstall_flow.h"

const char* UninstallFlow::Describe(Phase phase) {
    switch (phase) {
        case Phase::Idle:
            return "idle";
        case Phase::Asking:
            return "asking";
        case Phase::Removing:
            return "removing";
        case Phase::Done:
            return "done";
    }
    return "?";
}
