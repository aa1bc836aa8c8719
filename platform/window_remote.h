// Sending window messages to published windows of other processes.
//
// This process keeps one connection per target window and writes every message to that window
// over it, so messages from here to one window arrive in the order they were written. A sent
// message waits for its reply on that connection; a second send to the same window while one is
// waiting (another thread, or a window procedure called while waiting) uses a connection of its
// own. A send that times out closes its connection, so its late reply is never taken for the
// answer to a later message. Every function may be called from any thread.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/window_frame.h"

namespace platform::endpoint {

// Posts (kPost) or queues as sent without waiting (kNotify). WM_COPYDATA cannot be posted.
bool PostRemote(HWND hwnd, wire::FrameKind kind, UINT msg, WPARAM w, LPARAM l);
// Sends and waits at most timeoutMs (kInfinite: no limit) for the reply, handling the messages
// sent to the calling thread meanwhile. For WM_COPYDATA, l points at a COPYDATASTRUCT whose kind
// and bytes travel with the message.
bool SendRemote(HWND hwnd, UINT msg, WPARAM w, LPARAM l, std::uint32_t timeoutMs, LRESULT* result);

}  // namespace platform::endpoint
