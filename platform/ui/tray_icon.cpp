/*
 * Picks the tray backend when the icon is created: the StatusNotifierItem when a session bus
 * address is set and that backend comes up, otherwise a backend that only writes each call to the
 * log. Both report events only as messages posted to the setup's window, so an owner handles them
 * the same way whichever backend it got.
 */
#include "platform/ui/tray_icon.h"

#include <cstdlib>

#include "platform/ui/tray_log_text.h"
#include "platform/ui/tray_sni.h"
#include "platform/window.h"

namespace platform {
namespace {

// Writes what it would show to the log. Its balloon is reported closed at once: no user can
// ever close it.
class LogOnlyTrayIcon final : public ITrayIcon {
public:
    explicit LogOnlyTrayIcon(TraySetup setup) : setup_(std::move(setup)) {}

    std::string BackendName() const override { return "log only"; }

    bool Add() override {
        // Add and Remove log only on a change of state, so repeated calls write one line each way.
        if (!shown_) Log("tray: icon shown (log only): " + setup_.tooltip);
        shown_ = true;
        return true;
    }

    void Remove() override {
        if (shown_) Log("tray: icon removed (log only)");
        shown_ = false;
    }

    void SetTooltip(const std::string& text) override {
        Log("tray: tooltip (log only): " + TrayLogText(text));
    }

    void SetMenu(std::vector<TrayMenuItem> items) override {
        std::string line = "tray: menu (log only):";
        for (const TrayMenuItem& item : items) {
            // Command 0 is written as "-". For example, entries {5, "Open"} and {0} give "tray:
            // menu (log only): | 5 Open | -".
            line += item.command == 0
                        ? std::string(" | -")
                        : " | " + std::to_string(item.command) + " " + TrayLogText(item.label);
        }
        Log(line);
    }

    bool ShowBalloon(const std::string& title, const std::string& text) override {
        Log("tray: balloon (log only): " + TrayLogText(title) + " - " + TrayLogText(text));
        // The balloon is reported closed right away, with wParam 0, in the same form the bus
        // backend uses for its events.
        PostMessage(setup_.window, setup_.callbackMessage, 0, kTrayBalloonTimeout);
        return true;
    }

private:
    void Log(const std::string& line) const {
        if (setup_.log) setup_.log(line);
    }

    const TraySetup setup_;
    bool shown_ = false;
};

}  // namespace

std::unique_ptr<ITrayIcon> CreateTrayIcon(TraySetup setup) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // CreateStatusNotifierItem overwrites this reason when the bus is set but the item cannot come
    // up, so the final line names the step that failed.
    std::string reason = "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    // An empty address counts the same as an unset one.
    if (address != nullptr && *address != '\0') {
        if (auto item = CreateStatusNotifierItem(setup, address, &reason)) {
            if (setup.log) setup.log("tray: StatusNotifierItem on the session bus");
            return item;
        }
    }
    if (setup.log) setup.log("tray: log only - " + reason);
    return std::make_unique<LogOnlyTrayIcon>(std::move(setup));
}

}  // namespace platform
