// Window endpoints: how a published window is found and reached by other processes.
//
// On disk, in the user's IPC folder (ipc_folder.h): "wnd-<hwnd>" is the window's listening Unix
// socket (mode 0600) and "wnd-<hwnd>.info" (written atomically after the socket listens) holds
// its owner, class name and title as lines "pid=<decimal>", "class=<text>", "title=<text>".
// Messages arrive as frames (window_frame.h) on connections to the socket.
//
// This process's side: one receiver thread, started by the first Publish, accepts connections on
// every published window's socket, refuses peers of another user (root excepted), and gives each
// accepted connection a thread of its own that reads its frames in order and delivers those the
// window's filter accepts to its owner thread (posted and notify messages are queued; sent ones are
// handled through SendMessageTimeout and answered). The endpoints are removed by Unpublish and,
// best effort, when the process exits. Every function may be called from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::endpoint {

struct EndpointInfo {
    int pid = 0;
    std::string className;
    std::string title;
};

// The files of a window's endpoint; empty when the IPC folder is refused.
std::string SocketPath(HWND hwnd);
std::string InfoPath(HWND hwnd);

// Makes a window of this process reachable; true when it already is (the filter is replaced).
// False when the IPC folder is refused (OpenIpcFolder says why).
// Arriving messages the filter refuses never reach the window.
bool Publish(HWND hwnd, const std::string& className, const std::string& title,
             std::function<bool(UINT)> accepts);
bool IsPublished(HWND hwnd);
// Rewrites the info of a published window (its title changed); nothing for another window.
void UpdateInfo(HWND hwnd, const std::string& className, const std::string& title);
// Removes the endpoint and ends the connections to it; nothing when it is not published.
void Unpublish(HWND hwnd);

// The info of a published window whose owner lives, read without talking to the owner. An
// endpoint whose owner has died (or whose pid is this process's while the window is not
// published here) is removed on the way. Info files not owned by this user or root are ignored.
std::optional<EndpointInfo> ReadLiveEndpoint(HWND hwnd);
// Every live endpoint in the IPC directory (stale ones are removed on the way).
std::vector<HWND> ListLiveEndpoints();
// Deletes the socket and the info of a window (best effort).
void RemoveEndpointFiles(HWND hwnd);

// Parses the text of an info file; nullopt when it has no valid pid line.
std::optional<EndpointInfo> ParseInfo(const std::string& text);

}  // namespace platform::endpoint
