#include "core/assistant_client.h"

#include "assistant/protocol.h"
#include "core/resources.h"
#include "platform/elevated_spawn.h"
#include "platform/folder_list.h"
#include "platform/fs.h"
#include "platform/private_file.h"
#include "platform/process.h"
#include "platform/sysroot.h"

namespace {

constexpr int kResourceId = 132;
constexpr const char* kResourceType = "RELAYMATE";
constexpr const char* kMember = "Relaymate.exe";
// How far up from the connected process its parents are followed to the started one (pkexec
// and what it runs through stand between them).
constexpr int kParentDepth = 8;

}  // namespace

CAssistantClient::~CAssistantClient() { pipe_.Close(); }

namespace {

// The private folder's name before its random part. pkexec shows the program's path in its
// password prompt, so the folder says whose installer asks: "Talvora-installer-".
std::string FolderPrefix(const std::string& productName) {
    std::string prefix;
    for (const char c : productName) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (plain && prefix.size() < 40) prefix += c;
    }
    if (prefix.empty() || prefix.front() == '.') return "Relaymate-";
    return prefix + "-installer-";
}

}  // namespace

bool CAssistantClient::WriteOut(const std::string& productName) {
    log_("Put Relaymate to temp .. ", false);
    if (path_.empty()) {
        int error = 0;
        folder_ = platform::CreatePrivateFolder(platform::UserTempDirectory(),
                                                FolderPrefix(productName), &error);
        if (folder_.empty()) {
            log_("Fail (cannot create a private folder in " + platform::UserTempDirectory() +
                     ": error " + std::to_string(error) + ")",
                 true);
            return false;
        }
        // The folder's random part makes the file name, and so the pipe name, this run's own.
        const std::string suffix = folder_.substr(folder_.size() - 6);
        path_ = folder_ + "/Relaymate" + suffix + ".exe";
    }
    if (!WriteResourceMember(kResourceId, kResourceType, kMember, path_) ||
        !platform::SetExecutable(path_)) {
        log_("Fail (cannot write " + path_ + ")", true);
        return false;
    }
    log_("OK", true);
    return true;
}

bool CAssistantClient::Start(platform::HWND window) {
    const std::string name = assistant::PipeNameFor(path_);
    log_("Pipe name: " + name, true);
    if (!pipe_.Create(name)) {
        log_(" create .. Fail (" + pipe_.Error() + ")", true);
        return false;
    }
    log_(" create .. OK", true);
    log_("Run Relaymate .. ", false);
    std::string failure;
    pid_ = spawn_(path_, std::to_string(window), folder_, failure);
    log_(pid_ > 0 ? "OK" : failure.empty() ? "Fail" : "Fail (" + failure + ")", true);
    awaiting_ = pid_ > 0;
    ended_ = false;
    exitCode_ = -1;
    return pid_ > 0;
}

CAssistantClient::Watch CAssistantClient::Poll(std::uint32_t nowMs) {
    if (!awaiting_) {
        // The result is in; the process is still collected once it has ended.
        if (!ended_ && pid_ > 0) ended_ = platform::WaitProcess(pid_, 0, &exitCode_);
        return ended_ || pid_ <= 0 ? Watch::Idle : Watch::Working;
    }
    if (!ended_) {
        int code = -1;
        if (!platform::WaitProcess(pid_, 0, &code)) return Watch::Working;
        ended_ = true;
        exitCode_ = code;
        endedAtMs_ = nowMs;
        log_("Relaymate ended with exit status " + std::to_string(code), true);
    }
    // pkexec's own refusal: the assistant never ran, so nothing of it is on the way.
    if (platform::IsRefusedElevation(exitCode_)) {
        awaiting_ = false;
        return Watch::Refused;
    }
    if (nowMs - endedAtMs_ < kResultGraceMs) return Watch::Working;
    awaiting_ = false;
    return Watch::Vanished;
}

bool CAssistantClient::Send(const std::string& message) {
    if (!pipe_.IsOpen()) return false;
    // The assistant connected before it reported its start; take its connection.
    if (!pipe_.WaitForClient(5000)) return false;
    if (!PeerIsStartedAssistant()) {
        pipe_.Close();
        return false;
    }
    return pipe_.Write(message.data(), message.size());
}

bool CAssistantClient::PeerIsStartedAssistant() {
    const int peer = pipe_.PeerProcessId();
    peerRefused_ = false;
    if (peer > 0 && !path_.empty() && platform::ExecutablePathOf(peer) == path_) return true;
    // Started through pkexec, the assistant is the started process or one of its descendants.
    int pid = peer;
    for (int depth = 0; pid > 1 && depth < kParentDepth; ++depth) {
        if (pid == pid_) return true;
        pid = platform::ParentProcessId(pid);
    }
    peerRefused_ = true;
    log_("Relaymate pipe: refused the client process " + std::to_string(peer) +
             ": it is not the assistant started as process " + std::to_string(pid_) + " (" + path_ +
             ")",
         true);
    return false;
}

void CAssistantClient::SendCancel() {
    log_("Send cancel to Relaymate", true);
    if (!pipe_.IsOpen()) return;
    const unsigned char word[4] = {assistant::eLauncherCmd_Cancel, 0, 0, 0};
    pipe_.Write(word, sizeof word);
}

void CAssistantClient::DeleteFromTemp() {
    if (path_.empty()) return;
    log_("Delete Relaymate from temp", true);
    platform::DeleteFile(path_);
    if (!folder_.empty()) platform::RemoveEmptyFolder(folder_);
    path_.clear();
    folder_.clear();
}
