/*
 * Names each update phase for the phase tracker, which is handed Describe as its naming function;
 * the switch covers every enumerator, so "?" comes back only for a value outside them.
 */
#include "core/update_flow.h"

const char* UpdateFlow::Describe(Phase phase) {
    switch (phase) {
        case Phase::Idle:
            return "idle";
        case Phase::Manifest:
            return "manifest";
        case Phase::Signature:
            return "signature";
        case Phase::Checking:
            return "checking";
        case Phase::ServerInfo:
            return "server information";
        case Phase::WaitingForIcons:
            return "waiting for the shortcuts";
        case Phase::Downloading:
            return "downloading";
        case Phase::Finishing:
            return "finishing";
    }
    return "?";
}
