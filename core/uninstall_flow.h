// UninstallFlow: the removal of an installation. It owns the mutex that marks an uninstalling
// launcher and the worker that removes a portable installation (a standard one is removed by the
// elevated helper). The controller drives it on the dialog thread (core/logic_uninstall.cpp); the
// worker reports through the dialog's queue.
//
//   Idle -> Asking (the question, or the temporary copy started) -> Removing -> Done
#pragma once

#include <memory>

#include "common/log_sink.h"
#include "core/flow_phase.h"
#include "install/uninstaller_thread.h"
#include "platform/named_mutex.h"

class UninstallFlow {
public:
    enum class Phase {
        Idle,      // not uninstalling
        Asking,    // the question is shown (or the temporary copy takes over)
        Removing,  // the helper or the worker removes the installation
        Done,      // the result page
    };
    static const char* Describe(Phase phase);

    explicit UninstallFlow(LogSink log) : phase_("Uninstall", Phase::Idle, &Describe, log) {}

    Phase Get() const { return phase_.Get(); }
    bool Is(Phase phase) const { return phase_.Is(phase); }
    // The one way the phase changes; logged.
    void SetPhase(Phase next) { phase_.Set(next); }

    platform::NamedMutex instanceMutex;  // held only by uninstalling launchers
    std::unique_ptr<CUninstallerThread> worker;

private:
    FlowPhase<Phase> phase_;
};
