// sed.exe: the stream editor the launcher carries in its resources and runs for the SETSTR
// post-update edits, in the installation folder as working folder.
//
//   sed.exe [OPTION]... [SCRIPT] FILE...
//
// It accepts only the options of core/sed_arguments.h and only files inside its working folder,
// then runs the system's GNU sed (/bin/sed, else /usr/bin/sed) with "--sandbox" in front of the
// checked arguments, so a script can neither run commands nor read or write files other than its
// operands ('e', 'r', 'w' and the 'e' and 'w' flags are refused by sed itself). No shell is ever
// involved: the arguments go to sed as they are.
//
// Exit code: sed's own; 1 when the arguments are refused (the reason on stderr); 127 when no sed
// can be started; 124 when sed did not finish within 9 seconds and was killed.
#include <cstdio>
#include <string>
#include <vector>

#include "actions/sed_arguments.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/types.h"

namespace {

// The launcher gives the editor 10 seconds and then kills this program. sed runs as a child of
// this program, so it is stopped here a little earlier: it must not go on editing after the
// launcher gave up on it.
constexpr std::uint32_t kEditLimitMs = 9000;

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> checked;
    std::string error;
    if (!CheckSedArguments(args, platform::CurrentDirectory(), checked, error)) {
        std::fprintf(stderr, "sed.exe: refused: %s\n", error.c_str());
        return 1;
    }
    const std::string sed = platform::IsRegularFile("/bin/sed") ? "/bin/sed" : "/usr/bin/sed";
    checked.insert(checked.begin(), "--sandbox");
    const int pid = platform::Spawn(sed, platform::JoinCommandLine(checked));
    if (pid < 0) {
        std::fprintf(stderr, "sed.exe: cannot start %s\n", sed.c_str());
        return 127;
    }
    int exitCode = 0;
    if (!platform::WaitProcess(pid, kEditLimitMs, &exitCode)) {
        platform::TerminateProcess(pid);
        platform::WaitProcess(pid, platform::kInfinite, &exitCode);
        std::fprintf(stderr, "sed.exe: %s did not finish in time and was stopped\n", sed.c_str());
        return 124;
    }
    return exitCode;
}
