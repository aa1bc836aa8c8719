// The controller's side of release signatures: the keys the launcher carries, the signature
// file fetched with the manifest, and the digests a signed release must give.
#include "core/logic.h"
#include "core/string_ids.h"
#include "update/self_update.h"

// Release keys are read once by ReadReleaseKeys into the server state: an empty key set turns
// signatures off, and a read failure is kept as error text. RequestSignature runs in the Signature
// phase of an update. If that error text is set, it refuses the release at once; otherwise it asks
// the downloader for the signature file in the download folder. OnSignatureReceived checks the new
// manifest text against the received body with those keys, then stores the signature beside the
// manifest and accepts the manifest. Every refusal goes through RefuseRelease, which logs and
// shows a fatal message. Once signatures are on, DigestsPresent later demands a SHA-256 digest for
// each queued package, or for the launcher alone.
void CLogic::ReadReleaseKeys() {
    if (!OwnReleaseKeys(server_.releaseKeys, server_.releaseKeysError)) {
        Log("release signatures: on, but " + server_.releaseKeysError);
        return;
    }
    server_.releaseKeysError.clear();
    if (server_.releaseKeys.empty()) {
        Log("release signatures: off");
    } else {
        Log("release signatures: on, key " + FormatReleaseKeyIds(server_.releaseKeys));
    }
}

void CLogic::RequestSignature() {
    update_.SetPhase(UpdateFlow::Phase::Signature);
    if (!server_.releaseKeysError.empty()) {
        RefuseRelease(server_.releaseKeysError);
        return;
    }
    if (!server_.downloader.DownloadSignature(update_.downloads.DownloadPath() +
                                              kSignatureFileName)) {
        OnNetworkError(CDownloader::kRequestSignature, 0, 0);
    }
}

void CLogic::OnSignatureReceived(const CBuffer& body) {
    // The view points into the buffer without copying; the text is copied into a string only when
    // it is stored.
    const std::string_view text(reinterpret_cast<const char*>(body.Data()), body.Size());
    const SignatureCheck check =
        VerifyManifestSignature(update_.manifests->NewText(), text, server_.releaseKeys);
    if (!check.ok) {
        RefuseRelease(check.reason);
        return;
    }
    // The attempt count is reset only after a good signature, so a refused release keeps its
    // count.
    update_.downloads.SetAttempts(0);
    Log("release signature: verified, key " + check.keyId);
    // Stored beside update.xml with it, for the check of the stored copy under "/fast".
    update_.manifests->SetNewSignature(std::string(text));
    ManifestAccepted();
}

void CLogic::RefuseRelease(const std::string& reason) {
    Log("release signature: refused, " + reason);
    ShowMessage(String(str::kInvalidUpdateInfo) + "\n" + reason, MessageKind::Fatal,
                MessageButtons::Ok);
}

bool CLogic::DigestsPresent(const CheckResult& result) {
    if (!SignaturesOn()) return true;
    // A launcher-only update needs only the launcher's digest. If there is no checker or its
    // manifest gives no launcher entry, this check lets the update pass.
    if (result.code == CCheckerThread::kCheckLauncherOnly) {
        LauncherInfo launcher;
        if (update_.checker && update_.checker->NewManifest().ReadLauncherInfo(launcher) &&
            !IsSha256Text(launcher.sha256)) {
            RefuseRelease(std::string("the signed manifest gives no launcherSha256 for ") +
                          kLauncherFileName);
            return false;
        }
        return true;
    }
    for (const DownloadTask& task : result.queue) {
        if (!IsSha256Text(task.sha256)) {
            RefuseRelease("the signed manifest gives no sha256 for the package " + task.name);
            return false;
        }
    }
    return true;
}
