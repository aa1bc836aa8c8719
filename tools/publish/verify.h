// publish verify: runs the launcher's own installation check on a folder, so an operator can see
// which packages an installation would download and why, and what the launcher's cleanup would
// remove.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace publish {

struct VerifyOptions {
    std::string manifestPath;     // update.xml, or an archived update.rxml
    std::string folder;           // the installation folder
    std::string language = "en";  // for the descriptions of optional applications
    // The optional applications to count as chosen, by their exec path ('/' or '\', any letter
    // case); when unset, those a user would find ticked.
    std::set<std::string> chosen;
    bool chosenGiven = false;
};

// One entry the launcher would remove from the installation, spelled as on disk ('\').
struct VerifyRemoval {
    std::string path;    // a folder ends with '\'
    std::string reason;  // why: unknown to the manifest, differs from it, empty folder, DEL entry
};

struct VerifyReport {
    bool launcherNeeded = false;     // the launcher is replaced before anything else is checked
    std::vector<std::string> packs;  // packages to download, in download order
    // (path as the manifest spells it, pack) of every file found out of date, in path order.
    std::vector<std::pair<std::string, std::string>> files;
    // What the launcher's cleanup and the manifest's delete list would remove, in that order.
    std::vector<VerifyRemoval> removals;
    std::vector<std::string> log;  // what the check logged (refused entries, ...)
    // The failure is a --choose name the manifest does not offer (a usage error).
    bool unknownChoice = false;
    bool UpToDate() const { return !launcherNeeded && packs.empty(); }
};

// Runs the check (normal set-up, cleanup off, the delete list held back: nothing in the folder
// is changed) on the calling thread's message loop, and works out what the cleanup and the
// delete list would remove. False,
// with the reason in error, when the manifest cannot be read, a chosen application is not offered,
// or the check fails.
bool VerifyInstallation(const VerifyOptions& options, VerifyReport& report, std::string& error);

}  // namespace publish
