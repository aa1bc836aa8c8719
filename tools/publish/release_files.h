// The files of a release as found in the operator's files folder, and the path patterns that
// pick them for packages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

struct ReleaseFile {
    std::string path;      // relative, '\' separators, spelled as on disk
    std::string key;       // lower-cased path: how the launcher tells files apart
    std::string diskPath;  // where to read it
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t mode = 0;  // permission bits on disk, carried into the package
};

// Lists every regular file below folder with its size and CRC-32, sorted by path. Refused with a
// reason naming every such path at once: symbolic links (never followed), anything that is
// neither a file nor a folder, names that a manifest cannot carry (not UTF-8, control
// characters, a '\'), files larger than kMaxPublishedSize, and paths that differ only in letter
// case. Empty folders are left out. stop, when given, is asked before each file is read; true
// ends the scan with error "interrupted". Called on the publishing thread.
bool ScanReleaseFiles(const std::string& folder, std::vector<ReleaseFile>& files,
                      std::string& error, const std::function<bool()>& stop = {});

// Matches a release path against a pattern, ignoring letter case, '/' and '\' alike: '*' is any
// run of characters within one folder name, '**' any run including separators, '?' one
// character other than a separator; a pattern ending with a separator matches everything below
// that folder.
bool MatchPattern(std::string_view pattern, std::string_view path);

}  // namespace publish
