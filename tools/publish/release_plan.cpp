/*
 * Decides which release file goes into which package and checks the result against what the
 * launcher can install. PlanPacks gives each scanned file to the single pack whose include
 * patterns match it and passes the rest to a full pack without include lines or to a generated
 * client.pkg. CheckReservedPaths and CheckApplications refuse layouts that would clash with the
 * launcher's own files or name a program a pack does not carry. ReadPreviousFiles builds a map
 * from lower-cased path to CRC and size out of the previous manifest, and ChangedFiles compares
 * the planned full and int packs against that map.
 */
#include "tools/publish/release_plan.h"

#include <algorithm>

#include "platform/text.h"
#include "update/manifest.h"

namespace publish {

namespace {

std::string Where(const PackDescription& pack) {
    return "description line " + std::to_string(pack.line) + ": pack " + pack.file;
}

// The launcher's own entries at the top of the installation folder, lower-cased. A file of that
// name, and a folder of that name (which would stand where the launcher writes its file), are
// both refused; for the folders, everything below them is.
struct Reserved {
    const char* name;
    bool folder;
    const char* use;
};

// Names are compared with the first component of an already lower-cased key, so they are written
// in lower case here.
constexpr Reserved kReserved[] = {
    {"update.xml", false, "the launcher's copy of the last manifest it applied"},
    {"guest.dat", false, "the mark of a portable installation"},
    {"changes.dat", false, "the launcher's record of the post-update actions it ran"},
    {"changes.journal.log", false, "the launcher's journal of a post-update edit in progress"},
    {"silent.dat", false, "the launcher's mark of an unfinished background download"},
    {"addpkg.dat", false, "the launcher's list of the additional packages the game asked for"},
    {"applist.dat", false, "the launcher's list of the installed applications"},
    {"launcher.exe", false,
     "the launcher itself, which only the manifest's launcher entry (--launcher) replaces"},
    {"launcher.tmp.exe", false, "the launcher's temporary copy while it updates itself"},
    {"launcher.exe.log", false, "the launcher's log"},
    {"tmp", true, "the launcher's download folder"},
    {"ext", true, "the folder of optional applications, emptied before every download"},
};

}  // namespace

std::string ReservedUse(std::string_view key) {
    const std::string_view first = key.substr(0, key.find('\\'));
    // below is true when the key has at least one separator, that is, the reserved name is used as
    // a folder.
    const bool below = first.size() < key.size();
    for (const Reserved& reserved : kReserved) {
        if (first != reserved.name) continue;
        // For a reserved folder the entry itself and everything below it are refused; "tmp\a.txt"
        // and a file named "tmp" both give the download folder's use.
        if (reserved.folder) return reserved.use;
        // A reserved file name used as a folder, such as "update.xml\a.txt", is refused with that
        // folder wording.
        return below ? std::string("a folder where the launcher keeps ") + reserved.use
                     : std::string(reserved.use);
    }
    // An empty reason means the path does not collide with the launcher.
    return "";
}

bool CheckReservedPaths(const ReleaseDescription& description,
                        const std::vector<ReleaseFile>& files, std::string& error) {
    std::string found;
    std::size_t count = 0;
    for (const ReleaseFile& file : files) {
        const std::string use = ReservedUse(file.key);
        if (use.empty()) continue;
        ++count;
        found += "\n  " + file.path + ": " + use;
        // Each include line that matches the file is appended, so the operator sees which line
        // pulled it into a pack; a file left unclaimed gets no such note.
        for (const PackDescription& pack : description.packs) {
            for (std::size_t i = 0; i < pack.includes.size(); ++i) {
                if (MatchPattern(pack.includes[i], file.path)) {
                    found += " (description line " + std::to_string(pack.includeLines[i]) +
                             ": include " + pack.includes[i] + ")";
                }
            }
        }
    }
    if (count == 0) return true;
    error = std::to_string(count) + (count == 1 ? " file lies" : " files lie") +
            " where the launcher keeps its own files in the installation folder; the launcher "
            "would overwrite or remove such a file, and its package would be downloaded again on "
            "every launch. Move or rename:" +
            found;
    return false;
}

bool CheckApplications(const std::vector<PlannedPack>& packs, std::string& error) {
    for (const PlannedPack& pack : packs) {
        for (const PackInfoText& info : pack.infos) {
            // The exec path is found by lower-cased key among this pack's files only; a match that
            // is spelled differently is refused next, because the launcher starts the program by
            // the exec spelling.
            const std::string key = platform::LowerPath(info.exec);
            const auto file = std::find_if(pack.files.begin(), pack.files.end(),
                                           [&](const ReleaseFile* f) { return f->key == key; });
            const std::string where = "description line " + std::to_string(info.line) + ": info " +
                                      info.lang + " of pack " + pack.file + ": exec " + info.exec;
            if (file == pack.files.end()) {
                error = where +
                        " is not a file of this pack; the launcher would start a program "
                        "that this pack does not install";
                return false;
            }
            if ((*file)->path != info.exec) {
                error = where + " is spelled " + (*file)->path +
                        " in the files folder; the launcher starts it by the exec spelling, and "
                        "file names on Linux differ by letter case";
                return false;
            }
        }
    }
    return true;
}

bool ReadPreviousFiles(const std::string& manifestText, PreviousFiles& out, std::string& error) {
    out.clear();
    CManifest manifest;
    std::string reason;
    if (!manifest.Parse(manifestText, reason)) {
        error = "previous manifest does not parse: " + reason;
        return false;
    }
    // A manifest that parses but has another root element is refused rather than read as empty.
    if (std::string(manifest.Document().document_element().name()) != "UPDATES") {
        error = "previous manifest has no UPDATES root element";
        return false;
    }
    for (const pugi::xml_node& pack : manifest.Packs()) {
        const PackType type = CManifest::ReadPackInfo(pack).type;
        // Packs of other types contribute nothing to the map.
        if (type != ptFull && type != ptExt && type != ptInt && type != ptAdd) continue;
        for (const ManifestFile& file : CManifest::ReadPackFiles(pack)) {
            // A key listed in several packs keeps the values of the last one read.
            out[file.key] = PreviousFile{file.crc, file.size};
        }
    }
    return true;
}

bool PlanPacks(const ReleaseDescription& description, const std::vector<ReleaseFile>& files,
               std::vector<PlannedPack>& packs, std::string& error) {
    packs.clear();
    const PackDescription* catchAll = nullptr;
    for (const PackDescription& pack : description.packs) {
        // Only packs without include lines are checked here: such a pack must be full, and at most
        // one may exist, because it takes every file no pattern claims.
        if (!pack.includes.empty()) continue;
        if (pack.type != "full") {
            error = Where(pack) + ": an " + pack.type + " pack needs include lines";
            return false;
        }
        if (catchAll) {
            error = Where(pack) + ": only one full pack may go without include lines (pack " +
                    catchAll->file + " on line " + std::to_string(catchAll->line) +
                    " takes every unclaimed file)";
            return false;
        }
        catchAll = &pack;
    }

    // Each file's owner; patterns that matched at least once.
    std::vector<std::vector<const ReleaseFile*>> claimed(description.packs.size());
    std::vector<const ReleaseFile*> unclaimed;
    std::vector<std::vector<bool>> used(description.packs.size());
    for (std::size_t p = 0; p < description.packs.size(); ++p) {
        used[p].assign(description.packs[p].includes.size(), false);
    }
    for (const ReleaseFile& file : files) {
        // description.packs.size() stands for "no owner yet".
        std::size_t owner = description.packs.size();
        for (std::size_t p = 0; p < description.packs.size(); ++p) {
            const PackDescription& pack = description.packs[p];
            bool matched = false;
            // Every pattern of a pack is tried, not just the first that matches, so each one that
            // matches any file is marked used.
            for (std::size_t i = 0; i < pack.includes.size(); ++i) {
                if (MatchPattern(pack.includes[i], file.path)) {
                    used[p][i] = true;
                    matched = true;
                }
            }
            if (!matched) continue;
            // A file matched by two packs ends the plan with both pack lines named.
            if (owner != description.packs.size()) {
                const PackDescription& first = description.packs[owner];
                error = file.path + " is claimed by two packs: " + first.file + " (line " +
                        std::to_string(first.line) + ") and " + pack.file + " (line " +
                        std::to_string(pack.line) + ")";
                return false;
            }
            owner = p;
        }
        if (owner == description.packs.size()) {
            unclaimed.push_back(&file);
        } else {
            claimed[owner].push_back(&file);
        }
    }
    for (std::size_t p = 0; p < description.packs.size(); ++p) {
        const PackDescription& pack = description.packs[p];
        for (std::size_t i = 0; i < pack.includes.size(); ++i) {
            // An include that matches nothing is refused with its own line.
            if (!used[p][i]) {
                error = "description line " + std::to_string(pack.includeLines[i]) + ": include " +
                        pack.includes[i] + " matches no file";
                return false;
            }
        }
    }

    // Without a catch-all pack the unclaimed files go to client.pkg, placed before the described
    // packs.
    if (!catchAll && !unclaimed.empty()) {
        PlannedPack client;
        client.type = "full";
        client.file = "client.pkg";
        client.files = unclaimed;
        packs.push_back(std::move(client));
    }
    for (std::size_t p = 0; p < description.packs.size(); ++p) {
        const PackDescription& pack = description.packs[p];
        PlannedPack planned;
        planned.type = pack.type;
        planned.file = pack.file;
        planned.format = pack.format;
        planned.infos = pack.infos;
        planned.line = pack.line;
        // The catch-all pack receives the unclaimed files; described packs receive what their
        // patterns claimed.
        planned.files = &pack == catchAll ? unclaimed : claimed[p];
        // A pack left empty is refused, including a catch-all when the patterns of other packs
        // claimed every file.
        if (planned.files.empty()) {
            error = Where(pack) + " has no files";
            return false;
        }
        packs.push_back(std::move(planned));
    }
    // Reached only when the description names no packs and the scan found no files.
    if (packs.empty()) {
        error = "the files folder holds no files";
        return false;
    }
    return true;
}

std::vector<const ReleaseFile*> ChangedFiles(const std::vector<PlannedPack>& packs,
                                             const PreviousFiles& previous) {
    std::vector<const ReleaseFile*> changed;
    for (const PlannedPack& pack : packs) {
        // Only full and int packs are compared; ext and add packs are skipped.
        if (pack.type != "full" && pack.type != "int") continue;
        for (const ReleaseFile* file : pack.files) {
            const auto found = previous.find(file->key);
            // A file counts as unchanged only when its key is in the previous manifest with the
            // same CRC and size; file.size is cast to std::int64_t for the comparison.
            const bool same = found != previous.end() && found->second.crc == file->crc &&
                              found->second.size == static_cast<std::int64_t>(file->size);
            if (!same) changed.push_back(file);
        }
    }
    // The changed files come from several packs, so they are sorted by path into one order.
    std::sort(changed.begin(), changed.end(),
              [](const ReleaseFile* a, const ReleaseFile* b) { return a->path < b->path; });
    return changed;
}

}  // namespace publish
