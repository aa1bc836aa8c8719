// Writing one package file (ZIP or store-only RAR) from release files, and the archived form of
// the manifest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/release_description.h"
#include "tools/publish/release_files.h"

namespace publish {

struct WrittenPackage {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;  // of the whole package file
};

// Writes the files, in the order given, as members named by their release paths. Streams every
// file (the RAR form never holds one in memory; the ZIP form maps files up to its deflate limit)
// and checks each still has its scanned size and CRC-32. A package that would reach 2 GiB is
// refused. On failure the partial file is removed. stop, when given, is asked between members
// (and between blocks of a RAR member); when it answers true the package is abandoned with
// error "interrupted".
bool WritePackage(const std::string& path, ArchiveFormat format,
                  const std::vector<const ReleaseFile*>& files, WrittenPackage& written,
                  std::string& error, const std::function<bool()>& stop = {});

// Writes the archived form of the manifest ("update.rxml"): an archive with the one member
// "update.xml" holding the text unchanged.
bool WriteManifestArchive(const std::string& path, std::string_view manifestText,
                          ArchiveFormat format, std::string& error);

}  // namespace publish
