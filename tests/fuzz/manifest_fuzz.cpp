// Fuzzes the update manifest: the archived form (RAR or ZIP, member "update.xml") and every
// lookup on a parsed document, with the input taken both as an archive and as manifest text;
// and the record files ("addpkg.dat"), with the input taken as file contents.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "update/app_info.h"
#include "update/manifest.h"
#include "update/record_file.h"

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
        ExtAppInfo ext;
        if (ReadExtAppInfo(pack, "en", ext) && ext.help.find("\\n") != std::string::npos) {
            __builtin_trap();
        }
        IntAppInfo internal;
        ReadIntAppInfo(pack, "en", internal);
    }
    FileMap files;
    ReadOldFileMap(manifest, {"a"}, files);
    for (const auto& [key, file] : files) {
        if (file.type != ptFull && file.type != ptInt && file.type != ptAdd) __builtin_trap();
    }
}

// A record file reads as names only when it is made of whole records, and every name it gives
// is written back as a record that reads as the same name.
void ExerciseRecords(std::string_view data) {
    std::vector<std::string> names;
    const bool whole = CRecordFile::Parse(data, names);
    if (whole != (data.size() % CRecordFile::kRecordSize == 0)) __builtin_trap();
    if (!whole && !names.empty()) __builtin_trap();
    for (const std::string& name : names) {
        std::string record;
        if (!CRecordFile::Encode(name, record)) continue;
        std::vector<std::string> again;
        if (!CRecordFile::Parse(record, again) || again.size() != 1 || again[0] != name) {
            __builtin_trap();
        }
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
    ExerciseRecords(input);
    return 0;
}
