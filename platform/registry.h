// File-backed registry hives standing in for HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
//
// A hive is a text file in the REGEDIT4 style:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Quennet\Talvora]
//   @="default value"
//   "Name"="text with \\ \" and \n escaped"
//   "Path"=expand:"%HOME%/x"
//   "Count"=dword:0000000a
//
// Every change locks "<hive>.lock" (flock), re-reads the hive, applies the change, writes
// "<hive>.tmp.<pid>", syncs it, renames it over the hive and syncs the folder, so changes from
// several processes never lose each other and a crash during a save leaves the old or the new
// hive whole. Reads take the file as it is (the rename is atomic). A damaged hive reads as what
// could be parsed; before the first save over it, its bytes are kept as "<hive>.damaged" (or
// "<hive>.damaged.2", ... when that exists already).
//
// Key paths use '\' separators ("Software\\Quennet\\Talvora"); empty parts are ignored and "" is
// the hive's root. Key names cannot hold line breaks. Key and value names compare without regard
// to case (LowerPath) and keep the spelling they were created with. The empty value name is the
// key's default value. Sub-keys list in case-insensitive order, values in creation order.
//
// No state is kept in memory; every function may be called from any thread and any process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Hive { CurrentUser, LocalMachine };

// CurrentUser: UserConfigDirectory() + "/launcher-registry/user.reg";
// LocalMachine: MachinePath("/var/lib/launcher-registry/machine.reg").
std::string HiveFile(Hive hive);

namespace registry {

bool KeyExists(Hive hive, std::string_view keyPath);
// Creates the key and its missing parents; true when it exists afterwards.
bool CreateKey(Hive hive, std::string_view keyPath);
// Deletes the key with all its sub-keys and values; false when it did not exist (or is the root).
bool DeleteKeyTree(Hive hive, std::string_view keyPath);
// String or expand-string values only (the text as stored; nothing is expanded).
std::optional<std::string> GetString(Hive hive, std::string_view keyPath,
                                     std::string_view valueName);
std::optional<std::uint32_t> GetDword(Hive hive, std::string_view keyPath,
                                      std::string_view valueName);
// Both create the key when missing and replace a value of the same name whatever its type.
bool SetString(Hive hive, std::string_view keyPath, std::string_view valueName,
               std::string_view value, bool expand = false);
bool SetDword(Hive hive, std::string_view keyPath, std::string_view valueName, std::uint32_t value);
// False when the key or the value does not exist.
bool DeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName);
std::vector<std::string> SubKeys(Hive hive, std::string_view keyPath);
std::vector<std::string> ValueNames(Hive hive, std::string_view keyPath);

// What is wrong with the hive file as it is now, one "line N: reason" text per problem; empty
// when the file is sound or missing.
std::vector<std::string> HiveProblems(Hive hive);

}  // namespace registry
}  // namespace platform
