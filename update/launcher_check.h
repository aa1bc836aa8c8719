// Whether the launcher file on disk is the build an update manifest names.
#pragma once

#include <string>

#include "image/file_version.h"
#include "update/manifest.h"

// True when the launcher at path must be replaced: its version record differs from the
// manifest's launcherVersion (exact text; a file without a version record has the empty
// version), or the version agrees but the length differs, or a launcherCRC is given and the
// file's self-checksum differs. A file that cannot be read counts as one without a version record.
bool NewLauncherNeeded(const std::string& path, const LauncherInfo& info);

// Whether installing the build the manifest names would go back to an older launcher than the
// running one: its launcherVersion is older than running, or is not a version at all. A launcher
// that checks release signatures never installs such a build.
bool LauncherRollback(const LauncherInfo& info, const FileVersion& running);

// The same for a downloaded image: its version record is older than running, or missing.
bool LauncherImageRollback(std::string_view image, const FileVersion& running);
