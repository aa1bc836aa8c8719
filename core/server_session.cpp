/*
 * Builds the session's phase tracker, which starts at Off and logs its changes under "Server", and
 * gives each phase the name those log lines use.
 */
#include "core/server_session.h"

#include "netex/net_transport.h"

ServerSession::ServerSession(LogSink log) : phase_("Server", Phase::Off, &Describe, log) {}

// The transport's type is complete here.
ServerSession::~ServerSession() = default;

const char* ServerSession::Describe(Phase phase) {
    switch (phase) {
        case Phase::Off:
            return "off";
        case Phase::Ready:
            return "ready";
        case Phase::Stopped:
            return "stopped";
    }
    // Reached only for a value the switch does not name.
    return "?";
}
