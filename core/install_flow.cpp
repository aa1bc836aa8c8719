/*
 * Gives each InstallFlow phase its log name for FlowPhase's change lines; any unnamed value gives
 * "?".
 */
#include "core/install_flow.h"

const char* InstallFlow::Describe(Phase phase) {
    switch (phase) {
        case Phase::Idle:
            return "idle";
        case Phase::Preparing:
            return "preparing";
        case Phase::Copying:
            return "copying";
        case Phase::Installed:
            return "installed";
    }
    return "?";
}
