#include "platform/window.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// Handle layout: process id in the low kPidBits bits (Linux never hands out a pid of 2^22 or
// more), a per-process counter above it; bit 31 stays clear so handles are positive.
constexpr int kPidBits = 22;
constexpr std::uint32_t kCounterLimit = 1u << (31 - kPidBits);

struct WindowEntry {
    std::shared_ptr<MessageQueue> queue;  // the owner thread's queue
    std::string className;
    std::string title;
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
    static WindowTable* const table = new WindowTable;
    return *table;
}

std::shared_ptr<MessageQueue> QueueOf(HWND hwnd) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(hwnd);
    return it == table.windows.end() ? nullptr : it->second.queue;
}

// Windows of other processes have no route yet; this is where it goes.
bool PostToOtherProcess(const Message&) { return false; }
bool SendToOtherProcess(const Message&, std::uint32_t, LRESULT*) { return false; }

}  // namespace

HWND CreateWindow(std::string className, std::string title, WindowProc proc) {
    const auto pid = static_cast<std::uint32_t>(getpid());
    if (pid >= (1u << kPidBits)) return 0;
    if (!proc) proc = DefWindowProc;
    WindowEntry entry{MessageQueue::Current(), std::move(className), std::move(title),
                      std::make_shared<const WindowProc>(std::move(proc))};

    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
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
        queue = std::move(it->second.queue);
        table.windows.erase(it);
    }
    queue->ForgetWindow(hwnd);
    return true;
}

bool IsWindow(HWND hwnd) { return QueueOf(hwnd) != nullptr; }

std::string GetClassName(HWND hwnd) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(hwnd);
    return it == table.windows.end() ? std::string() : it->second.className;
}

std::string GetWindowText(HWND hwnd) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(hwnd);
    return it == table.windows.end() ? std::string() : it->second.title;
}

bool SetWindowText(HWND hwnd, std::string_view text) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(hwnd);
    if (it == table.windows.end()) return false;
    it->second.title.assign(text);
    return true;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    const Message message{hwnd, msg, w, l};
    const auto queue = QueueOf(hwnd);
    return queue ? queue->Post(message) : PostToOtherProcess(message);
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM w, LPARAM l, std::uint32_t timeoutMs,
                        LRESULT* result) {
    const Message message{hwnd, msg, w, l};
    std::shared_ptr<MessageQueue> queue;
    std::shared_ptr<const WindowProc> proc;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        const auto it = table.windows.find(hwnd);
        if (it != table.windows.end()) {
            queue = it->second.queue;
            proc = it->second.proc;
        }
    }
    if (!queue) return SendToOtherProcess(message, timeoutMs, result);
    if (queue == MessageQueue::Current()) {
        const LRESULT answer = (*proc)(hwnd, msg, w, l);
        if (result) *result = answer;
        return true;
    }
    return queue->Send(message, timeoutMs, result);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    LRESULT result = 0;
    return SendMessageTimeout(hwnd, msg, w, l, kInfinite, &result) ? result : 0;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool SetTimer(HWND hwnd, std::uintptr_t id, std::uint32_t elapseMs) {
    // Shorter periods would only make the owner thread spin.
    constexpr std::uint32_t kMinimumElapseMs = 10;
    const auto queue = QueueOf(hwnd);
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
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    std::erase_if(table.windows,
                  [&](const auto& item) { return item.second.queue.get() == queue; });
}

}  // namespace platform
