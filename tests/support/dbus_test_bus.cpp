/*
 * Runs a private dbus-daemon session bus in a temporary folder and serves the tray watcher and
 * notification interfaces on it, so tests can watch what the program under test sends. DbusTestBus
 * starts the daemon and reads its address, which TestWatcher and TestNotificationServer each use
 * to connect their own SdBusLoop. Each server registers its vtable and matches on the loop's
 * thread. Its handlers fill a State shared with the test thread, guarded by a mutex, and announce
 * changes on a condition variable that the Wait methods block on. Calls toward the program's
 * objects go through CallOnLoop. Stop drops the bus slots on the loop thread before releasing the
 * loop.
 */
#include "support/dbus_test_bus.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/types.h"
#include "platform/ui/sd_bus_loop.h"

namespace testing_support {
namespace {

// The daemon's address file is polled every 5 ms, so this allows up to 2000 checks.
constexpr int kStartWaitMs = 10000;
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// Tries dbus-<pid>-0 through dbus-<pid>-999 under the temporary directory and keeps the first that
// create_directory actually makes, since an existing one returns false. Returns an empty string
// when the temporary directory is unknown or every name fails.
std::string MakeFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return {};
    const std::string stem = "dbus-" + std::to_string(platform::CurrentProcessId()) + "-";
    for (int n = 0; n < 1000; ++n) {
        const std::filesystem::path candidate = base / (stem + std::to_string(n));
        if (std::filesystem::create_directory(candidate, error)) return candidate.string();
    }
    return {};
}

// A session bus that anyone may use and that starts no services of its own.
std::string BusConfig(const std::string& socket) {
    // The daemon listens on a unix socket at the given path. The default policy lets any client
    // send anywhere, eavesdrop and own any name, so both test servers and the program under test
    // can claim their names.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// Waits on cv (with mutex) until done() holds, at most timeoutMs; the last value of done().
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int timeoutMs,
             const std::function<bool()>& done) {
    // wait_for with a predicate returns the predicate's value at the end. False therefore means
    // the timeout passed with the condition still unmet.
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

// Runs a method call on the loop's thread; the reply is handed to read (when given) there.
bool CallOnLoop(platform::SdBusLoop& loop, const std::string& service, const char* path,
                const char* interface, const char* member,
                const std::function<int(sd_bus_message*)>& append,
                const std::function<int(sd_bus_message*)>& read, std::string* error) {
    // Each step runs only while r is non-negative: build the call, let append add arguments, call
    // with timeout 0 (sd-bus's default), then let read parse the reply. On failure, error becomes
    // "member: text" from the bus error or errno.
    bool ok = false;
    loop.Run([&](sd_bus* bus) {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error busError = SD_BUS_ERROR_NULL;
        int r =
            sd_bus_message_new_method_call(bus, &call, service.c_str(), path, interface, member);
        if (r >= 0 && append) r = append(call);
        if (r >= 0) r = sd_bus_call(bus, call, 0, &busError, &reply);
        if (r >= 0 && read) r = read(reply);
        ok = r >= 0;
        if (!ok && error != nullptr) {
            *error = std::string(member) + ": " + platform::BusErrorText(&busError, r);
        }
        sd_bus_error_free(&busError);
        // Unref accepts null, so paths that failed before a reply or call existed release nothing
        // extra.
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
    });
    return ok;
}

// Reads an a(iiay) array of width, height and ARGB bytes into pixmaps. The loop stops when
// enter_container returns 0 at the array's end. A negative result aborts at once and leaves any
// pixmaps already read in the vector.
int ReadPixmaps(sd_bus_message* m, std::vector<TrayPixmapSeen>* pixmaps) {
    int r = sd_bus_message_enter_container(m, 'a', "(iiay)");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'r', "iiay")) > 0) {
        TrayPixmapSeen pixmap;
        const void* data = nullptr;
        size_t size = 0;
        r = sd_bus_message_read(m, "ii", &pixmap.width, &pixmap.height);
        if (r >= 0) r = sd_bus_message_read_array(m, 'y', &data, &size);
        if (r < 0) return r;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        pixmap.argb.assign(bytes, bytes + size);
        pixmaps->push_back(std::move(pixmap));
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// One child of a dbusmenu layout: (ia{sv}av), inside its variant.
int ReadMenuEntry(sd_bus_message* m, TrayMenuEntrySeen* entry) {
    // Reads the id, then walks the property dictionary keeping only label and type, both read as
    // string variants, and skips every other value. The children array is skipped unread. The
    // caller leaves the surrounding variant.
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_read(m, "i", &entry->id);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        const char* value = nullptr;
        r = sd_bus_message_read(m, "s", &key);
        if (r < 0) return r;
        const std::string name = key;
        if (name == "label" || name == "type") {
            r = sd_bus_message_read(m, "v", "s", &value);
            // The ternary picks the field to assign, so one read serves both keys.
            if (r >= 0) (name == "label" ? entry->label : entry->type) = value;
        } else {
            r = sd_bus_message_skip(m, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    // Leaves the dictionary, skips the children, then leaves the entry's struct, in that order.
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r >= 0) r = sd_bus_message_skip(m, "av");
    if (r >= 0) r = sd_bus_message_exit_container(m);
    return r;
}

}  // namespace

// ---- DbusTestBus -------------------------------------------------------------------------------

DbusTestBus::DbusTestBus() {
    // Each failure sets error_ and returns early, so a bus with a non-empty error_ has no daemon
    // running.
    dir_ = MakeFolder();
    if (dir_.empty()) {
        error_ = "cannot create a folder for dbus-daemon";
        return;
    }
    const std::string config = dir_ + "/session.conf";
    if (!platform::WriteWholeFile(config, BusConfig(dir_ + "/bus"))) {
        error_ = "cannot write " + config;
        return;
    }
    // dbus-daemon prints its address to descriptor 3 once it accepts clients; the shell points
    // that descriptor at a file and then becomes dbus-daemon (same pid).
    const std::string addressFile = dir_ + "/address";
    // exec replaces the shell with dbus-daemon, so the pid from Spawn is the daemon's own, and
    // TerminateProcess and WaitProcess reach it directly.
    const std::string script = "exec dbus-daemon --nofork --print-address=3 --config-file=" +
                               platform::QuoteArgument(config, true) + " 3>" +
                               platform::QuoteArgument(addressFile, true) + " 2>" +
                               platform::QuoteArgument(dir_ + "/log", true);
    const int pid = platform::Spawn("/bin/sh", platform::JoinCommandLine({"-c", script}));
    if (pid <= 0) {
        error_ = "cannot start /bin/sh for dbus-daemon";
        return;
    }
    for (int waited = 0; waited < kStartWaitMs; waited += 5) {
        int exitCode = 0;
        // A zero wait that succeeds means the process already ended. Its stderr log is added to
        // the error message.
        if (platform::WaitProcess(pid, 0, &exitCode)) {
            std::string log;
            platform::ReadWholeFile(dir_ + "/log", log);
            error_ = "dbus-daemon ended at start with " + std::to_string(exitCode) + ": " + log;
            return;
        }
        std::string address;
        // The address counts only once its trailing newline is in the file. This avoids taking a
        // partly written line, and the newline is then dropped.
        if (platform::ReadWholeFile(addressFile, address) && !address.empty() &&
            address.back() == '\n') {
            address.pop_back();
            address_ = address;
            pid_ = pid;
            return;
        }
        platform::SleepMs(5);
    }
    // On timeout the daemon is killed and reaped before the error is set, so no child is left
    // behind.
    platform::TerminateProcess(pid);
    platform::WaitProcess(pid, platform::kInfinite, nullptr);
    error_ = "dbus-daemon did not print its address in time";
}

DbusTestBus::~DbusTestBus() {
    // Only a daemon that printed its address has pid_ set and is ended here. remove_all then
    // clears the socket, config, address file and log.
    if (pid_ > 0) {
        platform::TerminateProcess(pid_);
        platform::WaitProcess(pid_, platform::kInfinite, nullptr);
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

// ---- TestWatcher -------------------------------------------------------------------------------

struct TestWatcher::State {
    // The handlers below run on the bus thread while the Wait methods read on the test thread,
    // hence this mutex and condition variable.
    std::mutex mutex;  // guards items and signals
    std::condition_variable changed;
    std::vector<std::string> items;    // registered service names
    std::vector<std::string> signals;  // members of the signals items sent, in order

    // Bus thread only.
    sd_bus_slot* object = nullptr;
    sd_bus_slot* owners = nullptr;
    sd_bus_slot* itemSignals = nullptr;
    sd_bus_slot* menuSignals = nullptr;

    // Adds the registering service once, even if it registers several times. It then wakes
    // waiters, announces StatusNotifierItemRegistered and replies with no values.
    static int Register(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* state = static_cast<State*>(userdata);
        const char* service = nullptr;
        int r = sd_bus_message_read(m, "s", &service);
        if (r < 0) return r;
        std::string name = service;
        // An item may register by object path; it is then known by its connection.
        if (!name.empty() && name[0] == '/') name = sd_bus_message_get_sender(m);
        {
            std::lock_guard lock(state->mutex);
            if (std::find(state->items.begin(), state->items.end(), name) == state->items.end()) {
                state->items.push_back(name);
            }
        }
        state->changed.notify_all();
        sd_bus_emit_signal(sd_bus_message_get_bus(m), "/StatusNotifierWatcher", kWatcher,
                           "StatusNotifierItemRegistered", "s", name.c_str());
        return sd_bus_reply_method_return(m, "");
    }

    // Accepts a host registration and keeps nothing, since IsStatusNotifierHostRegistered is
    // always reported true.
    static int RegisterHost(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "");
    }

    // Only NameOwnerChanged with an empty new owner, a name that left the bus, is handled. If that
    // name was a registered item, it is removed and StatusNotifierItemUnregistered is emitted.
    // Other names are ignored.
    static int OwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* state = static_cast<State*>(userdata);
        const char *name = nullptr, *from = nullptr, *to = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &from, &to) < 0 || *to != '\0') return 0;
        bool dropped = false;
        {
            std::lock_guard lock(state->mutex);
            const auto it = std::find(state->items.begin(), state->items.end(), name);
            if (it != state->items.end()) {
                state->items.erase(it);
                dropped = true;
            }
        }
        if (dropped) {
            state->changed.notify_all();
            sd_bus_emit_signal(sd_bus_message_get_bus(m), "/StatusNotifierWatcher", kWatcher,
                               "StatusNotifierItemUnregistered", "s", name);
        }
        return 0;
    }

    // Serves both signal matches and records only the member name of each signal, in arrival
    // order, so WaitForSignal can count them.
    static int ItemSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* state = static_cast<State*>(userdata);
        {
            std::lock_guard lock(state->mutex);
            state->signals.push_back(sd_bus_message_get_member(m));
        }
        state->changed.notify_all();
        return 0;
    }

    // One getter for all three properties. The host flag is always true and the protocol version
    // always 0. Any other name returns the current item list, read under the mutex.
    static int Property(sd_bus*, const char*, const char*, const char* property,
                        sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* state = static_cast<State*>(userdata);
        const std::string name = property;
        if (name == "IsStatusNotifierHostRegistered") {
            return sd_bus_message_append(reply, "b", 1);
        }
        if (name == "ProtocolVersion") return sd_bus_message_append(reply, "i", 0);
        std::lock_guard lock(state->mutex);
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const std::string& item : state->items) {
            if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }

    static const sd_bus_vtable* Vtable() {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", Register, 0),
            SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", RegisterHost, 0),
            SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", Property, 0, 0),
            SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", Property, 0, 0),
            SD_BUS_PROPERTY("ProtocolVersion", "i", Property, 0, 0),
            SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
            SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
            SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
            SD_BUS_VTABLE_END,
        };
        return vtable;
    }
};

// Connects, then on the loop thread serves the watcher object, matches NameOwnerChanged and both
// signal interfaces, and claims the watcher name. The first failure skips the remaining steps, and
// the partial setup is undone by Stop.
TestWatcher::TestWatcher(const std::string& address) : state_(std::make_shared<State>()) {
    loop_ = platform::SdBusLoop::Connect(address, "test watcher", &error_);
    if (!loop_) return;
    State* state = state_.get();
    int r = 0;
    loop_->Run([&](sd_bus* bus) {
        r = sd_bus_add_object_vtable(bus, &state->object, "/StatusNotifierWatcher", kWatcher,
                                     State::Vtable(), state);
        if (r >= 0) {
            r = sd_bus_match_signal(bus, &state->owners, "org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameOwnerChanged", State::OwnerChanged, state);
        }
        if (r >= 0) {
            r = sd_bus_add_match(bus, &state->itemSignals,
                                 "type='signal',interface='org.kde.StatusNotifierItem'",
                                 State::ItemSignal, state);
        }
        if (r >= 0) {
            r = sd_bus_add_match(bus, &state->menuSignals,
                                 "type='signal',interface='com.canonical.dbusmenu'",
                                 State::ItemSignal, state);
        }
        if (r >= 0) r = sd_bus_request_name(bus, kWatcher, 0);
    });
    if (r < 0) {
        error_ =
            std::string("cannot serve ") + kWatcher + ": " + platform::BusErrorText(nullptr, r);
        Stop();
    }
}

TestWatcher::~TestWatcher() { Stop(); }

// The slots belong to the loop's bus, so they are released on its thread before the loop goes. A
// second call returns at once because loop_ is already empty.
void TestWatcher::Stop() {
    if (!loop_) return;
    State* state = state_.get();
    loop_->Run([state](sd_bus*) {
        for (sd_bus_slot** slot :
             {&state->object, &state->owners, &state->itemSignals, &state->menuSignals}) {
            *slot = sd_bus_slot_unref(*slot);
        }
    });
    loop_.reset();
}

// Returns the item list as it stands, even after a timeout, so callers must check its size.
std::vector<std::string> TestWatcher::WaitForItems(std::size_t n, int timeoutMs) {
    std::unique_lock lock(state_->mutex);
    WaitFor(state_->changed, lock, timeoutMs, [&] { return state_->items.size() >= n; });
    return state_->items;
}

bool TestWatcher::WaitForItemGone(const std::string& service, int timeoutMs) {
    std::unique_lock lock(state_->mutex);
    return WaitFor(state_->changed, lock, timeoutMs, [&] {
        return std::find(state_->items.begin(), state_->items.end(), service) ==
               state_->items.end();
    });
}

bool TestWatcher::WaitForSignal(const std::string& member, int n, int timeoutMs) {
    std::unique_lock lock(state_->mutex);
    return WaitFor(state_->changed, lock, timeoutMs, [&] {
        return std::count(state_->signals.begin(), state_->signals.end(), member) >= n;
    });
}

// Reads the item's properties one Properties.Get at a time in this order, and && stops at the
// first failure. Fields read before it stay filled, and error describes the failing call.
bool TestWatcher::ReadItem(const std::string& service, TrayItemSeen* item, std::string* error) {
    const auto getter = [&](const char* property, const std::function<int(sd_bus_message*)>& read) {
        return CallOnLoop(
            *loop_, service, kItemPath, "org.freedesktop.DBus.Properties", "Get",
            [&](sd_bus_message* m) {
                return sd_bus_message_append(m, "ss", kItemInterface, property);
            },
            read, error);
    };
    const auto text = [&](const char* property, std::string* value) {
        return getter(property, [&](sd_bus_message* m) {
            const char* s = nullptr;
            const int r = sd_bus_message_read(m, "v", "s", &s);
            if (r >= 0) *value = s;
            return r;
        });
    };
    return text("Id", &item->id) && text("Category", &item->category) &&
           text("Title", &item->title) && text("Status", &item->status) &&
           getter("Menu",
                  [&](sd_bus_message* m) {
                      const char* path = nullptr;
                      const int r = sd_bus_message_read(m, "v", "o", &path);
                      if (r >= 0) item->menu = path;
                      return r;
                  }) &&
           getter("ItemIsMenu",
                  [&](sd_bus_message* m) {
                      // Starts as 1, so a failed read leaves itemIsMenu true. ReadItem then
                      // returns false all the same.
                      int value = 1;
                      const int r = sd_bus_message_read(m, "v", "b", &value);
                      item->itemIsMenu = value != 0;
                      return r;
                  }) &&
           getter("ToolTip",
                  [&](sd_bus_message* m) {
                      // The tooltip is (icon name, pixmaps, title, body). Only title and body are
                      // kept; the icon name and pixmaps are read and dropped.
                      const char *icon = nullptr, *title = nullptr, *body = nullptr;
                      std::vector<TrayPixmapSeen> ignored;
                      int r = sd_bus_message_enter_container(m, 'v', "(sa(iiay)ss)");
                      if (r >= 0) r = sd_bus_message_enter_container(m, 'r', "sa(iiay)ss");
                      if (r >= 0) r = sd_bus_message_read(m, "s", &icon);
                      if (r >= 0) r = ReadPixmaps(m, &ignored);
                      if (r >= 0) r = sd_bus_message_read(m, "ss", &title, &body);
                      if (r >= 0) {
                          item->toolTipTitle = title;
                          item->toolTipText = body;
                      }
                      return r;
                  }) &&
           getter("IconPixmap", [&](sd_bus_message* m) {
               item->pixmaps.clear();
               const int r = sd_bus_message_enter_container(m, 'v', "a(iiay)");
               return r < 0 ? r : ReadPixmaps(m, &item->pixmaps);
           });
}

bool TestWatcher::Activate(const std::string& service, std::string* error) {
    // Sends Activate at the fixed coordinates 10, 20 and ignores the reply.
    return CallOnLoop(
        *loop_, service, kItemPath, kItemInterface, "Activate",
        [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 10, 20); }, nullptr, error);
}

// The menu object path comes from the item's Menu property, so this costs a full ReadItem first.
// GetLayout asks from root id 0 at depth -1 with an empty property list, the final 0 being the
// array's count.
bool TestWatcher::ReadMenu(const std::string& service, std::vector<TrayMenuEntrySeen>* entries,
                           std::uint32_t* revision, std::string* error) {
    TrayItemSeen item;
    if (!ReadItem(service, &item, error)) return false;
    entries->clear();
    return CallOnLoop(
        *loop_, service, item.menu.c_str(), kMenuInterface, "GetLayout",
        [](sd_bus_message* m) { return sd_bus_message_append(m, "iias", 0, -1, 0); },
        [&](sd_bus_message* m) {
            int r = sd_bus_message_read(m, "u", revision);
            if (r >= 0) r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
            // The root's own id and properties are skipped; only its children become entries.
            if (r >= 0) r = sd_bus_message_skip(m, "ia{sv}");
            if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "v");
            if (r < 0) return r;
            while ((r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
                TrayMenuEntrySeen entry;
                r = ReadMenuEntry(m, &entry);
                if (r >= 0) r = sd_bus_message_exit_container(m);
                if (r < 0) return r;
                entries->push_back(entry);
            }
            // A loop that ends normally has r == 0 from the array's end, so success returns 0.
            return r;
        },
        error);
}

bool TestWatcher::ClickMenu(const std::string& service, int id, std::string* error) {
    // Always targets /MenuBar, not the Menu path read from the item. It sends a "clicked" event
    // with an int 0 variant and timestamp 0.
    return CallOnLoop(
        *loop_, service, "/MenuBar", kMenuInterface, "Event",
        [id](sd_bus_message* m) {
            return sd_bus_message_append(m, "isvu", id, "clicked", "i", 0, 0u);
        },
        nullptr, error);
}

// Returns an empty string on success, otherwise only the error's name. For member "Foo" and error
// "Foo: org.freedesktop.DBus.Error.UnknownMethod: text", start is 5 and the next ':' ends the
// name.
std::string TestWatcher::CallWithStrings(const std::string& service, const std::string& path,
                                         const std::string& interface, const std::string& member,
                                         const std::vector<std::string>& args) {
    std::string error;
    const bool ok = CallOnLoop(
        *loop_, service, path.c_str(), interface.c_str(), member.c_str(),
        [&](sd_bus_message* m) {
            int r = 0;
            for (const std::string& arg : args) {
                if (r >= 0) r = sd_bus_message_append(m, "s", arg.c_str());
            }
            return r;
        },
        nullptr, &error);
    if (ok) return {};
    // "Member: org.freedesktop.DBus.Error.X: text" -> the error's name.
    const std::size_t start = member.size() + 2;
    const std::size_t end = error.find(':', start);
    return error.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void TestWatcher::ForgeNotificationClosed(std::uint32_t id) {
    // The watcher's connection emits NotificationClosed with reason 2 (dismissed by the user) from
    // the notifications path without owning that name. The flush sends it before Run returns.
    loop_->Run([id](sd_bus* bus) {
        sd_bus_emit_signal(bus, kNotificationsPath, kNotifications, "NotificationClosed", "uu", id,
                           2u);
        sd_bus_flush(bus);
    });
}

// ---- TestNotificationServer --------------------------------------------------------------------

struct TestNotificationServer::State {
    // Both the handlers on the bus thread and the Wait methods take this mutex.
    std::mutex mutex;  // guards notifications, clientCloses and lastId
    std::condition_variable changed;
    std::vector<NotificationSeen> notifications;
    std::vector<std::uint32_t> clientCloses;
    std::uint32_t lastId = 0;

    // Bus thread only.
    sd_bus_slot* object = nullptr;

    // Reads app, replaced id, icon, summary, body and the action list, freeing the strv. Hints and
    // timeout are left unread. A non-zero replaced id is reused as the id; otherwise lastId is
    // incremented. For example, two fresh notifications get 1 and 2, and replacing 1 answers 1
    // with lastId staying 2.
    static int Notify(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* state = static_cast<State*>(userdata);
        NotificationSeen seen;
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        char** actions = nullptr;
        int r = sd_bus_message_read(m, "susss", &app, &seen.replacesId, &icon, &summary, &body);
        if (r >= 0) r = sd_bus_message_read_strv(m, &actions);
        if (r < 0) return r;
        for (char** action = actions; *action != nullptr; ++action) {
            seen.actions.push_back(*action);
            std::free(*action);
        }
        std::free(actions);
        seen.app = app;
        seen.summary = summary;
        seen.body = body;
        {
            std::lock_guard lock(state->mutex);
            seen.id = seen.replacesId != 0 ? seen.replacesId : ++state->lastId;
            state->notifications.push_back(seen);
        }
        state->changed.notify_all();
        return sd_bus_reply_method_return(m, "u", seen.id);
    }

    // Records the client's close request, then emits NotificationClosed with reason 3, the reason
    // for a CloseNotification call.
    static int Close(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* state = static_cast<State*>(userdata);
        std::uint32_t id = 0;
        const int r = sd_bus_message_read(m, "u", &id);
        if (r < 0) return r;
        {
            std::lock_guard lock(state->mutex);
            state->clientCloses.push_back(id);
        }
        state->changed.notify_all();
        sd_bus_emit_signal(sd_bus_message_get_bus(m), kNotificationsPath, kNotifications,
                           "NotificationClosed", "uu", id, 3u);
        return sd_bus_reply_method_return(m, "");
    }

    static int Capabilities(sd_bus_message* m, void*, sd_bus_error*) {
        // The 2 is the array's element count, so exactly "actions" and "body" are advertised.
        return sd_bus_reply_method_return(m, "as", 2, "actions", "body");
    }

    static int Information(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "ssss", "test notifications", "tests", "1", "1.2");
    }

    static const sd_bus_vtable* Vtable() {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", Notify, 0),
            SD_BUS_METHOD("CloseNotification", "u", "", Close, 0),
            SD_BUS_METHOD("GetCapabilities", "", "as", Capabilities, 0),
            SD_BUS_METHOD("GetServerInformation", "", "ssss", Information, 0),
            SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
            SD_BUS_SIGNAL("ActionInvoked", "us", 0),
            SD_BUS_VTABLE_END,
        };
        return vtable;
    }
};

// Serves the notification object and then claims the notifications name on the loop thread. A
// failure in either records the error and stops.
TestNotificationServer::TestNotificationServer(const std::string& address)
    : state_(std::make_shared<State>()) {
    loop_ = platform::SdBusLoop::Connect(address, "test notify", &error_);
    if (!loop_) return;
    State* state = state_.get();
    int r = 0;
    loop_->Run([&](sd_bus* bus) {
        r = sd_bus_add_object_vtable(bus, &state->object, kNotificationsPath, kNotifications,
                                     State::Vtable(), state);
        if (r >= 0) r = sd_bus_request_name(bus, kNotifications, 0);
    });
    if (r < 0) {
        error_ = std::string("cannot serve ") + kNotifications + ": " +
                 platform::BusErrorText(nullptr, r);
        Stop();
    }
}

TestNotificationServer::~TestNotificationServer() { Stop(); }

// Releases the object slot on the loop's own thread before the loop goes; a second call does
// nothing.
void TestNotificationServer::Stop() {
    if (!loop_) return;
    State* state = state_.get();
    loop_->Run([state](sd_bus*) { state->object = sd_bus_slot_unref(state->object); });
    loop_.reset();
}

// Returns a copy of all notifications so far, reached n or not.
std::vector<NotificationSeen> TestNotificationServer::WaitForNotifications(std::size_t n,
                                                                           int timeoutMs) {
    std::unique_lock lock(state_->mutex);
    WaitFor(state_->changed, lock, timeoutMs, [&] { return state_->notifications.size() >= n; });
    return state_->notifications;
}

std::vector<std::uint32_t> TestNotificationServer::WaitForClientCloses(std::size_t n,
                                                                       int timeoutMs) {
    std::unique_lock lock(state_->mutex);
    WaitFor(state_->changed, lock, timeoutMs, [&] { return state_->clientCloses.size() >= n; });
    return state_->clientCloses;
}

// Emits NotificationClosed with reason 2, as if the user dismissed the notification, and flushes
// so it is sent before returning.
void TestNotificationServer::Dismiss(std::uint32_t id) {
    loop_->Run([id](sd_bus* bus) {
        sd_bus_emit_signal(bus, kNotificationsPath, kNotifications, "NotificationClosed", "uu", id,
                           2u);
        sd_bus_flush(bus);
    });
}

// Emits ActionInvoked with the action key "default" for id, as a click on the notification body
// would, and flushes.
void TestNotificationServer::InvokeDefault(std::uint32_t id) {
    loop_->Run([id](sd_bus* bus) {
        sd_bus_emit_signal(bus, kNotificationsPath, kNotifications, "ActionInvoked", "us", id,
                           "default");
        sd_bus_flush(bus);
    });
}

}  // namespace testing_support
