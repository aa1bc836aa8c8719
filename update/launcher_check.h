// Whether the launcher file on disk is the build an update manifest names.
#pragma once

#include <string>

#include "update/manifest.h"

// True when the launcher at path must be replaced: its version record differs from the
// manifest's launcherVersion (exact text; a file without a version record has the empty
// version), or the version agrees but the length differs, or a launcherCRC is given and the
// file's self-checksum differs. A file that cannot be read counts as one without a version record.
bool NewLauncherNeeded(const std::string& path, const LauncherInfo& info);
