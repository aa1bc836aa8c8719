// Running helper programs of the desktop (a folder chooser, the browser) directly, without a
// shell: every argument reaches the program as it is.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The full path of a program found in PATH; empty when there is none.
std::string FindProgram(const std::string& name);

// What a finished program wrote to its standard output and how it ended.
struct ProgramOutput {
    std::string out;
    int exitCode = -1;  // -1: it did not end normally
};

// Runs argv[0] (a path) with the arguments, waits for it and collects its standard output;
// nullopt when it cannot be started.
std::optional<ProgramOutput> RunForOutput(const std::vector<std::string>& argv);

// Starts argv[0] (a path) with the arguments and does not wait; its exit is collected by a
// short-lived intermediate process, so no zombie stays behind. False when it cannot be started.
bool StartDetached(const std::vector<std::string>& argv);

}  // namespace platform
