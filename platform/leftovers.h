// The temporary files a killed run leaves in an installation, and their removal by the next run.
// Two kinds, both named with the id of the process that wrote them:
//   ".<target>.<pid>-<n>-<8 hex>.new"  the write-temp of a durable replace (durable_file.h), beside
//                                      update.xml, changes.dat, the records, Launcher.exe, ...;
//   ".unpack-<pid>-<n>.tmp"            a member being unpacked, beside the member's file.
// A file is garbage only when its name has one of these forms, it is a regular file (never a
// link, never followed), it belongs to the user running this process, and the process named in
// it is gone: a launcher still running beside this one (a client's download, a silent download)
// keeps its files. Nothing else is touched; the download parts in the installation's "tmp"
// folder, which a resumed download continues, are not of these forms.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The name of the n-th unpack temporary file of process pid.
std::string UnpackTemporaryName(int pid, unsigned n);

// The process id a leftover's name carries; 0 when name is neither form.
int LeftoverOwnerPid(std::string_view name);

// Removes the leftovers of dead processes in the folder root and every folder below it (entered
// through their parents, never through a link); reports each removed file's path through
// removed. Returns how many were removed. Called on any one thread; it blocks for the walk.
int RemoveLeftovers(const std::string& root,
                    const std::function<void(const std::string&)>& removed = {});

}  // namespace platform
