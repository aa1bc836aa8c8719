// Files only their owner may read: the publisher's signing keys.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Creates a new file with mode 0600 holding data, synced to disk. Refuses (EEXIST) a path that
// exists in any form, a link included, so an existing key is never overwritten. On failure
// nothing is left at path; the system error code goes to error.
bool CreatePrivateFile(const std::string& path, std::string_view data, int* error = nullptr);

// Creates a new folder with mode 0700 and an unpredictable name "<parent>/<prefix>XXXXXX" (six
// random characters). The path, or empty with the system error code in error.
std::string CreatePrivateFolder(const std::string& parent, const std::string& prefix,
                                int* error = nullptr);

// Whether the file at path can be read or written by anyone but its owner (group or other
// permission bits); false also when it cannot be examined.
bool OthersMayAccess(const std::string& path);

}  // namespace platform
