/*
 * Keeps the silent session's flags and its phase in step. SetFlag ignores unchanged values and
 * logs changes while the session is active. It moves the phase when active or silentExit changes.
 */
#include "core/silent_session.h"

SilentSession::SilentSession(LogSink log)
    : log_(log), phase_("Silent", Phase::Off, &Describe, log) {}

SilentSession::~SilentSession() = default;

const char* SilentSession::Describe(Phase phase) {
    switch (phase) {
        case Phase::Off:
            return "off";
        case Phase::Downloading:
            return "downloading";
        case Phase::Leaving:
            return "leaving";
    }
    return "?";
}

void SilentSession::SetFlag(bool SilentSession::*flag, bool value, const char* name) {
    if (this->*flag == value) return;
    this->*flag = value;
    if (active || flag == &SilentSession::active) {
        log_(std::string("[silent] ") + name + (value ? ": on" : ": off"));
    }
    if (flag == &SilentSession::active) {
        // For example: active turning on while silentExit is set gives Leaving. active turning off
        // gives Off, whatever silentExit says. silentExit changing while inactive leaves the phase
        // as it is.
        phase_.Set(value ? (silentExit ? Phase::Leaving : Phase::Downloading) : Phase::Off);
    } else if (flag == &SilentSession::silentExit && active) {
        phase_.Set(value ? Phase::Leaving : Phase::Downloading);
    }
}
