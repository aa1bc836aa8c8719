// Texts of the tray icon's log lines.
#pragma once

#include <string>

namespace platform {

// The text on one line: a balloon's text may hold line breaks, a log line may not.
inline std::string TrayLogText(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace platform
