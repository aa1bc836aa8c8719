// ServerSession: this run's connection to the update server. It owns the transport (which
// outlives the downloader attached to it), the downloader, the keys a release must be signed
// with, and the text of the last network error (shown once the retries are spent). The
// controller starts and stops it on the dialog thread (core/logic_network.cpp); the transport's
// and the downloader's own threads reach the controller only through the dialog's queue.
//
//   Off -> Ready -> Stopped
//     \-> Stopped (no transport)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "core/flow_phase.h"
#include "update/downloader.h"
#include "update/release_signature.h"

namespace NetEx {
class CNetTransport;
}

class ServerSession {
public:
    enum class Phase {
        Off,      // not started (this run needs no network, or it has not come to it yet)
        Ready,    // the transport runs and the downloader is attached to it
        Stopped,  // the downloader is detached and the transport shut down
    };
    static const char* Describe(Phase phase);

    explicit ServerSession(LogSink log);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    Phase Get() const { return phase_.Get(); }
    bool Is(Phase phase) const { return phase_.Is(phase); }
    // The one way the phase changes; logged.
    void SetPhase(Phase next) { phase_.Set(next); }

    // Whether a manifest must be signed: keys are known, or the key block could not be read
    // (then every release is refused).
    bool SignaturesOn() const { return !releaseKeys.empty() || !releaseKeysError.empty(); }

    std::unique_ptr<NetEx::CNetTransport> transport;
    CDownloader downloader;
    std::string errorText;  // the last network error, shown after the retries
    // The keys a manifest must be signed with (none: not checked); a key block that cannot be
    // read refuses every release.
    std::vector<ReleaseKey> releaseKeys;
    std::string releaseKeysError;

private:
    FlowPhase<Phase> phase_;
};
