// The arguments the stream editor accepts: both the launcher (before it starts the editor) and
// the editor program itself (before it runs the system's sed) check them with this one function,
// so the two can never disagree. This file depends on nothing but the safe-path resolver and the
// platform layer, so the editor program builds it in without the launcher's core.
#pragma once

#include <string>
#include <vector>

// Checks the editor's arguments (without the program name) against a known set of harmless GNU
// sed options and confines every file operand to the folder root:
//   -n --quiet --silent, -e/--expression SCRIPT, -f/--file FILE, -E -r --regexp-extended,
//   -s --separate, -z --null-data --zero-terminated, -u --unbuffered, -b --binary,
//   -i[SUFFIX] --in-place[=SUFFIX], -l/--line-length N, --posix, --debug, --sandbox, and "--".
// Short options may be grouped ("-ni"); a required value may be attached ("-es/a/b/") or follow
// as the next argument. The first operand is the script unless -e or -f gave one; the others are
// files. In file names (operands and -f) '\' reads as '/'; each must resolve inside root with no
// "..", absolute name or symbolic link on the way (update/safe_path.h), and "-" (standard input)
// is refused. A backup SUFFIX may not contain '/', '\' or '*', which would place the backup
// elsewhere. At least one file is required: the editor must not wait on standard input.
//
// On success canonical receives the same request in a spelling that GNU sed reads only one way:
// the options first, each spelled in full, then "--", then the script operand (when there is
// one) and the file operands ('/' separators). "--sandbox" is not part of it: the editor program
// always adds it in front. On refusal error says why. Safe to call from any thread.
bool CheckSedArguments(const std::vector<std::string>& args, const std::string& root,
                       std::vector<std::string>& canonical, std::string& error);
