// Internal to platform/: helpers shared by the file classes (error reporting, opening a regular
// file for reading).
#pragma once

#include <cstdint>
#include <string>

#include "platform/path_status.h"

namespace platform::detail {

// Stores an errno value for a caller that asked for it.
inline void SetError(int* error, int value) {
    if (error) *error = value;
}

// A read-only, blocking descriptor of a regular file (close-on-exec) with its size, or -1 with
// *error set (EISDIR for a folder, EINVAL for anything else that is not a regular file, ELOOP for
// a link that links refuses). The open itself never waits: a FIFO (or device) put in a file's
// place is refused at once instead of blocking until a writer comes.
int OpenRegularFile(const std::string& path, std::uint64_t* size, int* error,
                    LinkPolicy links = LinkPolicy::kFollow);

}  // namespace platform::detail
