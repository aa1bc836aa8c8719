/*
 * Shows the tray icon as an org.kde.StatusNotifierItem and its balloon as a notification of
 * org.freedesktop.Notifications, over sd-bus. CreateStatusNotifierItem connects an SdBusLoop,
 * checks that a watcher owns its name, and decodes the icon before it builds the item. Each
 * ITrayIcon call then does its bus work on the loop's thread through Run and waits for it, so the
 * bus-side fields are touched on that thread only. Calls and signals from hosts and the
 * notification server also arrive on that thread and reach the owner only as posted messages.
 */
#include "platform/ui/tray_sni.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/process.h"
#include "platform/ui/sd_bus_loop.h"
#include "platform/ui/tray_log_text.h"
#include "platform/ui/tray_menu_export.h"
#include "platform/ui/tray_pixmap.h"
#include "platform/window.h"

namespace platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// Writes "a(iiay)": for each pixmap, its width, its height and its ARGB bytes as a byte array. An
// empty list gives an empty array, which is how the overlay, attention and tooltip icons are sent.
// Stops at the first negative result.
int AppendPixmaps(sd_bus_message* reply, const std::vector<TrayPixmap>& pixmaps) {
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const TrayPixmap& pixmap : pixmaps) {
        if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
        if (r >= 0) r = sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
        if (r >= 0) {
            r = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

// The icon as an org.kde.StatusNotifierItem with its menu, and its balloon as a desktop
// notification. The methods run on the owner thread and hand their bus work to the loop's
// thread, waiting for it; calls and signals from the bus run on that thread and only post
// messages to the owner's window.
class StatusNotifierItem final : public ITrayIcon {
public:
    StatusNotifierItem(const TraySetup& setup, std::vector<TrayPixmap> pixmaps,
                       std::unique_ptr<SdBusLoop> loop)
        : setup_(setup),
          pixmaps_(std::move(pixmaps)),
          tooltip_(setup.tooltip),
          menu_([this](int command) { PostMessage(setup_.window, WM_COMMAND, command, 0); }),
          loop_(std::move(loop)) {}

    ~StatusNotifierItem() override {
        // The teardown runs on the loop's thread like every other bus use. The three match slots
        // are dropped only here, because Remove keeps them for a later Add.
        loop_->Run([this](sd_bus* bus) {
            RemoveOnBus(bus);
            watcherSlot_ = sd_bus_slot_unref(watcherSlot_);
            closedSlot_ = sd_bus_slot_unref(closedSlot_);
            actionSlot_ = sd_bus_slot_unref(actionSlot_);
        });
        // The loop goes first, before the menu and the fields its callbacks use are destroyed.
        loop_.reset();
    }

    std::string BackendName() const override { return "StatusNotifierItem"; }

    bool Add() override {
        bool shown = false;
        std::string outcome;
        // Run waits for the lambda, so shown and outcome, captured by reference, are set when it
        // returns.
        loop_->Run([&](sd_bus* bus) { shown = AddOnBus(bus, &outcome); });
        Log(outcome);
        return shown;
    }

    void Remove() override {
        bool removed = false;
        loop_->Run([&](sd_bus* bus) { removed = RemoveOnBus(bus); });
        // Only an icon that was shown is logged as removed, so calling Remove on a hidden icon
        // writes nothing.
        if (removed) Log("tray: icon removed");
    }

    void SetTooltip(const std::string& text) override {
        loop_->Run([&](sd_bus* bus) {
            tooltip_ = text;
            // Hosts read ToolTip when they need it, since it is the only property not marked
            // constant. The change is therefore only announced with NewToolTip, and only while the
            // item is exported.
            if (itemSlot_ != nullptr) {
                sd_bus_emit_signal(bus, kItemPath, kItemInterface, "NewToolTip", "");
            }
        });
    }

    void SetMenu(std::vector<TrayMenuItem> items) override {
        // The entries move into the menu on the loop's thread. Run's wait keeps the reference to
        // items valid until then.
        loop_->Run([&](sd_bus* bus) { menu_.Replace(bus, std::move(items)); });
    }

    bool ShowBalloon(const std::string& title, const std::string& text) override {
        bool shown = false;
        std::string outcome;
        loop_->Run([&](sd_bus* bus) { shown = NotifyOnBus(bus, title, text, &outcome); });
        Log(outcome);
        // The closed event is posted from the owner thread after the outcome has been logged.
        if (!shown) PostMessage(setup_.window, setup_.callbackMessage, 0, kTrayBalloonTimeout);
        return shown;
    }

private:
    void Log(const std::string& line) const {
        // Empty lines are dropped; Add leaves its outcome empty when the icon was already shown.
        if (setup_.log && !line.empty()) setup_.log(line);
    }

    void Post(LPARAM event) const { PostMessage(setup_.window, setup_.callbackMessage, 0, event); }

    // "org.kde.StatusNotifierItem-<pid>-<n>", n from the connection's unique name (":1.<n>"),
    // which no other connection on the bus has.
    std::string ServiceName() const {
        const std::string& unique = loop_->UniqueName();
        // The cut falls after the last '.' or ':'. For example, ":1.42" gives n = "42", so process
        // 1234 owns "org.kde.StatusNotifierItem-1234-42".
        std::string n = unique.substr(unique.find_last_of(".:") + 1);
        if (n.empty()) n = "1";
        return std::string(kItemInterface) + "-" + std::to_string(CurrentProcessId()) + "-" + n;
    }

    bool AddOnBus(sd_bus* bus, std::string* outcome) {
        // An item already shown succeeds without touching the bus and leaves outcome empty, so
        // nothing is logged.
        if (itemSlot_ != nullptr) return true;
        const std::string service = ServiceName();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // step tracks the stage reached, so the failure line says which of the four stages failed.
        const char* step = "exporting the item";
        int r = sd_bus_add_object_vtable(bus, &itemSlot_, kItemPath, kItemInterface, ItemVtable(),
                                         this);
        if (r >= 0) r = menu_.Attach(bus);
        if (r >= 0) {
            step = "owning the name";
            // Flags 0 asks for the name without queueing or replacing, so the request fails if
            // another connection owns it.
            r = sd_bus_request_name(bus, service.c_str(), 0);
        }
        // The match is added once and kept across Remove, so adding the icon again does not stack
        // a second one.
        if (r >= 0 && watcherSlot_ == nullptr) {
            step = "watching for a new notification-area host";
            // The rule selects the bus daemon's NameOwnerChanged for the watcher's name only
            // (arg0), so OnWatcherOwner hears when a host takes the name.
            const std::string rule = std::string("type='signal',sender='org.freedesktop.DBus',") +
                                     "interface='org.freedesktop.DBus',member='NameOwnerChanged'," +
                                     "arg0='" + kWatcher + "'";
            r = sd_bus_add_match(bus, &watcherSlot_, rule.c_str(), OnWatcherOwner, this);
        }
        if (r >= 0) {
            step = "registering with the notification-area host";
            // A synchronous call: the owner thread waits in Run until the watcher answers or the
            // call times out.
            r = sd_bus_call_method(bus, kWatcher, kWatcherPath, kWatcher,
                                   "RegisterStatusNotifierItem", &error, nullptr, "s",
                                   service.c_str());
        }
        // Undoes every step so the next Add starts from scratch; results of the release and unref
        // are ignored. The watcher match, if added, stays.
        if (r < 0) {
            *outcome = "tray: icon not shown - " + std::string(step) + " " + service +
                       " failed: " + BusErrorText(&error, r);
            sd_bus_error_free(&error);
            sd_bus_release_name(bus, service.c_str());
            itemSlot_ = sd_bus_slot_unref(itemSlot_);
            menu_.Detach();
            return false;
        }
        // service_ is set only on success; RemoveOnBus and OnWatcherOwner use it while itemSlot_
        // is non-null.
        service_ = service;
        *outcome = "tray: icon shown as " + service;
        return true;
    }

    // True when there was an icon to remove. Closes the balloon without reporting it: the owner
    // asked for it to go.
    bool RemoveOnBus(sd_bus* bus) {
        // The balloon is closed even when no icon is shown. Its id is cleared, so the
        // NotificationClosed signal that follows fails FromOurServer and posts nothing.
        if (notificationId_ != 0) {
            sd_bus_call_method(bus, kNotifications, kNotificationsPath, kNotifications,
                               "CloseNotification", nullptr, nullptr, "u", notificationId_);
            notificationId_ = 0;
        }
        if (itemSlot_ == nullptr) return false;
        // Releasing the name is what tells hosts that the item is gone.
        sd_bus_release_name(bus, service_.c_str());
        itemSlot_ = sd_bus_slot_unref(itemSlot_);
        menu_.Detach();
        return true;
    }

    bool NotifyOnBus(sd_bus* bus, const std::string& title, const std::string& text,
                     std::string* outcome) {
        int r = 0;
        // The two signal matches are added with the first balloon and kept until destruction. A
        // null sender matches any server; FromOurServer filters the signals later.
        if (closedSlot_ == nullptr) {
            r = sd_bus_match_signal(bus, &closedSlot_, nullptr, kNotificationsPath, kNotifications,
                                    "NotificationClosed", OnNotificationClosed, this);
        }
        if (r >= 0 && actionSlot_ == nullptr) {
            r = sd_bus_match_signal(bus, &actionSlot_, nullptr, kNotificationsPath, kNotifications,
                                    "ActionInvoked", OnActionInvoked, this);
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (r >= 0) {
            // Passing notificationId_ as the replaces id makes the server replace a shown balloon;
            // 0 asks for a new one. The arguments are: the product name as app name, no icon, the
            // title and text, one action pair ("default" labelled "Open"), no hints and the
            // server's default timeout (-1).
            r = sd_bus_call_method(bus, kNotifications, kNotificationsPath, kNotifications,
                                   "Notify", &error, &reply, "susssasa{sv}i",
                                   setup_.tooltip.c_str(), notificationId_, "", title.c_str(),
                                   text.c_str(), 2, "default", "Open", 0, -1);
        }
        std::uint32_t id = 0;
        if (r >= 0) r = sd_bus_message_read(reply, "u", &id);
        // An id of 0 is the value that means no balloon, so a reply carrying it counts as a
        // failure.
        if (r >= 0 && id == 0) r = -EPROTO;
        if (r < 0) {
            *outcome = std::string("tray: balloon not shown - Notify of ") + kNotifications +
                       " failed: " + BusErrorText(&error, r);
        } else {
            // The reply's sender is the server's unique name, kept so that later signals are
            // accepted only from that server.
            const char* sender = sd_bus_message_get_sender(reply);
            notificationServer_ = sender != nullptr ? sender : "";
            notificationId_ = id;
            *outcome = "tray: balloon shown as notification " + std::to_string(id) + ": " +
                       TrayLogText(title) + " - " + TrayLogText(text);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return r >= 0;
    }

    // A signal about our notification from the server that holds it.
    bool FromOurServer(sd_bus_message* m, std::uint32_t id) const {
        const char* sender = sd_bus_message_get_sender(m);
        // A matching id is not enough on its own: the signal must also come from the server that
        // returned that id.
        return id != 0 && id == notificationId_ && sender != nullptr &&
               notificationServer_ == sender;
    }

    static int OnNotificationClosed(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        std::uint32_t id = 0, reason = 0;
        if (sd_bus_message_read(m, "uu", &id, &reason) < 0 || !item->FromOurServer(m, id)) return 0;
        // The id is cleared before posting, so a later Remove does not close the balloon again.
        // The close reason is not passed on: every close posts 1028.
        item->notificationId_ = 0;
        item->Post(kTrayBalloonTimeout);
        return 0;
    }

    static int OnActionInvoked(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        std::uint32_t id = 0;
        const char* action = nullptr;
        if (sd_bus_message_read(m, "us", &id, &action) < 0 || !item->FromOurServer(m, id)) return 0;
        // Only the "default" action is reported, and it is the only action the balloon offers.
        if (std::strcmp(action, "default") == 0) item->Post(kTrayBalloonClick);
        return 0;
    }

    // A host that starts (or restarts) after the item was shown learns of it here.
    static int OnWatcherOwner(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        const char *name = nullptr, *from = nullptr, *to = nullptr;
        const char* sender = sd_bus_message_get_sender(m);
        // Ignores signals not sent by the bus daemon, a watcher name that lost its owner (empty
        // new owner), and the case where no item is exported.
        if (sender == nullptr || std::strcmp(sender, "org.freedesktop.DBus") != 0 ||
            sd_bus_message_read(m, "sss", &name, &from, &to) < 0 || *to == '\0' ||
            item->itemSlot_ == nullptr) {
            return 0;
        }
        // Asynchronous, with no reply awaited, because this runs on the loop's thread inside a
        // signal callback.
        sd_bus_call_method_async(sd_bus_message_get_bus(m), nullptr, kWatcher, kWatcherPath,
                                 kWatcher, "RegisterStatusNotifierItem", nullptr, nullptr, "s",
                                 item->service_.c_str());
        return 0;
    }

    static int OnActivate(sd_bus_message* m, void* self, sd_bus_error*) {
        // Activate and SecondaryActivate both post the left-button value; the coordinates are not
        // read.
        static_cast<StatusNotifierItem*>(self)->Post(kTrayLeftButtonDown);
        return sd_bus_reply_method_return(m, "");
    }

    static int OnContextMenu(sd_bus_message* m, void* self, sd_bus_error*) {
        static_cast<StatusNotifierItem*>(self)->Post(kTrayRightButtonDown);
        return sd_bus_reply_method_return(m, "");
    }

    // Scroll is answered but changes nothing.
    static int OnScroll(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "");
    }

    // One getter serves every property, chosen by comparing names. Names matched nowhere fall
    // through to the empty string at the end.
    static int GetProperty(sd_bus*, const char*, const char*, const char* property,
                           sd_bus_message* reply, void* self, sd_bus_error*) {
        const auto* item = static_cast<const StatusNotifierItem*>(self);
        const std::string name = property;
        if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
        if (name == "Id") return sd_bus_message_append(reply, "s", item->setup_.id.c_str());
        if (name == "Title") return sd_bus_message_append(reply, "s", item->setup_.tooltip.c_str());
        if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
        if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
        if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
        if (name == "Menu") return sd_bus_message_append(reply, "o", TrayMenuExport::kPath);
        if (name == "IconPixmap") return AppendPixmaps(reply, item->pixmaps_);
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
            return AppendPixmaps(reply, {});
        }
        // ToolTip is (icon name, icon pixmaps, title, text). Only the title carries the tooltip
        // text; the rest is empty.
        if (name == "ToolTip") {
            int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
            if (r >= 0) r = sd_bus_message_append(reply, "s", "");
            if (r >= 0) r = AppendPixmaps(reply, {});
            if (r >= 0) r = sd_bus_message_append(reply, "ss", item->tooltip_.c_str(), "");
            if (r >= 0) r = sd_bus_message_close_container(reply);
            return r;
        }
        // IconName, IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName.
        return sd_bus_message_append(reply, "s", "");
    }

    static const sd_bus_vtable* ItemVtable() {
        // Static so it outlives the slot. Every property but ToolTip is marked constant and so is
        // never announced as changed; ToolTip changes and is announced with NewToolTip.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Category", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Id", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Title", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Status", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("WindowId", "i", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("IconThemePath", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("IconName", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("IconPixmap", "a(iiay)", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("OverlayIconName", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", GetProperty, 0,
                            SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("AttentionIconName", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", GetProperty, 0,
                            SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("AttentionMovieName", "s", GetProperty, 0,
                            SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", GetProperty, 0, 0),
            SD_BUS_PROPERTY("ItemIsMenu", "b", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Menu", "o", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_METHOD("ContextMenu", "ii", "", OnContextMenu, 0),
            SD_BUS_METHOD("Activate", "ii", "", OnActivate, 0),
            SD_BUS_METHOD("SecondaryActivate", "ii", "", OnActivate, 0),
            SD_BUS_METHOD("Scroll", "is", "", OnScroll, 0),
            SD_BUS_SIGNAL("NewTitle", "", 0),
            SD_BUS_SIGNAL("NewIcon", "", 0),
            SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
            SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
            SD_BUS_SIGNAL("NewToolTip", "", 0),
            SD_BUS_SIGNAL("NewStatus", "s", 0),
            SD_BUS_VTABLE_END,
        };
        return vtable;
    }

    const TraySetup setup_;
    const std::vector<TrayPixmap> pixmaps_;

    // Bus thread only (the loop hands every use to it):
    std::string tooltip_;
    TrayMenuExport menu_;
    std::string service_;                 // the name owned while the icon is shown
    sd_bus_slot* itemSlot_ = nullptr;     // the exported item; null while not shown
    sd_bus_slot* watcherSlot_ = nullptr;  // NameOwnerChanged of the host's watcher
    sd_bus_slot* closedSlot_ = nullptr;   // NotificationClosed
    sd_bus_slot* actionSlot_ = nullptr;   // ActionInvoked
    std::uint32_t notificationId_ = 0;    // the open balloon; 0: none
    std::string notificationServer_;      // the unique name of the server that showed it

    std::unique_ptr<SdBusLoop> loop_;
};

}  // namespace

std::unique_ptr<ITrayIcon> CreateStatusNotifierItem(const TraySetup& setup,
                                                    const std::string& address,
                                                    std::string* reason) {
    // On failure Connect fills reason, which CreateTrayIcon then logs.
    std::unique_ptr<SdBusLoop> loop = SdBusLoop::Connect(address, "tray bus", reason);
    if (!loop) return nullptr;
    // An int, because sd-bus reads a D-Bus boolean into an int.
    int hasWatcher = 0;
    std::string error;
    // NameHasOwner asks the bus daemon whether a watcher owns its name now. Without one, no host
    // can show the item and null is returned.
    loop->Run([&](sd_bus* bus) {
        sd_bus_error busError = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", &busError, &reply, "s",
                                   kWatcher);
        if (r >= 0) r = sd_bus_message_read(reply, "b", &hasWatcher);
        if (r < 0) error = BusErrorText(&busError, r);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&busError);
    });
    if (!error.empty()) {
        *reason = "cannot ask the session bus for a notification-area host: " + error;
        return nullptr;
    }
    if (!hasWatcher) {
        *reason = std::string("no notification-area host (") + kWatcher + ") on the session bus";
        return nullptr;
    }
    std::string iconError;
    std::vector<TrayPixmap> pixmaps = MakeTrayPixmaps(setup.iconPng, &iconError);
    // A bad icon is only logged: the item is still created and sends an empty IconPixmap.
    if (!iconError.empty() && setup.log) setup.log("tray: the item has no icon - " + iconError);
    return std::make_unique<StatusNotifierItem>(setup, std::move(pixmaps), std::move(loop));
}

}  // namespace platform
