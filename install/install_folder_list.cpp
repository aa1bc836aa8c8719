/*
 * Mirrors ten registry string values that name installation folders in slots_. Open records the
 * hive and path, and TryOpen marks the list opened when that key exists. Load refreshes slots_
 * from <regPath>\Install, and Save writes all ten back. Every query and change starts with Load,
 * so it works on what the registry holds at call time, and each change rewrites all ten values.
 */
#include "install/install_folder_list.h"

#include "platform/fs.h"
#include "platform/text.h"

namespace {

// Longer values, counted in UTF-16 units, are treated as missing by Load.
constexpr std::size_t kMaxValueLength = 1023;

}  // namespace

std::string CInstallFolderList::ValueName(int slot) {
    // Example: slot 0 gives "Directory" and slot 4 gives "Directory4".
    return slot == 0 ? std::string("Directory") : "Directory" + std::to_string(slot);
}

bool CInstallFolderList::TryOpen() {
    opened_ = !regPath_.empty() && platform::registry::KeyExists(root_, regPath_);
    return opened_;
}

void CInstallFolderList::Open(platform::Hive root, std::string_view regPath) {
    // Reset so that a key found for an earlier path is not assumed for this one.
    opened_ = false;
    root_ = root;
    regPath_ = std::string(regPath);
    if (!regPath_.empty()) TryOpen();
}

void CInstallFolderList::Load() {
    if (!opened_ && !TryOpen()) {
        slots_.fill({});
        return;
    }
    if (!platform::registry::KeyExists(root_, InstallKey())) {
        slots_.fill({});
        return;
    }
    for (int i = 0; i < kSlots; ++i) {
        const std::string name = ValueName(i);
        auto value = platform::registry::GetString(root_, InstallKey(), name);
        if (!value || platform::Utf16Length(*value) > kMaxValueLength) {
            // Blanking the stored value as well keeps later reads in agreement with memory.
            slots_[i].clear();
            platform::registry::SetString(root_, InstallKey(), name, "");
        } else {
            slots_[i] = *value;
        }
    }
}

void CInstallFolderList::Save() {
    if (!opened_) {
        platform::registry::CreateKey(root_, regPath_);
        opened_ = true;
    }
    for (int i = 0; i < kSlots; ++i) {
        platform::registry::SetString(root_, InstallKey(), ValueName(i), slots_[i]);
    }
}

int CInstallFolderList::Find(std::string_view path) {
    Load();
    for (int i = 0; i < kSlots; ++i) {
        if (platform::EqualsNoCase(slots_[i], path)) return i;
    }
    return -1;
}

int CInstallFolderList::FirstFree() {
    Load();
    for (int i = 0; i < kSlots; ++i) {
        if (platform::Utf16Length(slots_[i]) < 3) return i;
    }
    return -1;
}

int CInstallFolderList::SlotForInstall(std::string_view path) {
    const int slot = Find(path);
    return slot >= 0 ? slot : FirstFree();
}

void CInstallFolderList::Set(int slot, std::string_view text) {
    Load();
    if (slot < 0 || slot >= kSlots) return;
    slots_[slot] = std::string(text);
    Save();
}

void CInstallFolderList::Prune() {
    Load();
    for (auto& slot : slots_) {
        // Example: "C:\" has three units, so it is cleared even though that folder exists.
        if (platform::Utf16Length(slot) < 4 || !platform::IsDirectory(slot) ||
            platform::FolderIsEmpty(slot)) {
            slot.clear();
        }
    }
    Save();
}

bool CInstallFolderList::Add(std::string_view path) {
    if (Find(path) < 0) {
        int free = -1;
        for (int i = 0; i < kSlots && free < 0; ++i) {
            // Unlike FirstFree, only a truly empty slot is taken here; slots_ is current because
            // Find has just loaded it.
            if (slots_[i].empty()) free = i;
        }
        if (free < 0) return false;
        slots_[free] = std::string(path);
        Save();
    }
    // Find reloads, so the result reports whether the registry now holds the path.
    return Find(path) >= 0;
}

bool CInstallFolderList::Remove(std::string_view path) {
    const int slot = Find(path);
    if (slot >= 0) {
        slots_[slot].clear();
        Save();
    }
    return Find(path) < 0;
}
