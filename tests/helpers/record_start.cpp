// Test helper: records which file was started and how. Writes to the file named by
// RECORD_START_OUT, separated by NUL bytes: its own executable path, the command-line text
// (CommandLineOf) and the working folder. The record is written under a temporary name and
// renamed into place, so a test that polls for the file never reads half of it.
#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "platform/output_file.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    const char* out = std::getenv("RECORD_START_OUT");
    if (!out) return 0;
    std::string record = platform::OwnExecutablePath();
    record += '\0';
    record += platform::CommandLineOf(argc, argv);
    record += '\0';
    record += platform::CurrentDirectory();
    const std::string part = std::string(out) + ".part";
    if (!platform::WriteWholeFile(part, record)) return 100;
    return platform::RenameFile(part, out) ? 0 : 101;
}
