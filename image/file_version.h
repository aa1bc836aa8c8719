// The file-version record: a fixed marker followed by the four version numbers, carried in the
// executable (the launcher's and, through the client library, the game client's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct FileVersion {
    unsigned major = 0, minor = 0, build = 0, revision = 0;
    auto operator<=>(const FileVersion&) const = default;
};

// This program's own version.
FileVersion OwnFileVersion();

// The version recorded in an executable image (last record found); none when it carries none.
std::optional<FileVersion> ReadFileVersion(std::string_view image);

// "%d.%d.%d.%d"
std::string FormatFileVersion(const FileVersion& version);
// The four numbers of that form (each 0..65535); none for any other text.
std::optional<FileVersion> ParseFileVersion(std::string_view text);
