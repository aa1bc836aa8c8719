// The notification-area icon: its tooltip, its context menu and its balloon.
//
// On a desktop with a session bus and a notification-area host the icon is a StatusNotifierItem
// with a com.canonical.dbusmenu menu, and the balloon is a desktop notification
// (org.freedesktop.Notifications). Elsewhere a log-only backend stands in: it writes what it would
// show to the log.
//
// Events reach the owner only as messages posted to TraySetup::window, never as calls:
// - the item activated (left click; also a middle click) -> callbackMessage, lParam 513;
// - the host asks the item for its own menu (ContextMenu) -> callbackMessage, lParam 516;
// - a menu entry clicked -> WM_COMMAND with wParam = the entry's command, lParam 0;
// - the balloon closed for any reason -> callbackMessage, lParam 1028; its default action
//   invoked (the notification clicked) -> lParam 1029, usually followed by 1028.
// A balloon that cannot be shown is reported closed: ShowBalloon returns false and posts 1028, so
// that an owner waiting for the balloon to go does not wait forever. The log-only backend
// posts 1028 at once as well, since no user can ever close its balloon.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform {

// One entry of the context menu; command 0 is a separator.
struct TrayMenuItem {
    int command = 0;
    std::string label;
};

struct TraySetup {
    HWND window = 0;           // receives every event as a posted message
    UINT callbackMessage = 0;  // the message number of icon and balloon events
    std::string iconPng;       // PNG bytes of the icon
    std::string tooltip;       // the product's full name: the item's title and first tooltip
    std::string id;            // a stable id for the item, e.g. "launcher_<pid>"
    // One line per call, always on the thread that calls the icon's methods; may be empty.
    std::function<void(std::string_view)> log;
};

constexpr LPARAM kTrayLeftButtonDown = 513, kTrayRightButtonDown = 516, kTrayBalloonTimeout = 1028,
                 kTrayBalloonClick = 1029;

// The icon of one owner thread: its methods are called on that thread only. They wait for the
// desktop's answers, each at most a few seconds when a service on the bus does not answer.
class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    // "StatusNotifierItem" or "log only".
    virtual std::string BackendName() const = 0;
    // Shows the icon; false (and logged why) when it could not. Adding a shown icon does nothing.
    virtual bool Add() = 0;
    // Removes the icon and closes its balloon; no event of either follows.
    virtual void Remove() = 0;
    virtual void SetTooltip(const std::string& text) = 0;
    // Replaces the context menu whole.
    virtual void SetMenu(std::vector<TrayMenuItem> items) = 0;
    // Shows the balloon (a shown one is replaced); see above for the false case.
    virtual bool ShowBalloon(const std::string& title, const std::string& text) = 0;
};

// The StatusNotifierItem backend when the session bus (DBUS_SESSION_BUS_ADDRESS) can be reached
// and a notification-area host (org.kde.StatusNotifierWatcher) is on it, otherwise the log-only
// backend. Logs one line naming the backend chosen and why: "tray: StatusNotifierItem on the
// session bus" or "tray: log only - <reason>".
std::unique_ptr<ITrayIcon> CreateTrayIcon(TraySetup setup);

}  // namespace platform
