// The controller's side of release signatures: the keys the launcher carries, the signature
// file fetched with the manifest, and the digests a signed release must give.
#include "core/logic.h"
#include "core/string_ids.h"
#include "update/self_update.h"

void CLogic::ReadReleaseKeys() {
    if (!OwnReleaseKeys(releaseKeys_, releaseKeysError_)) {
        Log("release signatures: on, but " + releaseKeysError_);
        return;
    }
    releaseKeysError_.clear();
    if (releaseKeys_.empty()) {
        Log("release signatures: off");
    } else {
        Log("release signatures: on, key " + FormatReleaseKeyIds(releaseKeys_));
    }
}

void CLogic::RequestSignature() {
    if (!releaseKeysError_.empty()) {
        RefuseRelease(releaseKeysError_);
        return;
    }
    if (!downloader_.DownloadSignature(downloads_.DownloadPath() + kSignatureFileName)) {
        OnNetworkError(CDownloader::kRequestSignature, 0, 0);
    }
}

void CLogic::OnSignatureReceived(const CBuffer& body) {
    const std::string_view text(reinterpret_cast<const char*>(body.Data()), body.Size());
    const SignatureCheck check = VerifyManifestSignature(manifests_->NewText(), text, releaseKeys_);
    if (!check.ok) {
        RefuseRelease(check.reason);
        return;
    }
    downloads_.SetAttempts(0);
    Log("release signature: verified, key " + check.keyId);
    // Stored beside update.xml with it, for the check of the stored copy under "/fast".
    manifests_->SetNewSignature(std::string(text));
    ManifestAccepted();
}

void CLogic::RefuseRelease(const std::string& reason) {
    Log("release signature: refused, " + reason);
    ShowMessage(String(str::kInvalidUpdateInfo) + "\n" + reason, MessageKind::Fatal,
                MessageButtons::Ok);
}

bool CLogic::DigestsPresent(const CheckResult& result) {
    if (!SignaturesOn()) return true;
    if (result.code == CCheckerThread::kCheckLauncherOnly) {
        LauncherInfo launcher;
        if (checker_ && checker_->NewManifest().ReadLauncherInfo(launcher) &&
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
