// Fonts private to this process: usable by the program's own text drawing, invisible to other
// programs' font lists.
#pragma once

#include <string>

namespace platform {

bool RegisterPrivateFont(const std::string& path);
// Forgets one registered font; the font system keeps the others.
bool UnregisterPrivateFont(const std::string& path);

}  // namespace platform
