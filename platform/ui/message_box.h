// The plain system message box used for start-up errors.
#pragma once

#include <string_view>

namespace platform {

// Writes "<caption>: <text>" to stderr and, when a display is available, shows an error box and
// waits until it is dismissed.
void ShowErrorBox(std::string_view text, std::string_view caption);

}  // namespace platform
