/*
 * Serves the tray's context menu over sd-bus as the com.canonical.dbusmenu interface: a flat tree
 * whose root has id 0 and whose children are the stored entries. The static handlers in the vtable
 * get the object as their userdata and answer from items_ and revision_. Replace swaps the entries
 * and bumps the revision, and while the object is attached it announces the change with
 * LayoutUpdated, so hosts fetch the layout again through GetLayout. ItemId gives each entry's id
 * and Find and Known map an id back, so every handler checks ids the same way. Clicks reach the
 * owner only through the onClicked callback given at construction.
 */
#include "platform/ui/tray_menu_export.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace platform {
namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

// Whether a property belongs in an answer: every one when the caller names none.
bool Wanted(char** names, const char* property) {
    // A null list, or an empty one whose first element is null, selects every property. Otherwise
    // the list is scanned with strcmp.
    if (names == nullptr || names[0] == nullptr) return true;
    for (char** name = names; *name != nullptr; ++name) {
        if (std::strcmp(*name, property) == 0) return true;
    }
    return false;
}

// Writes one a{sv}. The root (null item) gets only children-display, a separator gets only type,
// and a command entry gets label and enabled, which is always true. All three get visible, also
// always true. Each append runs only while r is non-negative, and the first negative sd-bus result
// is returned before the container is closed.
int AppendItemProperties(sd_bus_message* m, const TrayMenuItem* item, char** names) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0) return r;
    if (item == nullptr) {
        if (Wanted(names, "children-display")) {
            r = sd_bus_message_append(m, "{sv}", "children-display", "s", "submenu");
        }
    } else if (item->command == 0) {
        if (Wanted(names, "type")) r = sd_bus_message_append(m, "{sv}", "type", "s", "separator");
    } else {
        if (Wanted(names, "label")) {
            r = sd_bus_message_append(m, "{sv}", "label", "s", item->label.c_str());
        }
        if (r >= 0 && Wanted(names, "enabled")) {
            r = sd_bus_message_append(m, "{sv}", "enabled", "b", 1);
        }
    }
    if (r >= 0 && Wanted(names, "visible")) r = sd_bus_message_append(m, "{sv}", "visible", "b", 1);
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

// One node of the layout, (ia{sv}av), without its "(...)" container.
int AppendNode(sd_bus_message* m, std::int32_t id, const TrayMenuItem* item, char** names) {
    int r = sd_bus_message_append(m, "i", id);
    // The caller opens the enclosing struct and adds any children after this, so the same helper
    // serves GetLayout's (ia{sv}av) and GetGroupProperties's (ia{sv}).
    if (r >= 0) r = AppendItemProperties(m, item, names);
    return r;
}

// A string array read from a message, freed at the end of the scope.
struct Strv {
    char** v = nullptr;
    ~Strv() {
        // sd_bus_message_read_strv hands over a null-terminated array of allocated strings. Each
        // string and then the array are freed; a v still null because nothing was read is skipped.
        for (char** p = v; p != nullptr && *p != nullptr; ++p) std::free(*p);
        std::free(v);
    }
};

// The ids of an "ai" argument; the size is the array's byte count as sd-bus checked it.
std::vector<std::int32_t> ReadIds(const void* data, std::size_t size) {
    // Division drops any partial trailing element; for example, 12 bytes give 3 ids. The memcpy
    // copies them out of the message and is skipped for an empty array.
    std::vector<std::int32_t> ids(size / sizeof(std::int32_t));
    if (!ids.empty()) std::memcpy(ids.data(), data, ids.size() * sizeof(std::int32_t));
    return ids;
}

// Answers with one "ai" per list.
int ReplyIds(sd_bus_message* m, std::initializer_list<const std::vector<std::int32_t>*> lists) {
    // Builds and sends the reply itself, so the handler returns the send result. The lists become
    // consecutive "ai" arguments in the given order. The reply is unreferenced on every path.
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    for (const auto* ids : lists) {
        if (r >= 0) {
            r = sd_bus_message_append_array(reply, 'i', ids->data(),
                                            ids->size() * sizeof(std::int32_t));
        }
    }
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

std::int32_t ItemId(const TrayMenuItem& item, std::size_t index) {
    // A command entry's id is its command. A separator at index 2 gets 0x7fff0000 + 2, so a
    // separator's id changes when entries before it are added or removed.
    return item.command != 0 ? item.command
                             : TrayMenuExport::kSeparatorIds + static_cast<std::int32_t>(index);
}

}  // namespace

TrayMenuExport::TrayMenuExport(std::function<void(int command)> onClicked)
    : onClicked_(std::move(onClicked)) {}

// Detaching drops the slot, which takes the vtable off the bus before this object, which is the
// vtable's userdata, goes away.
TrayMenuExport::~TrayMenuExport() { Detach(); }

const sd_bus_vtable* TrayMenuExport::Vtable() {
    // Static, so the table outlives every slot that refers to it. The four constant properties are
    // answered by lambdas without captures, which convert to the plain function pointers sd-bus
    // takes: version 3, left-to-right text, status normal and an empty icon theme path.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", GetLayout, 0),
        SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", GetGroupProperties, 0),
        SD_BUS_METHOD("Event", "isvu", "", Event, 0),
        SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", EventGroup, 0),
        SD_BUS_METHOD("AboutToShow", "i", "b", AboutToShow, 0),
        SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", AboutToShowGroup, 0),
        SD_BUS_PROPERTY(
            "Version", "u",
            [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) { return sd_bus_message_append(reply, "u", 3u); },
            0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY(
            "TextDirection", "s",
            [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) { return sd_bus_message_append(reply, "s", "ltr"); },
            0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY(
            "Status", "s",
            [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) { return sd_bus_message_append(reply, "s", "normal"); },
            0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY(
            "IconThemePath", "as",
            [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) { return sd_bus_message_append(reply, "as", 0); },
            0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
        SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
        SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
        SD_BUS_VTABLE_END,
    };
    return vtable;
}

int TrayMenuExport::Attach(sd_bus* bus) {
    // A second Attach keeps the first slot and reports success.
    if (slot_ != nullptr) return 0;
    return sd_bus_add_object_vtable(bus, &slot_, kPath, kInterface, Vtable(), this);
}

// sd_bus_slot_unref returns null, so slot_ is null afterwards, and Detach can run again or run
// with nothing exported.
void TrayMenuExport::Detach() { slot_ = sd_bus_slot_unref(slot_); }

void TrayMenuExport::Replace(sd_bus* bus, std::vector<TrayMenuItem> items) {
    items_ = std::move(items);
    // The revision rises on every replace, exported or not, and GetLayout reports it as the
    // layout's revision.
    ++revision_;
    if (slot_ != nullptr) {
        // The 0 names the root as the parent whose subtree changed.
        sd_bus_emit_signal(bus, kPath, kInterface, "LayoutUpdated", "ui", revision_, 0);
    }
}

const TrayMenuItem* TrayMenuExport::Find(std::int32_t id) const {
    // Linear scan that computes each entry's id just as GetLayout hands it out. With duplicate
    // commands, the first entry wins.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (ItemId(items_[i], i) == id) return &items_[i];
    }
    return nullptr;
}

bool TrayMenuExport::Dispatch(std::int32_t id, const char* eventId) {
    // Unknown ids fail. The root and separators are known but do nothing. Only a "clicked" event
    // on a command entry reaches onClicked_; every other event id is accepted and dropped.
    if (!Known(id)) return false;
    const TrayMenuItem* item = Find(id);
    if (item != nullptr && item->command != 0 && std::strcmp(eventId, "clicked") == 0) {
        onClicked_(item->command);
    }
    return true;
}

int TrayMenuExport::GetLayout(sd_bus_message* m, void* self, sd_bus_error* error) {
    const auto* menu = static_cast<const TrayMenuExport*>(self);
    std::int32_t parent = 0, depth = 0;
    // The arguments come in the order parent id, recursion depth, then the property names as an
    // array.
    int r = sd_bus_message_read(m, "ii", &parent, &depth);
    if (r < 0) return r;
    Strv names;
    r = sd_bus_message_read_strv(m, &names.v);
    if (r < 0) return r;
    // Only the root or an existing entry can be the parent; any other id gets an InvalidArgs error
    // before a reply is built.
    if (!menu->Known(parent)) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", parent);
    }
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_append(reply, "u", menu->revision_);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0) r = AppendNode(reply, parent, menu->Find(parent), names.v);
    // Opens the children array. It is left empty unless the parent is the root and the depth is
    // non-zero; for example, depth -1 and depth 1 both list every entry.
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
    // Only the root has children, and a depth of 0 asks for none.
    for (std::size_t i = 0; r >= 0 && parent == 0 && depth != 0 && i < menu->items_.size(); ++i) {
        // Each child is a variant holding its own struct, and that struct's children array is
        // empty (an "av" with count 0). The two closes end the struct and then the variant.
        r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
        if (r >= 0) r = AppendNode(reply, ItemId(menu->items_[i], i), &menu->items_[i], names.v);
        if (r >= 0) r = sd_bus_message_append(reply, "av", 0);
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    // Closes the children array and then the outer struct, in reverse order of opening.
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int TrayMenuExport::GetGroupProperties(sd_bus_message* m, void* self, sd_bus_error*) {
    const auto* menu = static_cast<const TrayMenuExport*>(self);
    const void* data = nullptr;
    size_t size = 0;
    // The arguments are the ids as an "ai" followed by the property names.
    int r = sd_bus_message_read_array(m, 'i', &data, &size);
    if (r < 0) return r;
    const std::vector<std::int32_t> ids = ReadIds(data, size);
    Strv names;
    r = sd_bus_message_read_strv(m, &names.v);
    if (r < 0) return r;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (std::size_t i = 0; r >= 0 && i < ids.size(); ++i) {
        // Ids that name nothing are skipped instead of failing the call, so the answer can hold
        // fewer structs than ids asked for.
        if (!menu->Known(ids[i])) continue;
        r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (r >= 0) r = AppendNode(reply, ids[i], menu->Find(ids[i]), names.v);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int TrayMenuExport::Event(sd_bus_message* m, void* self, sd_bus_error* error) {
    auto* menu = static_cast<TrayMenuExport*>(self);
    std::int32_t id = 0;
    const char* eventId = nullptr;
    // Only the id and the event id are read; the data variant and the timestamp after them are not
    // used.
    const int r = sd_bus_message_read(m, "is", &id, &eventId);
    if (r < 0) return r;
    if (!menu->Dispatch(id, eventId)) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
    }
    return sd_bus_reply_method_return(m, "");
}

int TrayMenuExport::EventGroup(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* menu = static_cast<TrayMenuExport*>(self);
    std::vector<std::int32_t> unknown;
    int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
    if (r < 0) return r;
    // enter_container returns 0 at the end of the array, which ends the loop. A negative value
    // also ends it and is returned below.
    while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
        std::int32_t id = 0;
        const char* eventId = nullptr;
        r = sd_bus_message_read(m, "is", &id, &eventId);
        // The data variant and the timestamp are skipped so that the struct can be exited and the
        // next one entered.
        if (r >= 0) r = sd_bus_message_skip(m, "vu");
        if (r >= 0) r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
        // Each event is acted on as soon as it is read. Ids not known are collected for the
        // reply's "ai".
        if (!menu->Dispatch(id, eventId)) unknown.push_back(id);
    }
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    return ReplyIds(m, {&unknown});
}

int TrayMenuExport::AboutToShow(sd_bus_message* m, void* self, sd_bus_error* error) {
    const auto* menu = static_cast<const TrayMenuExport*>(self);
    std::int32_t id = 0;
    const int r = sd_bus_message_read(m, "i", &id);
    if (r < 0) return r;
    if (!menu->Known(id)) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
    }
    // The layout is always current: hosts hear of every change through LayoutUpdated.
    return sd_bus_reply_method_return(m, "b", 0);
}

int TrayMenuExport::AboutToShowGroup(sd_bus_message* m, void* self, sd_bus_error*) {
    const auto* menu = static_cast<const TrayMenuExport*>(self);
    const void* data = nullptr;
    size_t size = 0;
    // The reply is "aiai": the first list, the ids whose layout needs a refresh, is always empty;
    // the second holds the ids that are not known.
    const int r = sd_bus_message_read_array(m, 'i', &data, &size);
    if (r < 0) return r;
    std::vector<std::int32_t> unknown;
    for (const std::int32_t id : ReadIds(data, size)) {
        if (!menu->Known(id)) unknown.push_back(id);
    }
    const std::vector<std::int32_t> none;
    return ReplyIds(m, {&none, &unknown});
}

}  // namespace platform
