// The controller's network side: the transport and the downloader, the manifest and license
// requests, network errors and the retry timers.
#include <cstdio>

#include "common/messages.h"
#include "core/logic.h"
#include "core/string_ids.h"
#include "netex/net_transport.h"
#include "platform/message_queue.h"
#include "platform/thread_name.h"
#include "platform/window.h"
#include "skin/control_ids.h"

namespace {

// StopNetwork waits at most this long for the downloader to detach; if Detach gives up, the log
// says "timed out" and the transport is shut down anyway.
constexpr std::uint32_t kDetachTimeoutMs = 5000;

}  // namespace

void CLogic::StartNetwork() {
    ShowStatusPage(StatusPhase::GettingServerInfo);
    server_.transport = std::make_unique<NetEx::CNetTransport>();
    NetEx::CHttxOpenParams params;
    params.agent = "MSIE7.0";
    // A transport that fails to start or open stays set, but the session never becomes Ready:
    // RequestLicense then does nothing and StopNetwork skips the detach, yet still shuts the
    // transport down and resets it.
    if (!server_.transport->Start() || !server_.transport->OpenHttx(params)) return;
    Log("Net transport successfully initialized");
    if (settings_.logHttp) {
        auto logParams = std::make_unique<NetEx::CNetLogParams>();
        logParams->flush = true;
        server_.transport->SetHttxLogParams(std::move(logParams));
    }
    // The build's own location stays unless the surroundings name another.
    if (!env_.serverListUrl.empty()) server_.downloader.SetServerListLocation(env_.serverListUrl);
    // The downloader gets only a raw pointer while server_.transport keeps ownership, which is why
    // StopNetwork detaches the downloader before it shuts the transport down and resets it.
    server_.downloader.Setup(server_.transport.get(), "CLogic thread", log_.Sink(), this,
                             DialogWindow());
    platform::SetCurrentThreadName("CLogic thread");
    Log("Downloader successfully initialized");
    server_.downloader.SetBaseUrl(install_.choices.serverUrl);
    server_.SetPhase(ServerSession::Phase::Ready);
    ReadReleaseKeys();
}

void CLogic::StopNetwork() {
    if (server_.Is(ServerSession::Phase::Ready)) {
        Log("Downloader uninit .. ", false);
        Log(server_.downloader.Detach(kDetachTimeoutMs) ? "OK" : "timed out");
    }
    if (server_.transport) {
        Log("Net transport shutdown .. ", false);
        Log(server_.transport->Shutdown() ? "OK" : "timed out");
        server_.transport.reset();
        DropPendingMessages();
    }
    // After the reset above the transport is always null here, so only the phase decides: a
    // session still Off, such as one whose transport failed to start, stays Off, and any other
    // becomes Stopped.
    if (!server_.Is(ServerSession::Phase::Off) || server_.transport) {
        server_.SetPhase(ServerSession::Phase::Stopped);
    }
}

void CLogic::DropPendingMessages() {
    // Requests that finished while the loop was ending still travel in the downloader's tasks;
    // discarded here, each task destroys its request. The downloader stops posting first: a
    // request finishing after this drain is deleted on the transport thread, not posted into a
    // queue nobody reads again.
    server_.downloader.StopPosting();
    // The loop ends once PeekMessage finds nothing more; nothing it returns is dispatched.
    platform::Message message;
    while (platform::PeekMessage(message)) {
    }
}

void CLogic::RequestManifest() {
    update_.SetPhase(UpdateFlow::Phase::Manifest);
    // A request that cannot be sent (no usable server address) fails like one that got no
    // answer, so the retries and, in the end, the message box follow.
    if (!server_.downloader.DownloadUpdateXml(update_.downloads.DownloadPath() +
                                              update_.manifests->RequestName())) {
        // With error code and HTTP status both 0 the 404 fallback never applies: one failed
        // attempt is counted and the retry timer is armed.
        OnNetworkError(CDownloader::kRequestManifest, 0, 0);
    }
}

void CLogic::RequestLicense() {
    // Before the session is Ready the request is dropped silently, so the license is not marked
    // failed either.
    if (!server_.Is(ServerSession::Phase::Ready)) return;
    server_.downloader.DownloadLicense(settings_.urlLicense + "?LANG=" + languages_.CurrentCode());
}

void CLogic::ShowAttempt(int attempts) {
    // Counts below one show nothing, so a retry after the plain-form fallback has reset the count
    // to zero shows no number.
    if (attempts < 1) return;
    BindText(settings_.singlePageMode ? kSingleInstallTextProgressInfo : kProgressInfo,
             {TextPiece::String(str::kAttempt), TextPiece::Int(attempts)});
}

bool CLogic::RetryManifest() {
    if (dialog_) dialog_->SetControlText(kFirstpageInfo, "");
    const int attempts = update_.downloads.Attempts();
    // Attempts counts the failures OnNetworkError recorded; at kMaxAttempts no request is sent,
    // and false makes OnTimer show the last error with Retry and Cancel.
    if (attempts >= DownloadOrchestrator::kMaxAttempts) return false;
    Log("continue downloading xml attempt #" + std::to_string(attempts));
    ShowAttempt(attempts);
    RequestManifest();
    return true;
}

// The three watch timers keep running; only the continue-download and retry-manifest timers are
// one-shot, killed below on their first tick.
platform::LRESULT CLogic::OnTimer(platform::WPARAM id) {
    if (id == msg::kTimerClientWatch) {
        OnClientWatchTimer();
        return 0;
    }
    if (id == msg::kTimerAssistantWatch) {
        OnAssistantWatchTimer();
        return 0;
    }
    if (id == msg::kTimerRequesterWatch) {
        OnRequesterWatchTimer();
        return 0;
    }
    if (id != msg::kTimerContinueDownload && id != msg::kTimerRetryManifest) return 0;
    platform::KillTimer(DialogWindow(), id);  // one shot
    // Killing comes before the quit test, so a tick that arrives while quitting neither repeats
    // nor starts network work.
    if (quitting_) return 0;
    if (id == msg::kTimerContinueDownload) {
        FollowDownload(update_.downloads.Continue());
    } else if (!RetryManifest()) {
        ShowMessage(server_.errorText, MessageKind::ManifestFailed, MessageButtons::RetryCancel);
    }
    return 0;
}

void CLogic::OnLicenseReceived(const CBuffer& body) {
    Log("License Received");
    std::string text;
    // A reply that does not parse counts as a license failure with no codes: the license is marked
    // failed, and on the terms page Retry and Cancel are offered.
    if (!ParseLicenseReply(body, text)) {
        OnNetworkError(CDownloader::kRequestLicense, 0, 0);
        return;
    }
    LicenseState& license = wizard_.License();
    license.text = std::move(text);
    license.failed = false;
    Log("License Ready");
    // license.ready still holds its earlier value here: the terms page is shown for the first
    // license once the server info is in, or for any license that arrives while the terms page is
    // current.
    if ((update_.serverInfoReady && !license.ready) || wizard_.Current().step == step::kTerms) {
        wizard_.ShowTermsPage();
    }
    license.ready = true;
}

void CLogic::OnManifestReceived(const CBuffer& body) {
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(body.Data()), body.Size());
    if (!update_.manifests->Receive(text, error)) {
        Log(error);
        ShowStringMessage(str::kInvalidUpdateInfo, MessageKind::Fatal, MessageButtons::Ok);
        return;
    }
    // With signatures on, acceptance waits for the signature request; ManifestAccepted is not
    // reached on this path.
    if (SignaturesOn()) {
        RequestSignature();
        return;
    }
    ManifestAccepted();
}

void CLogic::ManifestAccepted() {
    if (run_.mode == rmUpdate) update_.manifests->LoadOld();
    StartCheck();
}

void CLogic::OnQuitRequested() { Quit(); }

void CLogic::OnNetworkError(int requestId, int errorCode, int httpStatus) {
    std::string requestName;
    if (requestId == CDownloader::kRequestLicense) {
        requestName = "License";
    } else if (requestId == CDownloader::kRequestManifest) {
        requestName = update_.manifests->RequestName();
    } else if (requestId == CDownloader::kRequestSignature) {
        requestName = kSignatureFileName;
    } else {
        requestName = update_.downloads.CurrentName();
    }
    const std::string systemText = NetworkErrorText(errorCode);
    const std::string text =
        FormatNetworkError(String(str::kNetworkError), requestName, errorCode, httpStatus);
    if (requestId == CDownloader::kRequestManifest || requestId == CDownloader::kRequestRange ||
        requestId == CDownloader::kRequestSignature) {
        LogNewLine();
        Log("Network error, Request: " + requestName);
        Log("  .. System error code: " + std::to_string(errorCode) + ", " + systemText);
        Log("  .. Http error code: " + std::to_string(httpStatus));
        LogNewLine();
    }
    const platform::HWND window = DialogWindow();
    switch (requestId) {
        case CDownloader::kRequestLicense:
            wizard_.License().error = text;
            wizard_.License().failed = true;
            if (wizard_.Current().step == step::kTerms) {
                ShowMessage(text, MessageKind::LicenseFailed, MessageButtons::RetryCancel);
            }
            break;
        case CDownloader::kRequestManifest:
            // An archived manifest answered with 404 falls back to the plain form with the count
            // reset to zero, so that form gets the full number of attempts; any other failure
            // counts one.
            if (update_.manifests->Archived() && httpStatus == 404) {
                update_.manifests->UsePlainForm();
                update_.downloads.SetAttempts(0);
                Log("update.rxml not found, trying to download update.xml");
            } else {
                update_.downloads.CountFailedAttempt();
            }
            server_.errorText = text;
            platform::SetTimer(window, msg::kTimerRetryManifest, env_.retryDelayMs);
            break;
        case CDownloader::kRequestSignature:
            // A missing signature refuses the release at once: no attempt is counted and no retry
            // timer is set.
            if (httpStatus == 404) {
                RefuseRelease(std::string("the server has no ") + kSignatureFileName +
                              " beside the manifest: the release is not signed");
                break;
            }
            // The manifest is asked for again with the signature, so both come from one release.
            update_.downloads.CountFailedAttempt();
            server_.errorText = text;
            platform::SetTimer(window, msg::kTimerRetryManifest, env_.retryDelayMs);
            break;
        case CDownloader::kRequestRange:
            update_.downloads.CountFailedAttempt();
            server_.errorText = text;
            // A failed range resumes through the continue-download timer instead of asking for the
            // manifest again.
            platform::SetTimer(window, msg::kTimerContinueDownload, env_.retryDelayMs);
            break;
        default:
            break;
    }
}
