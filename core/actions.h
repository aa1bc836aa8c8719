// Post-update actions: one-off maintenance steps a manifest lists under ACTIONS (renaming the
// installation folder, renaming or deleting files, editing text files with the stream editor),
// each run once per installation, recorded in "changes.dat".
#pragma once

#include <functional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

struct ActionsRun {
    std::string installFolder;  // with '\' or '/' separators as the controller holds it
    std::string clientProgram;  // the client's executable, relative to the installation folder
    const pugi::xml_document* manifest = nullptr;
    bool portable = false;
    std::string launcherPath;  // the running launcher (copied for the folder rename)
    std::function<void(std::string_view line)> log;  // may be empty
};

// Applies the actions; true when the renaming copy of the launcher was started (the caller then
// closes the launcher).
bool ApplyActions(const ActionsRun& run);
