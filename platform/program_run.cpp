/*
 * Starts helper programs directly with fork and execv, either collecting their standard output or
 * leaving them running detached, and finds programs in PATH. FindProgram yields the path that
 * RunForOutput and StartDetached expect as argv[0]. Both build the C argument array with ArgvOf
 * before forking and reap the child with WaitChild.
 */
#include "platform/program_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// The pointers point into the strings of argv, so argv must outlive the result; the trailing null
// ends the array as execv requires.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const std::string& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

int WaitChild(pid_t pid) {
    int status = 0;
    // A wait cut short by a signal is retried; a child killed by a signal, or a failed wait, gives
    // -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty()) return {};
    std::string all(path);
    std::size_t start = 0;
    // Walks PATH split at ':'. For "/usr/bin::/bin" it tries "/usr/bin/<name>", skips the empty
    // entry, then tries "/bin/<name>", and returns the first regular executable file.
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string folder = all.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::optional<ProgramOutput> RunForOutput(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> args = ArgvOf(argv);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ProgramOutput output;
    char buffer[4096];
    // Reads until end of file, which comes once every write end is closed; the parent closed its
    // own first so that can happen.
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
            output.out.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipeFds[0]);
    output.exitCode = WaitChild(pid);
    // 127 is the child's exit code when execv fails, so it counts as not started.
    if (output.exitCode == 127) return std::nullopt;
    return output;
}

bool StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0) return false;
    std::vector<char*> args = ArgvOf(argv);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The intermediate process ends at once; the program is then adopted by init.
        ::setsid();
        if (::fork() == 0) {
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    return WaitChild(pid) == 0;
}

}  // namespace platform
