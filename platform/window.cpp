/*
 * Keeps a process-wide table of the windows this process created, each bound to the message queue
 * of the thread that created it, and routes messages, tasks and timers to that queue. A handle
 * encodes the id of the process that created it. A handle missing from the table is therefore
 * either one of ours that is gone or one owned by another process, and only the latter is passed
 * to the endpoint layer. A send to a window owned by the calling thread calls its procedure
 * directly instead of queuing. Publishing makes a local window reachable from other processes, and
 * destroying it removes both its table entry and its endpoint.
 */
#include "platform/window.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/window_endpoint.h"
#include "platform/window_remote.h"

namespace platform {
namespace {

// Handle layout: process id in the low kPidBits bits (Linux never hands out a pid of 2^22 or
// more), a per-process counter above it; bit 31 stays clear so handles are positive.
constexpr int kPidBits = 22;
// With 22 pid bits, 9 counter bits remain below bit 31, so at most 512 windows of one process can
// exist at once.
constexpr std::uint32_t kCounterLimit = 1u << (31 - kPidBits);

struct WindowEntry {
    std::shared_ptr<MessageQueue> queue;  // the owner thread's queue
    std::string className;
    std::string title;
    // Shared so that a caller holding a copy can still run the procedure after the window is
    // destroyed and its entry erased.
    std::shared_ptr<const WindowProc> proc;
};

// The process-wide window table, shared by every thread. Never destroyed: a thread abandoned at
// shutdown may still touch it while static objects are being torn down.
struct WindowTable {
    std::mutex mutex;  // guards windows and nextCounter
    std::unordered_map<HWND, WindowEntry> windows;
    std::uint32_t nextCounter = 0;
};

WindowTable& Table() {
    // A function-local static, so its first initialisation is thread-safe.
    static WindowTable* const table = new WindowTable;
    return *table;
}

// The owner queue and procedure of a window of this process; both empty for any other window.
struct LocalWindow {
    std::shared_ptr<MessageQueue> queue;
    std::shared_ptr<const WindowProc> proc;
};

LocalWindow FindLocalWindow(HWND hwnd) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(hwnd);
    if (it == table.windows.end()) return {};
    // Both pointers are copied under the lock, so the caller may use them after the lock is
    // released even if the window is destroyed meanwhile.
    return {it->second.queue, it->second.proc};
}

std::shared_ptr<MessageQueue> QueueOf(HWND hwnd) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(hwnd);
    return it == table.windows.end() ? nullptr : it->second.queue;
}

// A handle carries the id of the process that created it; one of ours that is not in the table
// is gone, and no other process can answer for it.
bool IsOwnHandle(HWND hwnd) {
    // Example: pid 1234 with counter 3 gives the handle (3 << 22) | 1234, and masking the low 22
    // bits gives back 1234.
    return (static_cast<std::uint32_t>(hwnd) & ((1u << kPidBits) - 1)) ==
           static_cast<std::uint32_t>(getpid());
}

bool PostToOtherProcess(const Message& msg, wire::FrameKind kind) {
    // One of our own handles that missed the local table is a destroyed window, so it fails here
    // instead of reaching the endpoint layer.
    if (IsOwnHandle(msg.hwnd)) return false;
    return endpoint::PostRemote(msg.hwnd, kind, msg.message, msg.wParam, msg.lParam);
}

bool SendToOtherProcess(const Message& msg, std::uint32_t timeoutMs, LRESULT* result) {
    if (IsOwnHandle(msg.hwnd)) return false;
    return endpoint::SendRemote(msg.hwnd, msg.message, msg.wParam, msg.lParam, timeoutMs, result);
}

}  // namespace

HWND CreateWindow(std::string className, std::string title, WindowProc proc) {
    const auto pid = static_cast<std::uint32_t>(getpid());
    // A pid that does not fit in 22 bits cannot be encoded in a handle, so no window is created.
    if (pid >= (1u << kPidBits)) return 0;
    if (!proc) proc = DefWindowProc;
    // The window belongs to the calling thread's queue; its posted messages are dispatched only on
    // that thread.
    WindowEntry entry{MessageQueue::Current(), std::move(className), std::move(title),
                      std::make_shared<const WindowProc>(std::move(proc))};

    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Tries each counter value at most once, starting after the last one handed out, so a freed
    // handle is reused as late as possible; returns 0 when all 512 are taken.
    for (std::uint32_t i = 0; i < kCounterLimit; ++i) {
        const std::uint32_t counter = (table.nextCounter + i) % kCounterLimit;
        const auto hwnd = static_cast<HWND>((counter << kPidBits) | pid);
        if (table.windows.count(hwnd) != 0) continue;
        table.nextCounter = (counter + 1) % kCounterLimit;
        table.windows.emplace(hwnd, std::move(entry));
        return hwnd;
    }
    return 0;
}

bool DestroyWindow(HWND hwnd) {
    std::shared_ptr<MessageQueue> queue;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        const auto it = table.windows.find(hwnd);
        if (it == table.windows.end()) return false;
        // The queue is moved out before the entry is erased, so ForgetWindow can run after the
        // lock is released.
        queue = std::move(it->second.queue);
        table.windows.erase(it);
    }
    // Runs after the entry is gone, so a racing PostMessage already fails to find the window.
    endpoint::Unpublish(hwnd);
    queue->ForgetWindow(hwnd);
    return true;
}

bool IsWindow(HWND hwnd) {
    if (QueueOf(hwnd)) return true;
    // Only foreign handles are looked up among other processes' endpoints.
    return !IsOwnHandle(hwnd) && endpoint::ReadLiveEndpoint(hwnd).has_value();
}

std::string GetClassName(HWND hwnd) {
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        const auto it = table.windows.find(hwnd);
        if (it != table.windows.end()) return it->second.className;
    }
    // A destroyed handle of our own yields an empty name without asking other processes.
    if (IsOwnHandle(hwnd)) return std::string();
    const auto info = endpoint::ReadLiveEndpoint(hwnd);
    return info ? info->className : std::string();
}

std::string GetWindowText(HWND hwnd) {
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        const auto it = table.windows.find(hwnd);
        if (it != table.windows.end()) return it->second.title;
    }
    if (IsOwnHandle(hwnd)) return std::string();
    const auto info = endpoint::ReadLiveEndpoint(hwnd);
    return info ? info->title : std::string();
}

bool SetWindowText(HWND hwnd, std::string_view text) {
    std::string className;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        const auto it = table.windows.find(hwnd);
        if (it == table.windows.end()) return false;
        it->second.title.assign(text);
        className = it->second.className;
    }
    // Other processes read the title from the endpoint's info.
    endpoint::UpdateInfo(hwnd, className, std::string(text));
    return true;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    // WM_TASK is refused here; tasks go through PostTask and SendTask, which carry the task in the
    // message.
    if (msg == WM_TASK) return false;
    const Message message{hwnd, msg, w, l, nullptr};
    const auto queue = QueueOf(hwnd);
    return queue ? queue->Post(message) : PostToOtherProcess(message, wire::FrameKind::kPost);
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM w, LPARAM l, std::uint32_t timeoutMs,
                        LRESULT* result) {
    if (msg == WM_TASK) return false;
    const Message message{hwnd, msg, w, l, nullptr};
    const auto [queue, proc] = FindLocalWindow(hwnd);
    if (!queue) return SendToOtherProcess(message, timeoutMs, result);
    // A window of the calling thread runs its procedure inline; queuing would wait on a queue that
    // only this thread drains.
    if (queue == MessageQueue::Current()) {
        const LRESULT answer = (*proc)(hwnd, msg, w, l);
        if (result) *result = answer;
        return true;
    }
    return queue->Send(message, timeoutMs, result);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    LRESULT result = 0;
    // A failed send also yields 0, the same value as a procedure that answered 0.
    return SendMessageTimeout(hwnd, msg, w, l, kInfinite, &result) ? result : 0;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool PostTask(HWND hwnd, Task task) {
    if (!task) return false;
    const auto queue = QueueOf(hwnd);
    // Tasks reach only windows of this process; a foreign handle gives false.
    return queue && queue->PostTask(hwnd, std::move(task));
}

bool SendTask(HWND hwnd, Task task, std::uint32_t timeoutMs) {
    if (!task) return false;
    const auto queue = QueueOf(hwnd);
    if (!queue) return false;
    // Run inline for the same reason as in SendMessageTimeout: waiting on one's own queue would
    // never be served.
    if (queue == MessageQueue::Current()) {
        task.Run();
        return true;
    }
    return queue->SendTask(hwnd, std::move(task), timeoutMs);
}

bool SetTimer(HWND hwnd, std::uintptr_t id, std::uint32_t elapseMs) {
    // Shorter periods would only make the owner thread spin.
    constexpr std::uint32_t kMinimumElapseMs = 10;
    const auto queue = QueueOf(hwnd);
    // Example: an elapseMs of 0 or 5 becomes a 10 ms period, and 50 stays 50.
    return queue && queue->SetTimer(
                        hwnd, id, std::chrono::milliseconds(std::max(elapseMs, kMinimumElapseMs)));
}

bool KillTimer(HWND hwnd, std::uintptr_t id) {
    const auto queue = QueueOf(hwnd);
    return queue && queue->KillTimer(hwnd, id);
}

std::shared_ptr<const WindowProc> FindWindowProc(HWND hwnd) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(hwnd);
    return it == table.windows.end() ? nullptr : it->second.proc;
}

void DestroyWindowsOfQueue(const MessageQueue* queue) {
    std::vector<HWND> gone;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        // Unlike DestroyWindow, this does not call ForgetWindow on the queue; it removes only the
        // table entries and, below, their endpoints.
        std::erase_if(table.windows, [&](const auto& item) {
            if (item.second.queue.get() != queue) return false;
            gone.push_back(item.first);
            return true;
        });
    }
    // Unpublished after the lock is released, as in DestroyWindow.
    for (const HWND hwnd : gone) endpoint::Unpublish(hwnd);
}

bool IsPlatformRemoteMessage(UINT msg) {
    switch (msg) {
        // The messages other processes may send to a published window when no filter is given.
        case WM_COMMAND:
        case WM_COPYDATA:
        case WM_CLOSE:
        case WM_ACTIVATE:
            return true;
        default:
            return false;
    }
}

bool PublishWindow(HWND hwnd, RemoteMessageFilter accepts) {
    std::string className;
    std::string title;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        const auto it = table.windows.find(hwnd);
        if (it == table.windows.end()) return false;
        className = it->second.className;
        title = it->second.title;
    }
    if (!accepts) accepts = IsPlatformRemoteMessage;
    // Table values are copied first, so the endpoint is published without holding the table lock.
    if (!endpoint::Publish(hwnd, className, title, std::move(accepts))) return false;
    // Destroyed meanwhile by another thread: its endpoint must not outlive it.
    if (!QueueOf(hwnd)) {
        endpoint::Unpublish(hwnd);
        return false;
    }
    return true;
}

std::vector<HWND> EnumWindows() { return endpoint::ListLiveEndpoints(); }

int GetWindowProcessId(HWND hwnd) {
    // Any window in the table belongs to this process.
    if (QueueOf(hwnd)) return static_cast<int>(getpid());
    if (IsOwnHandle(hwnd)) return 0;
    const auto info = endpoint::ReadLiveEndpoint(hwnd);
    return info ? info->pid : 0;
}

bool SendNotifyMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_TASK) return false;
    const Message message{hwnd, msg, w, l, nullptr};
    const auto [queue, proc] = FindLocalWindow(hwnd);
    // Foreign windows get a notify frame, which carries no reply.
    if (!queue) return PostToOtherProcess(message, wire::FrameKind::kNotify);
    if (queue == MessageQueue::Current()) {
        (*proc)(hwnd, msg, w, l);
        return true;
    }
    // Nobody waits for the result, so the owner thread may take it with its posted messages.
    return queue->Post(message);
}

bool SendCopyData(HWND hwnd, HWND sender, std::uintptr_t kind, const void* data, std::uint32_t size,
                  std::uint32_t timeoutMs, LRESULT* result) {
    // The struct lives on this stack frame, so lParam points to it only while SendMessageTimeout
    // runs; a post could not carry it. wParam carries the sender handle.
    COPYDATASTRUCT copy;
    copy.dwData = kind;
    copy.cbData = size;
    copy.lpData = data;
    return SendMessageTimeout(hwnd, WM_COPYDATA, static_cast<WPARAM>(sender),
                              reinterpret_cast<LPARAM>(&copy), timeoutMs, result);
}

// Posted, so the caller never waits for the window to act on the activation.
bool ActivateWindow(HWND hwnd) { return PostMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, 0); }

}  // namespace platform
