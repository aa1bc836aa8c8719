// The tray icon's context menu, exported on the bus as com.canonical.dbusmenu.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/tray_icon.h"

namespace platform {

// Serves the menu at /MenuBar: a root (id 0) whose children are the entries in order. A command
// entry's id is its command; separators get ids from kSeparatorIds up, which no command uses.
// Owns the entries and the layout revision; lives on the bus thread and is used there only.
class TrayMenuExport {
public:
    static constexpr const char* kPath = "/MenuBar";
    static constexpr std::int32_t kSeparatorIds = 0x7fff0000;

    // onClicked runs on the bus thread for every "clicked" event of a command entry.
    explicit TrayMenuExport(std::function<void(int command)> onClicked);
    ~TrayMenuExport();
    TrayMenuExport(const TrayMenuExport&) = delete;
    TrayMenuExport& operator=(const TrayMenuExport&) = delete;

    // Exports the menu on bus; a negative errno when it cannot.
    int Attach(sd_bus* bus);
    void Detach();
    // Replaces the entries and, while exported, tells hosts with LayoutUpdated.
    void Replace(sd_bus* bus, std::vector<TrayMenuItem> items);

private:
    static const sd_bus_vtable* Vtable();
    static int GetLayout(sd_bus_message* m, void* self, sd_bus_error* error);
    static int GetGroupProperties(sd_bus_message* m, void* self, sd_bus_error* error);
    static int Event(sd_bus_message* m, void* self, sd_bus_error* error);
    static int EventGroup(sd_bus_message* m, void* self, sd_bus_error* error);
    static int AboutToShow(sd_bus_message* m, void* self, sd_bus_error* error);
    static int AboutToShowGroup(sd_bus_message* m, void* self, sd_bus_error* error);

    // The entry with the id; null for the root and for unknown ids.
    const TrayMenuItem* Find(std::int32_t id) const;
    bool Known(std::int32_t id) const { return id == 0 || Find(id) != nullptr; }
    // Handles one event; false for an unknown id.
    bool Dispatch(std::int32_t id, const char* eventId);

    const std::function<void(int)> onClicked_;
    std::vector<TrayMenuItem> items_;
    std::uint32_t revision_ = 1;
    sd_bus_slot* slot_ = nullptr;
};

}  // namespace platform
