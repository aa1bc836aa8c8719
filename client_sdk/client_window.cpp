// The client's main window: registration, its window procedure (identity handshake, activation,
// download replies), the message pump, the start event and the download requests.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "client_sdk/last_error.h"
#include "client_sdk/launcher_client.h"
#include "client_sdk/task_text.h"
#include "platform/ipc_folder.h"
#include "platform/message_queue.h"
#include "platform/named_event.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/types.h"
#include "platform/window.h"

namespace client_sdk {
namespace {

// The header's numbers must equal the platform's constants, because the window procedure compares
// messages against the platform values while clients and launchers use the header's numbers; any
// mismatch stops the build.
static_assert(LC_WM_COPYDATA == platform::WM_COPYDATA);
static_assert(LC_WM_ACTIVATE == platform::WM_ACTIVATE);
static_assert(LC_WA_ACTIVE == platform::WA_ACTIVE);
// lc_window and HWND are converted into each other with static_cast and serve as the registry key,
// so both types must have the same size.
static_assert(sizeof(lc_window) == sizeof(platform::HWND));

// One registered main window: its identity, the client's callbacks, the download pipe and the
// launcher that answered on it. Created by lc_register_window; used only on the thread that owns
// the window (its window procedure and the download functions run there).
struct ClientWindow {
    std::string shortName;
    lc_callbacks callbacks{};
    // lc_download_open creates this pipe, lc_download_request writes task text into it, and
    // lc_download_close or lc_unregister_window closes it.
    platform::NamedPipe pipe;
    platform::HWND launcher = 0;  // set by a "ready" reply, cleared when the launcher ends
};

// The registered windows by handle.
std::mutex windowsMutex;  // guards windows
// The entries are shared pointers, so a window returned by Find stays alive after
// lc_unregister_window erases it; the window procedure's lambda also holds its own copy.
std::map<platform::HWND, std::shared_ptr<ClientWindow>> windows;

// Looks the handle up under the lock and returns a shared copy, or nullptr for an unknown or
// unregistered handle; callers then use the window without holding the lock.
std::shared_ptr<ClientWindow> Find(lc_window window) {
    std::lock_guard lock(windowsMutex);
    const auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second;
}

// True when the bytes hold a zero-terminated text equal to the short name.
// What the client's window takes from other processes: the launcher's messages, WM_QUIT (ends
// the client's loop with wParam as its code) and, from WM_USER up, the game's own, which reach
// on_message with their parameters as plain numbers. Timers never come from outside.
bool AcceptsFromOtherProcess(platform::UINT msg) {
    // PublishWindow uses this as its filter for messages from other processes: below WM_USER, only
    // what the platform counts as remote, plus WM_QUIT, gets through.
    return platform::IsPlatformRemoteMessage(msg) || msg == platform::WM_QUIT ||
           msg >= platform::WM_USER;
}

// memchr looks only within the first size bytes, so the search never reads past cbData; e.g.
// "game\0xyz" with size 8 compares "game", while "game" with size 4 has no zero and fails.
bool IsOwnName(const ClientWindow& self, const void* data, std::uint32_t size) {
    if (!data) return false;
    const char* bytes = static_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, size);
    if (!zero) return false;
    const std::size_t length = static_cast<const char*>(zero) - bytes;
    return std::string_view(bytes, length) == self.shortName;
}

platform::LRESULT HandleMessage(ClientWindow& self, platform::HWND hwnd, platform::UINT msg,
                                platform::WPARAM w, platform::LPARAM l) {
    const lc_callbacks& cb = self.callbacks;
    switch (msg) {
        case platform::WM_COPYDATA: {
            const auto* copy = reinterpret_cast<const platform::COPYDATASTRUCT*>(l);
            // The identity handshake is answered here even when on_message is set; a null
            // COPYDATASTRUCT falls through to on_message with lParam 0.
            if (copy && copy->dwData == LC_IDENTITY_KIND) {
                const int match = IsOwnName(self, copy->lpData, copy->cbData) ? 1 : 0;
                return cb.on_identity
                           ? cb.on_identity(cb.user, hwnd, copy->lpData, copy->cbData, match)
                           : match;
            }
            // Other data kinds are repacked into an lc_copy_data on this stack frame, so the
            // pointer handed to on_message is valid only while that call runs.
            if (!cb.on_message) return 0;
            lc_copy_data data{};
            if (copy) data = lc_copy_data{copy->dwData, copy->cbData, copy->lpData};
            return cb.on_message(cb.user, hwnd, msg, w,
                                 copy ? reinterpret_cast<intptr_t>(&data) : 0);
        }
        case platform::WM_ACTIVATE:
            if (cb.on_activate) cb.on_activate(cb.user, hwnd, w);
            return 0;
        case LC_MSG_DOWNLOAD_READY: {
            // lParam 0 means the launcher opened the pipe; any other value stores 0 as the
            // launcher, so requests and lc_download_end fail until a later successful ready reply.
            const bool ok = l == 0;
            self.launcher = ok ? static_cast<platform::HWND>(w) : 0;
            if (cb.on_download_ready) {
                cb.on_download_ready(cb.user, hwnd, static_cast<lc_window>(w), ok ? 1 : 0);
            }
            return 0;
        }
        case LC_MSG_DOWNLOAD_RESULT:
            // The handle is cleared before the callback runs, so a request made inside
            // on_download_result fails instead of posting to a launcher that is ending.
            if (l == LC_LAUNCHER_FINISHING) self.launcher = 0;
            if (cb.on_download_result) cb.on_download_result(cb.user, hwnd, w, static_cast<int>(l));
            return 0;
        default:
            // Everything else, including the game's own WM_USER messages, reaches on_message with
            // its raw parameters; with no callback the result is 0.
            return cb.on_message ? cb.on_message(cb.user, hwnd, msg, w, l) : 0;
    }
}

// Handles one taken message; false for the quit request (its code goes to *exitCode).
bool Handle(const platform::Message& msg, int* exitCode) {
    // WM_QUIT is never dispatched to a window; it only ends the caller's loop, and exitCode may be
    // null.
    if (msg.message == platform::WM_QUIT) {
        if (exitCode) *exitCode = static_cast<int>(msg.wParam);
        return false;
    }
    platform::DispatchMessage(msg);
    return true;
}

}  // namespace
}  // namespace client_sdk

using client_sdk::ClearLastError;
using client_sdk::Fail;

extern "C" {

lc_window lc_register_window(const char* class_name, const char* title, const char* short_name,
                             const lc_callbacks* callbacks) {
    // Clearing first means a successful call leaves lc_last_error empty on this thread.
    ClearLastError();
    if (!class_name || !*class_name) return Fail<lc_window>(0, "no window class name");
    if (!short_name) return Fail<lc_window>(0, "no short name");
    // The lambda given to CreateWindow captures its own copy of this pointer, so the window
    // procedure keeps the state alive independently of the registry.
    auto self = std::make_shared<client_sdk::ClientWindow>();
    self->shortName = short_name;
    if (callbacks) self->callbacks = *callbacks;
    const platform::HWND hwnd = platform::CreateWindow(
        class_name, title ? title : "",
        [self](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
            return client_sdk::HandleMessage(*self, h, m, w, l);
        });
    if (hwnd == 0) return Fail<lc_window>(0, "no free window handle");
    // When publishing fails, the window is destroyed and never registered; the IPC folder is
    // opened only to add its error text to the message.
    if (!platform::PublishWindow(hwnd, client_sdk::AcceptsFromOtherProcess)) {
        platform::DestroyWindow(hwnd);
        const platform::IpcFolder folder = platform::OpenIpcFolder();
        return Fail<lc_window>(0, "the window could not be published" +
                                      (folder.ok() ? std::string() : ": " + folder.error));
    }
    // A window enters the registry only after it was published, so Find returns only windows the
    // launcher can reach.
    std::lock_guard lock(client_sdk::windowsMutex);
    client_sdk::windows[hwnd] = std::move(self);
    return hwnd;
}

int lc_unregister_window(lc_window window) {
    ClearLastError();
    std::shared_ptr<client_sdk::ClientWindow> self;
    {
        std::lock_guard lock(client_sdk::windowsMutex);
        const auto it = client_sdk::windows.find(window);
        if (it == client_sdk::windows.end()) return Fail(0, "unknown window");
        // The entry is moved out and erased under the lock; the window is destroyed and the pipe
        // closed after the lock is released.
        self = std::move(it->second);
        client_sdk::windows.erase(it);
    }
    platform::DestroyWindow(window);
    self->pipe.Close();
    return 1;
}

int lc_pump_messages(int* exit_code) {
    ClearLastError();
    platform::Message msg;
    // Drains the queue without blocking and stops at the first WM_QUIT, leaving any later messages
    // queued.
    while (platform::PeekMessage(msg)) {
        if (!client_sdk::Handle(msg, exit_code)) return 0;
    }
    return 1;
}

int lc_wait_message(uint32_t timeout_ms, int* exit_code) {
    ClearLastError();
    using Clock = platform::MessageQueue::Clock;
    // kInfinite leaves the deadline empty, so WaitForWork has no limit; a timeout of 50 sets the
    // deadline to now plus 50 ms.
    std::optional<Clock::time_point> deadline;
    if (timeout_ms != platform::kInfinite) {
        deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    const std::shared_ptr<platform::MessageQueue> queue = platform::MessageQueue::Current();
    for (;;) {
        platform::Message msg;
        // At most one message is handled per call; Handle's false for WM_QUIT becomes -1.
        if (platform::PeekMessage(msg)) return client_sdk::Handle(msg, exit_code) ? 1 : -1;
        // The deadline is checked only after peeking, so a message already queued is still handled
        // with a timeout of 0.
        if (deadline && Clock::now() >= *deadline) return 0;
        queue->WaitForWork(deadline, true);
    }
}

void lc_post_quit(int exit_code) { platform::PostQuitMessage(exit_code); }

int lc_signal_started(void) {
    ClearLastError();
    std::string error;
    // Fails when no launcher has created the event; the platform's reason is appended to the
    // message.
    if (!platform::NamedEvent::Signal(LC_START_EVENT_NAME, &error)) {
        return Fail(0, "no launcher waits for the start event (" + error + ")");
    }
    return 1;
}

int lc_download_open(lc_window window) {
    ClearLastError();
    const auto self = client_sdk::Find(window);
    if (!self) return Fail(0, "unknown window");
    // The pipe name uses the window's decimal value, the same number lc_start_launcher passes,
    // e.g. window 17 gives "launcher_17" and "/download 17".
    const std::string name = "launcher_" + std::to_string(window);
    if (!self->pipe.Create(name)) {
        return Fail(0, "cannot create the pipe \"" + name + "\": " + self->pipe.Error());
    }
    return 1;
}

int lc_start_launcher(const char* launcher_path, lc_window window) {
    ClearLastError();
    if (!launcher_path || !*launcher_path) return Fail(-1, "no launcher path");
    // The child gets the window number as its argument, so it can find the pipe and the window to
    // reply to; a negative pid means spawning failed.
    const int pid = platform::Spawn(launcher_path, "/download " + std::to_string(window));
    if (pid < 0) return Fail(-1, "cannot start \"" + std::string(launcher_path) + "\"");
    return pid;
}

int lc_download_request(lc_window window, uintptr_t task_id, const char* const* names,
                        size_t count) {
    ClearLastError();
    const auto self = client_sdk::Find(window);
    if (!self) return Fail(0, "unknown window");
    std::string bytes;
    std::string error;
    // Encoding is checked before the connection, so a bad name list reports its encoding error
    // even when no launcher is connected.
    if (!client_sdk::EncodeTask(names, count, bytes, error)) return Fail(0, error);
    if (self->launcher == 0) return Fail(0, "no launcher is connected");
    // The launcher reads the announced bytes when it handles the message: write them first.
    if (!self->pipe.Write(bytes.data(), bytes.size())) {
        return Fail(0, "cannot write the task text into the pipe");
    }
    // lParam carries the byte count of the text already in the pipe, e.g. names {"a", "b"} encode
    // as "a|b" in UTF-16LE, which is 6 bytes.
    if (!platform::PostMessage(self->launcher, LC_MSG_DOWNLOAD_TASK, task_id,
                               static_cast<platform::LPARAM>(bytes.size()))) {
        return Fail(0, "cannot post the task to the launcher's window");
    }
    return 1;
}

int lc_download_end(lc_window window) {
    ClearLastError();
    const auto self = client_sdk::Find(window);
    if (!self) return Fail(0, "unknown window");
    if (self->launcher == 0) return Fail(0, "no launcher is connected");
    // Task id 0 with size 0 is the end marker the launcher reads as nothing more to do.
    if (!platform::PostMessage(self->launcher, LC_MSG_DOWNLOAD_TASK, 0, 0)) {
        return Fail(0, "cannot post to the launcher's window");
    }
    return 1;
}

int lc_download_close(lc_window window) {
    ClearLastError();
    const auto self = client_sdk::Find(window);
    if (!self) return Fail(0, "unknown window");
    if (!self->pipe.IsOpen()) return Fail(0, "no pipe is open");
    self->pipe.Close();
    // The launcher is cleared along with the pipe, so later requests fail at the connection check
    // instead of writing into a closed pipe.
    self->launcher = 0;
    return 1;
}

}  // extern "C"
