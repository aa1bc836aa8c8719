/*
 * Walks a relative path one component at a time below root, renaming each component that exists on
 * disk only under another letter case to the spelling asked for. Components splits the path.
 * AlignLetterCase looks up each exact spelling without following links, and only when it is
 * missing lists the parent folder for a single case-insensitive match.
 */
#include "update/letter_case.h"

#include <vector>

#include "platform/folder_list.h"
#include "platform/output_file.h"
#include "platform/path_status.h"
#include "platform/text.h"

namespace {

// Splits on both separators and drops empty pieces: "a//b/" yields "a" and "b", and an empty text
// yields nothing.
std::vector<std::string_view> Components(std::string_view relative) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= relative.size(); ++i) {
        if (i == relative.size() || relative[i] == '\\' || relative[i] == '/') {
            if (i > start) parts.push_back(relative.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

bool AlignLetterCase(const std::string& root, std::string_view relative, const LogSink& log) {
    std::string current = root;
    bool renamed = false;
    for (const std::string_view part : Components(relative)) {
        // Dot components are refused so the walk cannot climb out of root or step in place.
        if (part == "." || part == "..") return false;
        const std::string wanted = current + "/" + std::string(part);
        const platform::PathStatus status = platform::GetPathStatusNoFollow(wanted);
        if (status == platform::PathStatus::Folder || status == platform::PathStatus::File) {
            current = wanted;
            continue;
        }
        // Any status other than Folder, File or Missing ends the walk with false and nothing
        // further renamed.
        if (status != platform::PathStatus::Missing) return false;
        std::vector<platform::FolderEntry> entries;
        if (!platform::ListFolder(current, entries)) return false;
        const std::string lower = platform::LowerPath(std::string(part));
        const platform::FolderEntry* found = nullptr;
        for (const platform::FolderEntry& entry : entries) {
            if (entry.kind != platform::PathStatus::Folder &&
                entry.kind != platform::PathStatus::File) {
                continue;
            }
            if (platform::LowerPath(entry.name) != lower) continue;
            if (found)
                return false;  // two spellings on disk: which one is meant is not ours to say
            found = &entry;
        }
        if (!found) return false;
        const std::string from = current + "/" + found->name;
        if (!platform::RenameFile(from, wanted)) return false;
        log("Letter case: " + from + " -> " + wanted);
        renamed = true;
        current = wanted;
    }
    // False when every component already had its exact spelling, even though the path then exists.
    return renamed;
}
