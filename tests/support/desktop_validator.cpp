/*
 * Runs desktop-file-validate in a child process and reads its combined output through a pipe,
 * keeping each line that is not a hint and appending the exit status when the tool fails.
 * ExpectAllValid walks a folder tree and records one test failure for each .desktop or .directory
 * file whose result is not empty.
 */
#include "support/desktop_validator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace testing_support {

std::string ValidatorComplaints(const std::string& path) {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    const pid_t pid = fork();
    // In the child, stdout and stderr both go into the pipe. If the tool cannot be started, the
    // child exits with 127, and the result then ends with " (exit 127)".
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        execlp("desktop-file-validate", "desktop-file-validate", path.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[512];
    // The output is read to end of file before waitpid, so a child with a lot of output cannot
    // block on a full pipe. End of file only arrives because the parent closed its own write end
    // above.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    std::string complaints;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find(": hint: ") == std::string::npos) complaints += line + "\n";
        start = end + 1;
    }
    text = complaints;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        text += " (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return text;
}

void ExpectAllValid(const std::string& folder) {
    std::error_code ec;
    // With the error_code overload, a folder that is missing or unreadable ends the walk instead
    // of throwing.
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder, ec)) {
        const std::string ext = item.path().extension();
        if (ext == ".desktop" || ext == ".directory") {
            EXPECT_EQ(ValidatorComplaints(item.path()), "") << item.path();
        }
    }
}

}  // namespace testing_support
