// Windows: entries of the process-wide window table, each owned by the thread that created it.
//
// A window is a handle plus a class name, a title and a window procedure that runs on the owner
// thread. Handles are positive ids unique on the machine while their process lives: the low 22
// bits are the process id (the kernel never hands out larger ones), the 9 bits above them a
// per-process counter, so one process holds at most 512 windows at a time. Handles of windows
// of other processes are not reachable yet: posting or sending to them fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/message_queue.h"
#include "platform/types.h"

namespace platform {

// Creates a window owned by the calling thread; 0 when the process has no free handle left.
HWND CreateWindow(std::string className, std::string title, WindowProc proc);
// Removes the window from the table with its timers and posted messages. Any thread may call it.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
// Empty for an unknown window.
std::string GetClassName(HWND hwnd);
std::string GetWindowText(HWND hwnd);
bool SetWindowText(HWND hwnd, std::string_view text);

// Queues the message for the window's thread. WM_QUIT posted to a window makes its thread's
// GetMessage return false when it gets there. False for an unknown window.
bool PostMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
// On the window's own thread: calls the window procedure directly. From another thread: queues
// a sent message and waits at most timeoutMs (kInfinite = no limit) for the owner thread to
// handle it, handling the messages sent to the calling thread meanwhile (so two threads sending
// to each other do not deadlock). False on time-out, for an unknown window or when the owner
// thread ends first.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM w, LPARAM l, std::uint32_t timeoutMs,
                        LRESULT* result);
// SendMessageTimeout without a limit; 0 when it fails.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
// The default answer to a message a window procedure does not handle: 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);

// Starts (or restarts with the new period) a repeating timer: the window's thread receives
// WM_TIMER with wParam = id every elapseMs (at least 10 ms). False for an unknown window.
bool SetTimer(HWND hwnd, std::uintptr_t id, std::uint32_t elapseMs);
bool KillTimer(HWND hwnd, std::uintptr_t id);

// Used by the message queues: the window procedure of hwnd (null for an unknown window), and
// the removal of every window of a queue whose thread is ending.
std::shared_ptr<const WindowProc> FindWindowProc(HWND hwnd);
void DestroyWindowsOfQueue(const MessageQueue* queue);

}  // namespace platform
