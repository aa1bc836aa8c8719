// Test helper: records how it was started. Writes to the file named by PRINT_ARGS_OUT, separated
// by NUL bytes: the command-line text (CommandLineOf), the working folder, then argv[1..].
// Exits with the number in PRINT_ARGS_EXIT (0 when unset).
#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    std::string record = platform::CommandLineOf(argc, argv);
    record += '\0';
    record += platform::CurrentDirectory();
    for (int i = 1; i < argc; ++i) {
        record += '\0';
        record += argv[i];
    }
    if (const char* out = std::getenv("PRINT_ARGS_OUT")) {
        if (!platform::WriteWholeFile(out, record)) return 100;
    }
    const char* code = std::getenv("PRINT_ARGS_EXIT");
    return code ? std::atoi(code) : 0;
}
