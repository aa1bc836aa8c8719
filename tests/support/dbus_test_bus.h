// A private D-Bus session bus for tests, with the desktop services the notification-area icon
// talks to: a notification-area host (org.kde.StatusNotifierWatcher) and a notification server
// (org.freedesktop.Notifications). Each service has a connection of its own served on a thread
// of its own; the test thread calls the methods below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class SdBusLoop;
}

namespace testing_support {

// Owns one dbus-daemon on a socket in a temporary folder, with a configuration of its own (no
// service activation, so nothing but the test's services ever joins). The constructor starts it
// and waits until it serves; the destructor kills it.
class DbusTestBus {
public:
    DbusTestBus();
    ~DbusTestBus();
    DbusTestBus(const DbusTestBus&) = delete;
    DbusTestBus& operator=(const DbusTestBus&) = delete;

    // True once the daemon serves; otherwise error() says why not.
    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    // The value for DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return address_; }

private:
    std::string dir_;
    std::string address_;
    int pid_ = 0;
    std::string error_;
};

struct TrayPixmapSeen {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};

// What a host reads of an item.
struct TrayItemSeen {
    std::string id, category, title, status, menu;
    bool itemIsMenu = true;
    std::string toolTipTitle, toolTipText;
    std::vector<TrayPixmapSeen> pixmaps;
};

struct TrayMenuEntrySeen {
    int id = 0;
    std::string label;
    std::string type;  // "separator" or empty
    bool operator==(const TrayMenuEntrySeen&) const = default;
};

// The notification-area host: serves org.kde.StatusNotifierWatcher, records the items that
// register and drops those whose name leaves the bus, and records the signals items send. It also
// plays the host's part towards the items: reading them, activating them, reading and clicking
// their menus. The calls wait for the item's answer; false with error set when it fails.
class TestWatcher {
public:
    explicit TestWatcher(const std::string& address);
    ~TestWatcher();
    TestWatcher(const TestWatcher&) = delete;
    TestWatcher& operator=(const TestWatcher&) = delete;

    bool ok() const { return loop_ != nullptr; }
    const std::string& error() const { return error_; }

    // The registered items' service names, once there are at least n (at most timeoutMs).
    std::vector<std::string> WaitForItems(std::size_t n, int timeoutMs = 5000);
    // True once the item is no longer registered (its name left the bus).
    bool WaitForItemGone(const std::string& service, int timeoutMs = 5000);
    // True once the items have sent `member` (of any item interface) at least n times.
    bool WaitForSignal(const std::string& member, int n, int timeoutMs = 5000);

    bool ReadItem(const std::string& service, TrayItemSeen* item, std::string* error);
    bool Activate(const std::string& service, std::string* error);
    // The children of the menu's root in order, and the layout's revision.
    bool ReadMenu(const std::string& service, std::vector<TrayMenuEntrySeen>* entries,
                  std::uint32_t* revision, std::string* error);
    // Sends the menu event "clicked" for the entry with the id.
    bool ClickMenu(const std::string& service, int id, std::string* error);

    // What a hostile peer can do: calls a method with string arguments only, whatever the
    // method's signature. Empty when the call succeeded, otherwise the error's name.
    std::string CallWithStrings(const std::string& service, const std::string& path,
                                const std::string& interface, const std::string& member,
                                const std::vector<std::string>& args);
    // Sends NotificationClosed(id, 2) from this connection, not from the notification server.
    void ForgeNotificationClosed(std::uint32_t id);

private:
    struct State;
    void Stop();
    std::string error_;
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::SdBusLoop> loop_;
};

struct NotificationSeen {
    std::uint32_t id = 0;
    std::uint32_t replacesId = 0;
    std::string app, summary, body;
    std::vector<std::string> actions;
};

// The notification server: Notify records each notification and answers a new id (or the
// replaced one); CloseNotification from a client closes it (NotificationClosed reason 3). The
// test closes notifications as the user would, or invokes their default action.
class TestNotificationServer {
public:
    explicit TestNotificationServer(const std::string& address);
    ~TestNotificationServer();
    TestNotificationServer(const TestNotificationServer&) = delete;
    TestNotificationServer& operator=(const TestNotificationServer&) = delete;

    bool ok() const { return loop_ != nullptr; }
    const std::string& error() const { return error_; }

    // Every notification so far, once there are at least n (at most timeoutMs).
    std::vector<NotificationSeen> WaitForNotifications(std::size_t n, int timeoutMs = 5000);
    // The ids clients closed with CloseNotification, once there are at least n.
    std::vector<std::uint32_t> WaitForClientCloses(std::size_t n, int timeoutMs = 5000);
    // Emits NotificationClosed(id, 2): the user dismissed it.
    void Dismiss(std::uint32_t id);
    // Emits ActionInvoked(id, "default"): the user clicked it.
    void InvokeDefault(std::uint32_t id);

private:
    struct State;
    void Stop();
    std::string error_;
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::SdBusLoop> loop_;
};

}  // namespace testing_support
