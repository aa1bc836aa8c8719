// Free space of the volume that holds a path.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Bytes an unprivileged user may still write on the volume of path (which must exist); false
// when the volume cannot be queried.
bool FreeDiskSpace(const std::string& path, std::uint64_t& bytes);

}  // namespace platform
