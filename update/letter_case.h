// Letter-case renames: names are compared without letter case, but the disk is case-sensitive.
#pragma once

#include <string>
#include <string_view>

#include "common/log_sink.h"

// Gives the entries on the way to a relative path (separators '\' or '/') the manifest's spelling
// where the disk holds them under a name that differs only in letter case ("data\" on disk,
// "Data\" in the manifest), so a release that renamed them that way finds its files in place.
// Works below root only: links are neither followed nor renamed, and an entry whose exact
// spelling exists is left alone. Logs each rename. True when something was renamed and the path
// now exists with the manifest's spelling.
bool AlignLetterCase(const std::string& root, std::string_view relative, const LogSink& log);
