// The names that keep several installations of one product apart: numbered display names and the
// uninstall entry's key. Pure text rules, shared by the launcher and the assistant.
#pragma once

#include <string>
#include <string_view>

// The launcher's file name inside an installation folder.
inline constexpr const char* kLauncherFileName = "Launcher.exe";

// base for slot 0 (or -1: a folder not in the list), "base (n+1)" for slot n >= 1; a portable
// installation puts " Portable" after the base: "X", "X (2)", "X Portable", "X Portable (10)".
std::string NumberedName(std::string_view base, int slot, bool portable);

// "<fullName> <slot>": the uninstall entry's key name.
std::string UninstallKeyName(std::string_view fullName, int slot);
// The key of that entry in the machine hive.
std::string UninstallKeyPath(std::string_view keyName);
