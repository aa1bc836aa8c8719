// The Relaymate.exe program: checks that it runs as administrator, opens the pipe of the
// launcher that started it and checks that the launcher's window belongs to the pipe's server,
// reads one command, serves it while a watcher thread listens for a cancel, reports to the
// launcher's window and ends.
#pragma once

#include <string>
#include <vector>

// Runs the program with its arguments (without the program name); the exit code (always 0).
int RunRelaymate(const std::vector<std::string>& args);
