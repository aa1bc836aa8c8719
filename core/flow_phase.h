// FlowPhase: the phase of one of the controller's flows and the one way it changes. Every change
// is logged as "<flow>: <old> -> <new>", so a run's log shows where each flow went and where it
// waited. The flow's thread (the dialog thread) is the only caller.
#pragma once

#include <string>

#include "common/log_sink.h"

template <typename Phase>
class FlowPhase {
public:
    using Describe = const char* (*)(Phase);

    FlowPhase(const char* flow, Phase initial, Describe describe, LogSink log)
        : flow_(flow), phase_(initial), describe_(describe), log_(std::move(log)) {}

    Phase Get() const { return phase_; }
    bool Is(Phase phase) const { return phase_ == phase; }

    void Set(Phase next) {
        if (next == phase_) return;
        log_(std::string(flow_) + ": " + describe_(phase_) + " -> " + describe_(next));
        phase_ = next;
    }

private:
    const char* flow_;
    Phase phase_;
    Describe describe_;
    LogSink log_;
};
