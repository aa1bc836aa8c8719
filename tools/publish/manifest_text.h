// The text of a release's manifest: the UPDATES document the launcher reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/release_description.h"
#include "tools/publish/release_files.h"

namespace publish {

// One PACK element: the written package and its members.
struct ManifestPack {
    std::string type;
    std::string file;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string sha256;  // of the package file; empty: not written
    std::vector<PackInfoText> infos;
    std::vector<const ReleaseFile*> files;
};

struct ManifestLauncher {
    std::string version;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::string url;
    std::string sha256;  // of the launcher file exactly as served; empty: not written
};

struct ManifestContent {
    std::string modification;
    bool hasBaseUrl = false;
    std::string baseUrl;
    bool hasLauncher = false;
    ManifestLauncher launcher;
    std::vector<ManifestPack> packs;
    std::vector<std::string> ignores;
    std::vector<DeleteDescription> deletes;
    std::string actions;  // an ACTIONS element's text, embedded as it is; empty: none
};

// The UTF-8 document, two-space indented, one element per line.
std::string BuildManifestText(const ManifestContent& content);

// Checks the text of an actions file: UTF-8, well-formed XML whose one element is ACTIONS. An
// XML declaration and a byte-order mark before it are dropped; the element itself is kept byte
// for byte in fragment.
bool PrepareActions(std::string_view text, std::string& fragment, std::string& error);

}  // namespace publish
