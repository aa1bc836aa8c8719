/*
 * Builds the text names that keep installations of one product apart.
 */
#include "install/install_names.h"

std::string NumberedName(std::string_view base, int slot, bool portable) {
    std::string name(base);
    if (portable) name += " Portable";
    // Slot 1 gives "X (2)", because the shown numbers start at 2.
    if (slot >= 1) name += " (" + std::to_string(slot + 1) + ")";
    return name;
}

std::string UninstallKeyName(std::string_view fullName, int slot) {
    return std::string(fullName) + " " + std::to_string(slot);
}

std::string UninstallKeyPath(std::string_view keyName) {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::string(keyName);
}
