// Post-update actions: one-off maintenance steps a manifest lists under ACTIONS (renaming the
// installation folder, renaming or deleting files, editing text files with the stream editor),
// each run once per installation, recorded in "changes.dat".
#pragma once

#include <functional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "common/log_sink.h"

struct ActionsRun {
    std::string installFolder;  // with '\' or '/' separators as the controller holds it
    std::string clientProgram;  // the client's executable, relative to the installation folder
    const pugi::xml_document* manifest = nullptr;
    bool portable = false;
    std::string launcherPath;  // the running launcher (copied for the folder rename); empty: own
    LogSink log;               // may be empty
    // Writes the carried stream editor to the given path; true when it was written. The program
    // carries it as a resource; empty: SETSTR actions cannot run.
    std::function<bool(const std::string& path)> extractEditor;
};

// Applies the actions of the manifest to the installation, on the controller's thread; true when
// the renaming copy of the launcher was started (the caller then closes the launcher). Nothing
// happens without a manifest or with an installation folder shorter than 4 characters.
//
// In this order, each action tested against "changes.dat" just before it runs (version range,
// id not applied yet):
//  1. SETLONGNAME: the first applicable one starts a copy of the launcher ("RNM....exe" in the
//     temporary folder) with "/setlongname ..." that renames the installation folder; when it
//     starts, nothing else runs. A new folder name that would leave the parent folder, or a
//     value with a double quote (which the command line cannot carry), is refused.
//  2. RENAME: delete a file, delete a folder ("name" ends with '\'), or move a file to "toname"
//     (parents created, an existing target replaced, the source deleted only once the copy
//     exists).
//  3. SETSTR: runs the carried stream editor ("sed.exe", extracted once per run into a private
//     folder in the temporary folder and removed at the end) with the action's `cmd`, in the
//     installation folder, for at most 10 seconds. `cmd` is split into arguments without a shell
//     and checked first (core/sed_arguments.h). Before the editor starts, the files it may
//     change are saved in "changes.journal.log" (written durably; the clean-up keeps ".log"
//     files); the journal goes once the id is recorded. A journal found at the start of a run
//     belongs to an edit cut short before it was recorded: its files are put back as they were,
//     so the action runs again from the same files and its edit is applied exactly once.
//  4. The client program's version is stored in "changes.dat".
// Every name must resolve inside the installation folder (no "..", absolute name or symbolic
// link on the way); a refused action is logged, not applied and not recorded. Applied actions
// with a non-zero id are recorded whether or not their file operations succeeded.
bool ApplyActions(const ActionsRun& run);
