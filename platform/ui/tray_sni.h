// The StatusNotifierItem backend of the tray icon (tray_icon.h).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/tray_icon.h"

namespace platform {

// Connects to the bus at address and checks that a notification-area host is on it; null with
// reason set (a text for the log) when either fails.
std::unique_ptr<ITrayIcon> CreateStatusNotifierItem(const TraySetup& setup,
                                                    const std::string& address,
                                                    std::string* reason);

}  // namespace platform
