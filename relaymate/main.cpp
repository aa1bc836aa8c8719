// Relaymate.exe: the launcher's elevated assistant (one command per run).
#include <string>
#include <vector>

#include "relaymate/relaymate.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunRelaymate(args);
}
