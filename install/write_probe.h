// The write test of an installation folder: whether a file can be created in it.
#pragma once

#include <string>

inline constexpr const char* kWriteProbeFileName = "$test.bat";

// False when folder is not an existing folder or "$test.bat" cannot be created in it. Otherwise
// the file is deleted again (its read-only attribute cleared first) and the result is true, even
// when the deletion fails.
bool WriteTest(const std::string& folder);
