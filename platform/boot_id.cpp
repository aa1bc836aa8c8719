/*
 * Reads the kernel's boot id from procfs as one line.
 */
#include "platform/boot_id.h"

#include <fstream>

namespace platform {

std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!std::getline(in, id)) return {};
    // getline already drops '\n'; this trims a trailing '\r' or spaces.
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) {
        id.pop_back();
    }
    return id;
}

}  // namespace platform
