// SilentSession: an update downloaded in the background while the game runs. It owns the
// decision taken at the start (how this launcher runs beside another instance of itself), the
// session's flags, and the notification-area icon. Every flag changes through SetFlag, which logs
// it while the session is on; the phase follows the flags. The controller drives it on the dialog
// thread (core/logic_silent.cpp).
//
//   Off -> Downloading -> Leaving (the player chose Exit, or the download is complete) -> Off
#pragma once

#include <memory>
#include <string>

#include "common/log_sink.h"
#include "core/flow_phase.h"
#include "core/silent_mode.h"
#include "platform/ui/tray_icon.h"

class SilentSession {
public:
    enum class Phase {
        Off,          // the launcher downloads in its window (or not at all)
        Downloading,  // downloading silently beside the running game
        Leaving,      // the silent phase has ended: the balloon, the restart or the end follow
    };
    static const char* Describe(Phase phase);

    explicit SilentSession(LogSink log);
    ~SilentSession();

    Phase Get() const { return phase_.Get(); }
    bool Is(Phase phase) const { return phase_.Is(phase); }

    // The one way a flag changes. Outside the silent download the flags follow what the log
    // already tells (the client's start, the dialog shown); there they would only split its
    // lines, so they are logged only while the session is on.
    void SetFlag(bool SilentSession::*flag, bool value, const char* name);

    SilentDecision decision;
    std::unique_ptr<platform::ITrayIcon> tray;

    bool active = false;             // downloading silently now
    bool clientRunFinished = false;  // the client is up (started or found)
    bool silentExit = false;         // the silent phase has ended
    bool downloadFinished = false;   // the background download is complete
    bool trayShown = false;
    bool dialogVisible = false;
    bool watcherRunning = false;  // the client-start watcher waits for the client
    bool startFailed = false;     // the last client start failed
    bool unpackReleased = false;  // the collected packages may be unpacked
    bool capped = false;          // the download speed is capped for the running client

private:
    LogSink log_;
    FlowPhase<Phase> phase_;
};
