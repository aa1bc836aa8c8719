// Internal to platform/: helpers shared by the file classes (error reporting, opening a regular
// file for reading).
#pragma once

#include <cstdint>
#include <string>

namespace platform::detail {

// Stores an errno value for a caller that asked for it.
inline void SetError(int* error, int value) {
    if (error) *error = value;
}

// A read-only descriptor of a regular file (close-on-exec) with its size, or -1 with *error set
// (EISDIR for a folder, EINVAL for anything else that is not a regular file).
int OpenRegularFile(const std::string& path, std::uint64_t* size, int* error);

}  // namespace platform::detail
