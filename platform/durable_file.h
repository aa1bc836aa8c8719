// Writes that survive a crash: a file replaced as a whole (never seen half written, never written
// through a link), and the flushes that make earlier writes durable before later ones.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the file at path by one holding exactly data. At every moment, and after a crash or a
// power loss at any point, path is either the old file or the complete new one: the bytes go to a
// new file in the same folder (created exclusively, so never through a link), are flushed to the
// disk, and that file is renamed over path; then the folder itself is flushed, so the rename is
// durable when this returns. A symbolic link at path is replaced by the file, never written
// through. The new file gets the permission bits of the regular file it replaces, or 0666 less
// the umask when there is none. As WriteWholeFile, an existing read-only file is refused with
// EACCES (even for root). On failure the old file is untouched, no temporary file stays behind
// and, when error is given, it holds the errno of the failing step.
bool ReplaceFileDurably(const std::string& path, std::string_view data, int* error = nullptr);

// Flushes the file's bytes to the disk (fsync of a descriptor opened for reading, without
// following a link at path); false when it cannot be opened or flushed.
bool SyncFile(const std::string& path, int* error = nullptr);
// Flushes the folder's own entries (names created, renamed or removed in it) to the disk.
bool SyncFolder(const std::string& folder, int* error = nullptr);
// The folder holding path ("." for a bare name).
std::string FolderOfPath(const std::string& path);

// Flushes every file of the file system that holds path to the disk, in one call (syncfs).
bool SyncFileSystem(const std::string& path, int* error = nullptr);

}  // namespace platform
