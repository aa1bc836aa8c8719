// Internal to platform/: opening a regular file for reading, shared by the sequential reader and
// the file mapping.
#pragma once

#include <cstdint>
#include <string>

namespace platform::detail {

// A read-only descriptor of a regular file (close-on-exec) with its size, or -1 with *error set
// (EISDIR for a folder, EINVAL for anything else that is not a regular file).
int OpenRegularFile(const std::string& path, std::uint64_t* size, int* error);

}  // namespace platform::detail
