// Windows: entries of the process-wide window table, each owned by the thread that created it.
//
// A window is a handle plus a class name, a title and a window procedure that runs on the owner
// thread. Handles are positive ids unique on the machine while their process lives: the low 22
// bits are the process id (the kernel never hands out larger ones), the 9 bits above them a
// per-process counter, so one process holds at most 512 windows at a time.
//
// A window that other processes may address (the launcher's dialog, a game client's main window)
// is published: it gets an endpoint in the IPC directory (a Unix socket, mode 0600, with its class
// name, title and owner pid). Messages from other processes arrive in the owner thread's queue in
// the order they were sent; the receiving process accepts only peers of its own user or root.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_queue.h"
#include "platform/posted_task.h"
#include "platform/types.h"

namespace platform {

// Creates a window owned by the calling thread; 0 when the process has no free handle left.
HWND CreateWindow(std::string className, std::string title, WindowProc proc);
// Removes the window from the table with its timers and posted messages. Any thread may call it.
bool DestroyWindow(HWND hwnd);
// True for a window of this process and for a published window of another live process.
bool IsWindow(HWND hwnd);
// Empty for an unknown window; published windows of other processes are known.
std::string GetClassName(HWND hwnd);
std::string GetWindowText(HWND hwnd);
bool SetWindowText(HWND hwnd, std::string_view text);

// Queues the message for the window's thread (in another process too, for a published window).
// WM_QUIT posted to a window makes its thread's GetMessage return false when it gets there. False
// for an unknown window and for WM_TASK (tasks go through PostTask).
bool PostMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
// On the window's own thread: calls the window procedure directly. From another thread: queues
// a sent message and waits at most timeoutMs (kInfinite = no limit) for the owner thread to
// handle it, handling the messages sent to the calling thread meanwhile (so two threads sending
// to each other do not deadlock). False on time-out, for an unknown window, for WM_TASK or when
// the owner thread ends first.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM w, LPARAM l, std::uint32_t timeoutMs,
                        LRESULT* result);
// SendMessageTimeout without a limit; 0 when it fails.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
// The default answer to a message a window procedure does not handle: 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);

// --- Tasks: work for a window's thread, inside this process ---------------------------------
//
// Work that carries objects to another thread of this process travels as a task rather than as
// pointers in message parameters: the task owns what it carries, and a task that never runs is
// destroyed with its captures, never leaked. PostMessage and SendMessage refuse WM_TASK, and no
// task crosses the process boundary.

// Queues task for the thread of a window of this process, in order with the messages posted to
// the window; the thread runs it when it dispatches the message (DispatchMessage), as long as the
// window exists. False for a window of another process or an unknown window and once the thread
// has ended; the task is then destroyed at once. A task that is queued but never runs (the
// window is destroyed, the thread ends, the message is taken by PeekMessage and not dispatched)
// is destroyed unrun: on the thread that destroyed the window, on the ending thread, or with the
// last copy of its message.
bool PostTask(HWND hwnd, Task task);
// Runs task on the thread of a window of this process and waits for it. From another thread the
// task joins the posted messages (it runs after those posted before it, like a posted task);
// the calling thread handles the messages sent to it meanwhile, not its posted ones, so two
// threads must not SendTask to each other. timeoutMs (kInfinite = no limit) bounds the wait for
// the task to start: one that has not started by then never runs and is withdrawn. Once it has
// started, SendTask waits for its end, so the task may use what the caller lent it by reference.
// On the window's own thread the task runs at once. True when the task ran; false on time-out,
// for an unknown window or a window of another process, or when the task was dropped unrun (the
// window destroyed, the thread ended).
bool SendTask(HWND hwnd, Task task, std::uint32_t timeoutMs);

// Starts (or restarts with the new period) a repeating timer: the window's thread receives
// WM_TIMER with wParam = id every elapseMs (at least 10 ms). False for an unknown window.
bool SetTimer(HWND hwnd, std::uintptr_t id, std::uint32_t elapseMs);
bool KillTimer(HWND hwnd, std::uintptr_t id);

// --- Windows of other processes -------------------------------------------------------------

// Decides which messages from other processes reach a published window; the rest are dropped
// on arrival (a sent one is answered "not handled"). It runs on an endpoint connection thread,
// once per arriving message, and gets the message number only: the parameters come from outside
// and are numbers, never pointers into this process, so a window must accept only messages whose
// parameters it reads as such. The owner notes refused messages here if it wants them logged.
using RemoteMessageFilter = std::function<bool(UINT msg)>;
// The filter of a window published without one: this layer's messages whose parameters are plain
// numbers (WM_COMMAND, WM_CLOSE, WM_ACTIVATE) and WM_COPYDATA, whose bytes the endpoint copies and
// points lParam at itself. Never WM_TIMER, WM_QUIT or anything from WM_USER up.
bool IsPlatformRemoteMessage(UINT msg);

// Makes the window addressable from other processes (an endpoint in the IPC directory, removed
// again by DestroyWindow or when the process ends); only the messages `accepts` lets through
// arrive from outside. Publishing again replaces the filter. False when the endpoint cannot be
// created.
bool PublishWindow(HWND hwnd, RemoteMessageFilter accepts = IsPlatformRemoteMessage);
// Every published window on the machine whose owner process is alive (this process's own
// included), in no particular order. Endpoints of processes that died are removed on the way.
std::vector<HWND> EnumWindows();
// The process that owns the window (own or published elsewhere); 0 when unknown.
int GetWindowProcessId(HWND hwnd);
// Queues a message as sent, without waiting for its result (other processes included). On the
// window's own thread the procedure is called at once; for another thread or process the
// message joins the posted ones, in order with them.
bool SendNotifyMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
// Sends WM_COPYDATA with wParam = sender and lParam = a COPYDATASTRUCT of kind and the bytes;
// waits at most timeoutMs for the result. False on time-out, when the window is unknown, or for
// more than 1 MiB of data to another process.
bool SendCopyData(HWND hwnd, HWND sender, std::uintptr_t kind, const void* data, std::uint32_t size,
                  std::uint32_t timeoutMs, LRESULT* result);
// Restores the window and brings it to the front: its owner receives WM_ACTIVATE with
// wParam WA_ACTIVE (posted). False for an unknown window.
bool ActivateWindow(HWND hwnd);

// Used by the message queues: the window procedure of hwnd (null for an unknown window), and
// the removal of every window of a queue whose thread is ending.
std::shared_ptr<const WindowProc> FindWindowProc(HWND hwnd);
void DestroyWindowsOfQueue(const MessageQueue* queue);

}  // namespace platform
