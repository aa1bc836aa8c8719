// publish verify: runs the launcher's own installation check on a folder, so an operator can see
// which packages an installation would download and why.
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
    // Application keys (EXEC) of the optional applications to count as chosen; when unset, those
    // a user would find ticked.
    std::set<std::string> chosen;
    bool chosenGiven = false;
};

struct VerifyReport {
    bool launcherNeeded = false;     // the launcher is replaced before anything else is checked
    std::vector<std::string> packs;  // packages to download, in download order
    std::vector<std::pair<std::string, std::string>> files;  // (path, pack) found out of date
    std::vector<std::string> log;  // what the check logged (refused entries, ...)
};

// Runs the check (normal set-up, cleanup off: nothing in the folder is changed) on the calling
// thread's message loop. False, with the reason in error, when the manifest cannot be read or
// the check fails.
bool VerifyInstallation(const VerifyOptions& options, VerifyReport& report, std::string& error);

}  // namespace publish
