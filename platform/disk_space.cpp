/*
 * Queries free space through statvfs; bytes is left unchanged on failure.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace platform {

bool FreeDiskSpace(const std::string& path, std::uint64_t& bytes) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return false;
    // Blocks free to unprivileged users times fragment size: 1000 blocks of 4096 give 4096000
    // bytes.
    bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

}  // namespace platform
