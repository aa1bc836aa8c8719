// The machine's list of installation folders: ten string slots ("Directory", "Directory1" ..
// "Directory9") under <regPath>\Install in the machine hive. Owned by its user (the launcher's
// controller or the assistant), used on that one thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/registry.h"

class CInstallFolderList {
public:
    static constexpr int kSlots = 10;

    // Closes a previously opened key and remembers the path; marks the list opened when
    // root\regPath exists.
    void Open(platform::Hive root, std::string_view regPath);
    // Reads the ten slots; a missing value makes its slot empty and is written back as an empty
    // value (when the hive can be written).
    void Load();
    // Writes all ten slots, creating the keys when needed.
    void Save();

    int Find(std::string_view path);  // slot holding the path (case-insensitive) or -1
    int FirstFree();                  // first slot shorter than 3 characters or -1
    // The slot an install of path takes: the one holding it already, otherwise the first free
    // one; -1 when all ten are taken (the install then fails).
    int SlotForInstall(std::string_view path);
    void Set(int slot, std::string_view text);
    void Prune();  // empties slots of missing, empty or too-short folders, then saves
    bool Add(std::string_view path);
    bool Remove(std::string_view path);

    const std::array<std::string, kSlots>& Slots() const { return slots_; }
    static std::string ValueName(int slot);

private:
    bool TryOpen();
    std::string InstallKey() const { return regPath_ + "\\Install"; }

    platform::Hive root_ = platform::Hive::LocalMachine;
    std::string regPath_;
    bool opened_ = false;
    std::array<std::string, kSlots> slots_;
};
