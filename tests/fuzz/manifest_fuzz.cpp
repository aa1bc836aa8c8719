// Fuzzes the update manifest: the archived form (RAR or ZIP, member "update.xml") and every
// lookup on a parsed document, with the input taken both as an archive and as manifest text.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "update/manifest.h"

namespace {

void Exercise(std::string_view text) {
    CManifest manifest;
    std::string error;
    if (!manifest.Parse(text, error)) {
        if (manifest.IsParsed() || error.empty() || !manifest.Packs().empty()) __builtin_trap();
        return;
    }
    const std::string base = manifest.BaseUrl();
    if (!base.empty() && base.back() != '/') __builtin_trap();
    manifest.IncrementCount();
    manifest.Modification();
    LauncherInfo launcher;
    manifest.ReadLauncherInfo(launcher);
    ProtectedEntries entries;
    manifest.ReadProtected(entries);
    std::vector<DeleteEntry> deletes;
    if (!manifest.ReadDeleteList(deletes) && !deletes.empty()) __builtin_trap();
    for (const DeleteEntry& entry : deletes) {
        if (entry.path.empty()) __builtin_trap();
    }
    for (const pugi::xml_node& pack : manifest.Packs()) {
        const PackInfo info = CManifest::ReadPackInfo(pack);
        if (info.type < ptFull || info.type > ptUnknown) __builtin_trap();
        CManifest::ReadPackFiles(pack);
        CManifest::FindInfo(pack, "en");
    }
    FileMap files;
    ReadOldFileMap(manifest, {"a"}, files);
    for (const auto& [key, file] : files) {
        if (file.type != ptFull && file.type != ptInt && file.type != ptAdd) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string text;
    std::string error;
    if (ExtractArchivedManifest(input, text, error)) {
        Exercise(text);
    } else if (!text.empty() || error.empty()) {
        __builtin_trap();
    }
    Exercise(input);
    return 0;
}
