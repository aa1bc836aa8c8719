// The controller's side of the launcher's self-update: finishing a replacement at start and the
// start of a new build once it is in place. The download of the build and its check belong to
// the download orchestration.
#include "core/logic.h"
#include "core/string_ids.h"
#include "update/self_update.h"

bool CLogic::ReplaceLoaderStep() {
    ReplaceLoaderRun run;
    run.executablePath = ExecutablePath();
    run.installFolder = run_.installFolder;
    run.fast = run_.fast;
    run.log = log_.Sink();
    run.showRestarting = [this] { ShowStatusPage(StatusPhase::Restarting); };
    switch (ReplaceLoader(run)) {
        case ReplaceResult::Continue:
            return true;
        case ReplaceResult::Restarted:
            Quit();
            return false;
        case ReplaceResult::Failed:
            ShowStringMessage(str::kCannotStartLauncher, MessageKind::Fatal, MessageButtons::Ok);
            return false;
    }
    return false;
}

void CLogic::StartNewLauncher() {
    ShowStatusPage(StatusPhase::Launching);
    if (StartNewBuild(run_.installFolder, run_.fast, log_.Sink())) {
        Quit();
    } else {
        ShowStringMessage(str::kCannotStartLauncher, MessageKind::Fatal, MessageButtons::Ok);
    }
}
