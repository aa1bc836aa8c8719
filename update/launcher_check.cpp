/*
 * Decides whether the launcher on disk must be replaced, and whether a build would go back to an
 * older launcher, by comparing manifest fields with version records read from images.
 * NewLauncherNeeded maps the file and compares version text, then length, then the optional
 * self-checksum, stopping at the first difference. Both rollback checks treat a missing or
 * unparseable version as older.
 */
#include "update/launcher_check.h"

#include <optional>

#include "image/file_version.h"
#include "image/self_checksum.h"
#include "platform/mapped_file.h"

bool LauncherRollback(const LauncherInfo& info, const FileVersion& running) {
    const std::optional<FileVersion> version = ParseFileVersion(info.version);
    return !version || *version < running;
}

bool LauncherImageRollback(std::string_view image, const FileVersion& running) {
    const std::optional<FileVersion> version = ReadFileVersion(image);
    return !version || *version < running;
}

bool NewLauncherNeeded(const std::string& path, const LauncherInfo& info) {
    platform::MappedFile file;
    // A file that cannot be read has no version record: it differs from any named version.
    if (!file.Open(path)) return !info.version.empty();
    const std::string_view image(reinterpret_cast<const char*>(file.Data()), file.Size());
    const std::optional<FileVersion> version = ReadFileVersion(image);
    const std::string versionText = version ? FormatFileVersion(*version) : std::string();
    if (versionText != info.version) return true;
    // A negative manifest size can never equal a file length, so it counts as a mismatch before
    // the cast to size_t.
    if (info.size < 0 || file.Size() != static_cast<std::size_t>(info.size)) return true;
    if (!info.crcPresent) return false;
    return SelfChecksumOfImage(image) != info.crc;
}
