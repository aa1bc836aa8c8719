// UpdateFlow: the road from the server's manifest to the running game, for an installation, an
// update and each task of a client's download request. It owns the manifests (new and stored),
// the installation checker, the applications offered with the release and the installation's
// application list, the download orchestration (downloads, unpacking), the check's result while
// the shortcut refresh runs before the download, and the watcher of the started client. The
// controller drives it on the dialog thread (core/logic_check.cpp, logic_download.cpp,
// logic_install.cpp, logic_client.cpp); its workers report through the dialog's queue.
//
//   Idle -> Manifest [-> Signature] -> Checking -> ServerInfo [-> WaitingForIcons]
//        -> Downloading -> Finishing          (a client's next task: Finishing -> Checking)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/log_sink.h"
#include "core/client_launch.h"
#include "core/flow_phase.h"
#include "install/app_list.h"
#include "update/app_info.h"
#include "update/checker_thread.h"
#include "update/download_orchestrator.h"
#include "update/manifest.h"

class UpdateFlow {
public:
    enum class Phase {
        Idle,             // nothing asked of the server yet
        Manifest,         // the manifest is requested
        Signature,        // the manifest's signature is requested
        Checking,         // the installation is checked against the manifest
        ServerInfo,       // the check's result is known: the wizard or the download follows
        WaitingForIcons,  // the helper brings the shortcuts up to date; the download waits
        Downloading,      // packages are downloaded and unpacked
        Finishing,        // the release is in place: actions, applications, the client's start
    };
    static const char* Describe(Phase phase);

    UpdateFlow(LogSink log, std::size_t storeSpillBound)
        : manifests(std::make_unique<CManifestTexts>(log)),
          downloads(storeSpillBound),
          phase_("Update", Phase::Idle, &Describe, log) {}

    Phase Get() const { return phase_.Get(); }
    bool Is(Phase phase) const { return phase_.Is(phase); }
    // The one way the phase changes; logged.
    void SetPhase(Phase next) { phase_.Set(next); }

    std::unique_ptr<CManifestTexts> manifests;
    std::unique_ptr<CCheckerThread> checker;
    std::vector<OfferedApp> offeredApps;
    bool serverInfoReady = false;  // the check reported the server's information once
    // The installation's application list (applist.dat): external applications recorded there
    // are not offered again; it follows the install folder.
    CAppList appList;
    DownloadOrchestrator downloads;
    // Whether the additional applications' shortcuts must be refreshed before the download, and
    // the check's result that waits for it (WaitingForIcons).
    bool iconsNeedUpdate = false;
    std::optional<CheckResult> afterIcons;
    // The client's start: the watcher waits for it to report that it is up.
    std::unique_ptr<CClientWatcher> clientWatcher;
    std::uint32_t clientStartTimeoutMs = kClientStartTimeoutMs;

private:
    FlowPhase<Phase> phase_;
};
