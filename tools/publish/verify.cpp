/*
 * Runs the launcher's installation check on a folder without changing it, then previews what the
 * launcher's cleanup and the manifest's delete list would remove. VerifyInstallation reads the
 * manifest and strips its DEL entries. It sets up a CCheckerThread with cleanup off and drives it
 * from a hidden window's message loop, answering the pause for optional applications with the
 * chosen set. Once the check has finished, it reports the packages and out-of-date files, with the
 * files renamed to the manifest's spelling. Unless a new launcher is needed, it then builds a file
 * map from the stored or the new manifest. CleanupPreview walks the folder against that map, and
 * delete-list entries not already covered are appended.
 */
#include "tools/publish/verify.h"

#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <sstream>

#include "common/messages.h"
#include "common/safe_path.h"
#include "platform/folder_list.h"
#include "platform/fs.h"
#include "platform/message_queue.h"
#include "platform/text.h"
#include "platform/window.h"
#include "tools/publish/release_writer.h"
#include "update/checker_thread.h"
#include "update/file_crc.h"
#include "update/launcher_check.h"
#include "update/manifest.h"

namespace publish {

namespace {

// Scan builds its keys with '\' as the separator, so paths given with '/' must be converted before
// they can match those keys.
std::string Backslashed(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// The manifest's own spelling of every FILE path, by lower-cased path (a later FILE wins, as in
// the check).
std::map<std::string, std::string> ManifestSpellings(const CManifest& manifest) {
    std::map<std::string, std::string> spellings;
    for (const pugi::xml_node& pack : manifest.Packs()) {
        for (ManifestFile& file : CManifest::ReadPackFiles(pack)) {
            spellings[file.key] = std::move(file.path);
        }
    }
    return spellings;
}

// The check's new file map: the files of the full, ext and int packs, and of the add packs the
// installation asked for.
FileMap NewFileMap(const CManifest& manifest, const PackNameSet& additionalPacks) {
    FileMap map;
    for (const pugi::xml_node& pack : manifest.Packs()) {
        const PackInfo info = CManifest::ReadPackInfo(pack);
        // Full, ext and int packs always count; an add pack counts only when its file name is
        // among the packs the installation asked for; any other type is left out of the map.
        const bool counted = info.type == ptFull || info.type == ptExt || info.type == ptInt ||
                             (info.type == ptAdd && additionalPacks.count(info.file) > 0);
        if (!counted) continue;
        for (ManifestFile& file : CManifest::ReadPackFiles(pack)) {
            std::string reason;
            // Paths that IsRelativeInside rejects are left out, so the preview never compares a
            // file against a path outside the folder.
            if (!IsRelativeInside(file.path, reason)) continue;
            StoreFileInfo(map, file.key,
                          FileInfo{file.path, info.file, {}, info.type, file.crc, file.size});
        }
    }
    return map;
}

bool HasLogExtension(const std::string& lowerName) {
    const std::size_t dot = lowerName.rfind('.');
    // Only the text after the last dot is compared, in full: "a.log" and ".log" match, while
    // "a.logs" and "log" do not.
    return dot != std::string::npos && lowerName.compare(dot + 1, std::string::npos, "log") == 0;
}

// Walks the installation the way the launcher's cleanup does, without removing anything: files
// the map does not know and no protected entry covers, files the map knows that differ from it,
// and folders left empty. Returns whether the folder would be empty afterwards.
class CleanupPreview {
public:
    // All four members are references, so the checker, the map and the output vector must outlive
    // the preview.
    CleanupPreview(const CCheckerThread& checker, const FileMap& map,
                   std::vector<VerifyRemoval>& out)
        : checker_(checker), map_(map), protected_(checker.Protected()), out_(out) {}

    // Keys are lower-cased and use '\', while shown keeps the spelling found on disk. A folder is
    // reported only when everything in it would go, and its contents are pushed before the
    // folder's own line.
    bool Scan(const std::string& folder, const std::string& relativeKey,
              const std::string& relativeShown) {
        std::vector<platform::FolderEntry> entries;
        platform::ListFolder(folder, entries);
        bool empty = true;
        for (const platform::FolderEntry& entry : entries) {
            const std::string name = platform::LowerPath(entry.name);
            const std::string full = folder + "/" + entry.name;
            const std::string key = relativeKey + name;
            const std::string shown = relativeShown + entry.name;
            if (entry.kind == platform::PathStatus::Folder) {
                // A protected folder (its key ends with '\') is not scanned at all, so nothing
                // inside it is reported and it counts as non-empty.
                if (protected_.paths.count(key + '\\') || !Scan(full, key + '\\', shown + '\\')) {
                    empty = false;
                    continue;
                }
                out_.push_back({shown + '\\', "folder left empty"});
                continue;
            }
            // Entries that are neither folders, files nor symbolic links are never reported and
            // keep their folder from counting as empty.
            if (entry.kind != platform::PathStatus::File &&
                entry.kind != platform::PathStatus::SymbolicLink) {
                empty = false;
                continue;
            }
            // Log files and copies the checker keeps for unchosen options are never removed.
            if (HasLogExtension(name) || checker_.KeepsUnchosenCopy(key)) {
                empty = false;
                continue;
            }
            const auto known = map_.find(key);
            if (!map_.empty() && known != map_.end()) {
                std::uint64_t size = 0;
                std::uint32_t crc = 0;
                // Only regular files are measured, so a symbolic link the map knows is always
                // reported as differing; so is a file whose CRC cannot be computed.
                if (entry.kind == platform::PathStatus::File && FileCrc32(full, size, crc) &&
                    crc == known->second.crc &&
                    size == static_cast<std::uint64_t>(known->second.size)) {
                    empty = false;
                    continue;
                }
                out_.push_back({shown, "differs from the manifest; " + known->second.pack +
                                           " brings it back"});
                continue;
            }
            if (Protected(key, name)) {
                empty = false;
                continue;
            }
            out_.push_back({shown, "not in the manifest and not protected"});
        }
        return empty;
    }

private:
    // A name is protected by its exact path, its exact name, or a "*.ext" entry for its last
    // extension: "a.tar.gz" tries "*.gz". A name with no dot, or only a leading one such as
    // ".cfg", has no wildcard form.
    bool Protected(const std::string& key, const std::string& name) const {
        if (protected_.paths.count(key) || protected_.names.count(name)) return true;
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) return false;
        return protected_.names.count("*" + name.substr(dot)) > 0;
    }

    const CCheckerThread& checker_;
    const FileMap& map_;
    const ProtectedEntries& protected_;
    std::vector<VerifyRemoval>& out_;
};

// True when the cleanup already removes this path, or a folder it lies in.
bool RemovedBefore(const std::vector<VerifyRemoval>& removals, const std::string& path) {
    // Example: a removal "Data\" covers "data/x.bin", whose key "data\x.bin" starts with "data\".
    // The key + '\' form catches a delete entry naming a folder that Scan already listed.
    std::string key = platform::LowerPath(Backslashed(path));
    for (const VerifyRemoval& removal : removals) {
        const std::string removed = platform::LowerPath(removal.path);
        if (key == removed || key + '\\' == removed) return true;
        if (removed.back() == '\\' && key.rfind(removed, 0) == 0) return true;
    }
    return false;
}

// The manifest text without its delete list, for the check: the check applies that list itself
// (cleanup allowed or not), and verify must leave the folder as it is. A text that does not
// parse goes as it is; the check then fails on it.
std::string WithoutDeleteList(const std::string& text) {
    pugi::xml_document document;
    // load_buffer failing leaves the text untouched, so the check sees the same parse failure.
    if (!document.load_buffer(text.data(), text.size())) return text;
    // select_nodes collects the whole node set before the loop, so removing nodes inside it does
    // not disturb the iteration.
    for (const pugi::xpath_node& del : document.select_nodes("//UPDATEPACK/DEL")) {
        del.parent().remove_child(del.node());
    }
    std::ostringstream out;
    // format_raw adds no indentation or line breaks to the text handed to the check.
    document.save(out, "", pugi::format_raw);
    return out.str();
}

// The exec of the offered application that name means ('/' or '\', any letter case); empty when
// none.
std::string OfferedExec(const std::vector<ExtAppInfo>& apps, const std::string& name) {
    // The application's own exec spelling is returned, so the chosen set holds exactly the strings
    // the checker offered.
    const std::string key = platform::LowerPath(Backslashed(name));
    for (const ExtAppInfo& app : apps) {
        if (platform::LowerPath(app.exec) == key) return app.exec;
    }
    return "";
}

}  // namespace

bool VerifyInstallation(const VerifyOptions& options, VerifyReport& report, std::string& error) {
    // Reset first, so a reused report carries nothing from an earlier call.
    report = VerifyReport{};
    std::string text;
    if (!ReadManifestFile(options.manifestPath, text, error)) return false;
    if (!platform::IsDirectory(options.folder)) {
        error = "no installation folder " + options.folder;
        return false;
    }
    std::string stored;
    // The return value is not checked; the check runs with whatever stored holds.
    platform::ReadWholeFile(options.folder + "/update.xml", stored);

    // The window only gives the checker a target for its messages; its procedure ignores
    // everything, and the loop below reads kCheckFinished from the queue.
    const platform::HWND window =
        platform::CreateWindow("PublishVerify", "",
                               [](platform::HWND, platform::UINT, platform::WPARAM,
                                  platform::LPARAM) -> platform::LRESULT { return 0; });
    DownloadQueue queue;
    std::mutex logMutex;
    platform::LPARAM result = CCheckerThread::kCheckFailed;
    CCheckerThread checker;
    checker.SetInstallFolder(options.folder);
    checker.SetLanguage(options.language);
    checker.SetWindow(window);
    checker.SetLog([&](std::string_view line) {
        std::lock_guard lock(logMutex);
        report.log.emplace_back(line);
    });
    const std::string launcher = options.folder + "/Launcher.exe";
    // An installation without Launcher.exe is never asked to take a new launcher; otherwise
    // NewLauncherNeeded decides.
    checker.SetLauncherCheck([launcher](const LauncherInfo& info) {
        return platform::PathExists(launcher) && NewLauncherNeeded(launcher, info);
    });
    checker.SetNewText(WithoutDeleteList(text));
    // With cleanup off and the delete list stripped from the text, the check leaves the folder
    // unchanged.
    checker.SetupNormal(/*cleanupAllowed=*/false, /*updateMode=*/true, stored);
    if (!checker.Begin()) {
        error = "cannot start the installation check";
        platform::DestroyWindow(window);
        return false;
    }
    platform::Message msg;
    while (platform::GetMessage(msg)) {
        // Other messages are neither dispatched nor answered.
        if (msg.message != msg::kCheckFinished) continue;
        std::optional<CheckResult> taken = checker.TakeResult();
        // kCheckReady is the pause for the choice of optional applications; any other value ends
        // the check, is kept as the result, and is the only point where the download queue is
        // taken.
        if (msg.lParam != CCheckerThread::kCheckReady) {
            result = msg.lParam;
            if (taken) queue = std::move(taken->queue);
            break;
        }
        std::set<std::string> chosen;
        // Without an explicit choice, the applications ticked by default (sel non-zero) are taken;
        // with one, only the names given.
        if (!options.chosenGiven) {
            for (const ExtAppInfo& app : checker.ExternalApps()) {
                if (app.sel != 0) chosen.insert(app.exec);
            }
        }
        // The first name matching no offered exec stops the check, and the error lists the
        // applications that are offered.
        for (const std::string& name : options.chosen) {
            const std::string exec = OfferedExec(checker.ExternalApps(), name);
            if (!exec.empty()) {
                chosen.insert(exec);
                continue;
            }
            report.unknownChoice = true;
            error = "--choose " + name +
                    ": no optional application with that exec is offered in "
                    "language " +
                    options.language;
            if (checker.ExternalApps().empty()) {
                error += "; this manifest offers none in that language";
            } else {
                error += "; the offered ones are:";
                for (const ExtAppInfo& app : checker.ExternalApps()) {
                    error += "\n  " + app.exec + " (" + app.name + ")";
                }
            }
            break;
        }
        if (report.unknownChoice) {
            checker.RequestStop();
            break;
        }
        checker.Continue(chosen);
    }
    // Waiting for the thread before destroying the window, or reading NeededFiles and NewManifest,
    // keeps the thread from using either while it still runs.
    checker.Wait(platform::kInfinite);
    platform::DestroyWindow(window);
    if (report.unknownChoice) return false;

    if (result == CCheckerThread::kCheckFailed) {
        error = "the manifest is not valid update information";
        for (const std::string& line : report.log) error += "\n  " + line;
        return false;
    }
    report.launcherNeeded = result == CCheckerThread::kCheckLauncherOnly;
    for (const DownloadTask& task : queue) report.packs.push_back(task.name);
    const CManifest& manifest = checker.NewManifest();
    const std::map<std::string, std::string> spellings = ManifestSpellings(manifest);
    // NeededFiles is keyed by lower-cased path; the manifest's spelling is shown when known,
    // otherwise the key itself.
    for (const auto& [key, pack] : checker.NeededFiles()) {
        const auto spelled = spellings.find(key);
        report.files.emplace_back(spelled == spellings.end() ? key : spelled->second, pack);
    }
    if (report.launcherNeeded) return true;  // the new launcher checks again

    // The launcher's cleanup: against the stored manifest when the installation is unchanged
    // since it, else against the new one; then the delete list, unless unchanged.
    FileMap map;
    if (checker.Unchanged()) {
        CManifest old;
        std::string ignored;
        // If the stored manifest does not parse, the map stays empty, and every unprotected file
        // is reported as unknown to the manifest.
        if (old.Parse(stored, ignored)) ReadOldFileMap(old, checker.AdditionalPacks(), map);
    } else {
        map = NewFileMap(manifest, checker.AdditionalPacks());
    }
    // Cleanup entries are added first, so RemovedBefore can drop delete-list entries that cleanup
    // already covers.
    CleanupPreview(checker, map, report.removals).Scan(options.folder, "", "");
    std::vector<DeleteEntry> deletes;
    CManifest full;  // the check had the text without its delete list
    std::string parseError;
    if (!checker.Unchanged() && options.folder.size() > 3 && full.Parse(text, parseError) &&
        full.ReadDeleteList(deletes)) {
        for (const DeleteEntry& entry : deletes) {
            std::string full;
            std::string reason;
            // Entries that ResolveInside cannot place within the folder are skipped, as are paths
            // that do not exist, keeping the list to what would actually be removed.
            if (!ResolveInside(options.folder, entry.path, full, reason)) continue;
            if (platform::PathExists(full) && !RemovedBefore(report.removals, entry.path)) {
                report.removals.push_back(
                    {entry.path, entry.isFile ? "the manifest's delete list (DEL file)"
                                              : "the manifest's delete list (DEL dir)"});
            }
        }
    }
    return true;
}

}  // namespace publish
