// The controller's side of a running game client's download requests: the connection to the
// client's pipe, the tasks it announces, the queue they wait in and the report of each finished
// task. Everything runs on the dialog thread; the queue is the controller's own.
#include <string>

#include "common/messages.h"
#include "core/logic.h"
#include "core/task_text.h"
#include "platform/text.h"
#include "platform/window.h"
#include "update/record_file.h"

namespace {

// The client writes a task's text before it announces it, so the bytes are there when the
// announcement is handled; a client that announces more than it wrote holds the dialog no longer
// than this.
constexpr std::uint32_t kTaskReadTimeoutMs = 1000;
// How often the launcher looks whether the client it serves is still there.
constexpr std::uint32_t kRequesterWatchMs = 1000;

}  // namespace

void CLogic::ConnectRequester() {
    if (requests_.Connected()) {
        // Connected already: the check of the current task goes on as after the shortcuts page.
        OnNextIcons();
        return;
    }
    if (dialog_) dialog_->ShowStepCounter(false);
    const std::string name = "launcher_" + std::to_string(run_.requesterWindow);
    requests_.SetPhase(ClientRequestsFlow::Phase::Connecting);
    Log("Init pipe: " + name, false);
    // The outcome ends the log line before anything else writes to the log.
    if (requests_.pipe.Open(name)) {
        Log(" .. ok");
        platform::SetTimer(DialogWindow(), msg::kTimerRequesterWatch, kRequesterWatchMs);
        ShowWaitingForClient();
        platform::PostMessage(run_.requesterWindow, msg::kDownloadReady,
                              static_cast<platform::WPARAM>(DialogWindow()), 0);
        return;
    }
    Log(" .. fail");
    Log("  " + requests_.pipe.Error());
    requests_.SetPhase(ClientRequestsFlow::Phase::Ended);
    platform::PostMessage(run_.requesterWindow, msg::kDownloadReady,
                          static_cast<platform::WPARAM>(DialogWindow()), 1);
    Quit();
}

void CLogic::OnRequesterWatchTimer() {
    // A client that ended (or crashed) without saying "nothing more" asks for nothing again: the
    // task being worked on is finished, then the launcher ends instead of waiting for good.
    if (Quitting() || platform::IsWindow(run_.requesterWindow) ||
        !requests_.Is(ClientRequestsFlow::Phase::WaitingForTask)) {
        return;
    }
    platform::KillTimer(DialogWindow(), msg::kTimerRequesterWatch);
    Log("The client's window is gone: no more tasks will come");
    requests_.SetPhase(ClientRequestsFlow::Phase::Ended);
    Quit();
}

void CLogic::ShowWaitingForClient() {
    ShowStatusPage(StatusPhase::WaitingClientData);
    requests_.SetPhase(ClientRequestsFlow::Phase::WaitingForTask);
}

platform::LRESULT CLogic::OnDownloadTask(platform::WPARAM id, platform::LPARAM size) {
    // Only a launcher started for a client's download serves tasks.
    if (run_.mode != rmDownload) return 0;
    if (size <= 0) {
        // Our own "queue changed" may find the next task started already: a task announced
        // after the last one completed started it first. The client's "nothing more" ends the
        // launcher, also in the middle of a task.
        const bool own = requests_.ownQueueChecks > 0;
        if (own) --requests_.ownQueueChecks;
        if (!requests_.tasks.empty() && requests_.Is(ClientRequestsFlow::Phase::WaitingForTask)) {
            StartNextTask();
        } else if (!own || requests_.tasks.empty()) {
            requests_.SetPhase(ClientRequestsFlow::Phase::Ended);
            Quit();
        }
        return 0;
    }
    std::string bytes;
    std::string reason;
    TaskText task;
    if (!ReadTaskBytes(size, bytes, reason) || !ParseTaskText(bytes, task, reason)) {
        Log("Task " + std::to_string(id) + " refused: " + reason);
        platform::PostMessage(run_.requesterWindow, msg::kDownloadResult, id, LC_TASK_UNREADABLE);
        return 0;
    }
    // Names fetched by an earlier task of this run, or recorded as additional packages of the
    // installation (kept up to date by every update), need nothing more.
    CRecordFile recorded(run_.installFolder + "/addpkg.dat");
    recorded.Read();
    ClientRequestsFlow::Task queued{id, {}};
    for (std::string& name : task.names) {
        if (requests_.fetchedNames.count(name) == 0 && !recorded.Contains(name)) {
            queued.names.push_back(std::move(name));
        }
    }
    if (!queued.names.empty()) {
        requests_.tasks.push_back(std::move(queued));
        Log("New task received: " + task.text);
    } else {
        Log("New task received: " + task.text + ", (already loaded, skip)");
        platform::PostMessage(run_.requesterWindow, msg::kDownloadResult, id, LC_TASK_COMPLETE);
        if (requests_.tasks.empty()) PostQueueChanged();
    }
    if (requests_.Is(ClientRequestsFlow::Phase::WaitingForTask)) StartNextTask();
    return 0;
}

bool CLogic::ReadTaskBytes(platform::LPARAM size, std::string& bytes, std::string& reason) {
    const auto announced = static_cast<std::uint64_t>(size);
    if (announced > kMaxTaskTextBytes || announced % 2 != 0) {
        // The announced bytes are taken out of the pipe unread, so the next task's text starts
        // where it should (unless the client announced more than it wrote: it is out of step
        // then anyway, and the next read that finds too little is refused as well).
        const std::uint64_t dropped = requests_.pipe.Discard(announced, kTaskReadTimeoutMs);
        reason = announced > kMaxTaskTextBytes
                     ? std::to_string(announced) + " bytes announced, more than the " +
                           std::to_string(kMaxTaskTextBytes) + " a task may have"
                     : "an odd number of bytes announced (" + std::to_string(announced) +
                           "), which is no UTF-16 text";
        reason += "; " + std::to_string(dropped) + " of them were in the pipe and are dropped";
        return false;
    }
    char buffer[kMaxTaskTextBytes + 2];
    if (!requests_.pipe.IsOpen()) {
        reason = "the client's pipe is not open";
        return false;
    }
    if (!requests_.pipe.ReadExact(buffer, announced, kTaskReadTimeoutMs)) {
        reason = "the " + std::to_string(announced) + " announced bytes did not arrive within " +
                 std::to_string(kTaskReadTimeoutMs) + " ms";
        return false;
    }
    bytes.assign(buffer, announced);
    return true;
}

void CLogic::StartNextTask() {
    if (requests_.tasks.empty()) return;
    // Tasks announced while this one is worked on only wait in the queue; the next starts when
    // this one is complete.
    requests_.SetPhase(ClientRequestsFlow::Phase::Working);
    StartCheck();
}

void CLogic::CompleteClientTask() {
    if (requests_.tasks.empty()) return;
    const ClientRequestsFlow::Task task = std::move(requests_.tasks.front());
    requests_.tasks.pop_front();
    // The packs are recorded, so that later updates of the installation keep them up to date.
    CRecordFile recorded(run_.installFolder + "/addpkg.dat");
    recorded.Read();
    for (const std::string& name : task.names) {
        requests_.fetchedNames.insert(name);
        if (!recorded.Add(name)) {
            Log("Add package name " + name + " .. fail: " +
                (platform::Utf16Length(name) > CRecordFile::kMaxNameUnits
                     ? "longer than a record of " + recorded.Path() + " holds"
                     : "cannot write " + recorded.Path()));
        }
    }
    if (recorded.IsCorrupt()) {
        Log(recorded.Path() + " is damaged (its length is no multiple of " +
            std::to_string(CRecordFile::kRecordSize) + " bytes): the packs are not recorded");
    }
    platform::PostMessage(run_.requesterWindow, msg::kDownloadResult, task.id, LC_TASK_COMPLETE);
    ShowWaitingForClient();
    PostQueueChanged();
}

void CLogic::PostQueueChanged() {
    if (platform::PostMessage(DialogWindow(), msg::kDownloadTask, 0, 0)) ++requests_.ownQueueChecks;
}
