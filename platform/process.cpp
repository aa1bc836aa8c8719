/*
 * Reads process facts from /proc, converts between argument lists and Windows-style command-line
 * text, and starts, waits for and kills processes. Spawn and SpawnFromDescriptor both build argv
 * and environment through ChildArguments, which sets LAUNCHER_COMMAND_LINE so that CommandLineOf
 * in the child can recover the exact text. ProgramFile walks to a program without following links,
 * and SpawnFromDescriptor executes its descriptor. Waiting reaps children with waitpid or wait4
 * and follows other processes through a pidfd or by polling.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/types.h"

// The process environment that ChildArguments copies for the child.
extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kCommandLineVariable = "LAUNCHER_COMMAND_LINE";

// readlink neither terminates nor reports truncation, so a result that fills the buffer may be cut
// off; the buffer then doubles (4096, 8192, ...) until the length is below its size.
std::string ReadExecutableLink(const std::string& link) {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            // The mark is stripped only when something precedes it, so a path that is exactly "
            // (deleted)" is kept.
            constexpr std::string_view kDeleted = " (deleted)";
            if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
                path.resize(path.size() - kDeleted.size());
            }
            return path;
        }
        buffer.resize(buffer.size() * 2);
    }
}

const std::string& StartExecutablePath() {
    static const std::string path = ReadExecutableLink("/proc/self/exe");
    return path;
}

// Reads the path while the program loads, before anything can rename the running file.
[[maybe_unused]] const bool kStartPathCaptured = (StartExecutablePath(), true);

// Maps a wait status to a shell-style code: the exit status as is, death by a signal as 128 plus
// its number (SIGKILL, 9, gives 137), anything else as -1.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline (never negative); -1 stands for "no limit".
int RemainingMs(bool infinite, Clock::time_point deadline) {
    if (infinite) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0..2^30 ms, so a past deadline gives 0 and the value fits poll's int timeout.
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Signal 0 only checks existence; EPERM means the process exists under another user, so only ESRCH
// counts as gone.
bool ProcessGone(int pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Waits for the pid to end without reaping it. Returns true when it ended in time.
bool WaitForEnd(int pid, bool infinite, Clock::time_point deadline) {
#ifdef SYS_pidfd_open
    // A pidfd becomes readable when the process ends, whether or not it is a child, and waiting on
    // it reaps nothing.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        for (;;) {
            pollfd p{pidFd, POLLIN, 0};
            const int r = poll(&p, 1, RemainingMs(infinite, deadline));
            if (r > 0) {
                close(pidFd);
                return true;
            }
            // A wait longer than poll's range comes back early with time left: go on.
            if ((r == 0 && RemainingMs(infinite, deadline) == 0) || (r < 0 && errno != EINTR)) {
                close(pidFd);
                return false;
            }
        }
    }
    // pidfd_open fails with ESRCH when the pid no longer exists, that is, it already ended; other
    // failures fall back to polling.
    if (errno == ESRCH) return true;
#endif
    // No pidfd (old kernel or a sandbox): poll the process table.
    std::uint32_t step = 1;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves a finished child for WaitAndReap to reap; for a non-child waitid fails
        // with ECHILD and kill decides instead.
        const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((r == 0 && info.si_pid == pid) || (r < 0 && errno == ECHILD && ProcessGone(pid))) {
            return true;
        }
        const int left = RemainingMs(infinite, deadline);
        if (left == 0) return false;
        SleepMs(left < 0 ? step : std::min<std::uint32_t>(step, static_cast<std::uint32_t>(left)));
        // The polling interval doubles from 1 ms to a cap of 20 ms: 1, 2, 4, 8, 16, 20, 20, ...
        step = std::min<std::uint32_t>(step * 2, 20);
    }
}

}  // namespace

std::string OwnExecutablePath() { return StartExecutablePath(); }

int CurrentProcessId() { return static_cast<int>(getpid()); }

bool ListProcessIds(std::vector<int>& ids) {
    ids.clear();
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are entirely a positive decimal in int range count; "self" or "cpuinfo"
        // leave end at the start or short of the end.
        if (end != entry->d_name && *end == '\0' && pid > 0 && pid <= INT32_MAX) {
            ids.push_back(static_cast<int>(pid));
        }
    }
    closedir(proc);
    std::sort(ids.begin(), ids.end());
    return true;
}

std::string ExecutablePathOf(int pid) {
    if (pid <= 0) return std::string();
    return ReadExecutableLink("/proc/" + std::to_string(pid) + "/exe");
}

bool ProcessRunsFile(int pid, const std::string& path) {
    if (pid <= 0) return false;
    struct stat running {};
    struct stat file {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    if (::stat(link.c_str(), &running) != 0 || ::stat(path.c_str(), &file) != 0) return false;
    // stat follows the exe link to the running file, so equal device and inode mean the same file,
    // while a file replaced at path has a new inode.
    return running.st_dev == file.st_dev && running.st_ino == file.st_ino;
}

int ParentProcessId(int pid) {
    if (pid <= 0) return -1;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) return -1;
    const std::string stat(buffer, static_cast<std::size_t>(n));
    // "pid (comm) S ppid ...": the fields follow the last ')', as comm may hold anything.
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 4 >= stat.size()) return -1;
    int parent = -1;
    // Skips the parenthesis, a space, the one-letter state and a space: in "42 (a b) S 7 ..."
    // begin lands on 7; the check above guarantees a character there.
    const char* begin = stat.data() + paren + 4;
    const auto [ptr, ec] = std::from_chars(begin, stat.data() + stat.size(), parent);
    return ec == std::errc() && ptr != begin ? parent : -1;
}

// One pass that counts the backslashes just copied into current, so a following quote can cut them
// back to half; inArgument lets "" produce an empty argument instead of nothing.
std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    enum class Quote { Outside, Inside, JustClosed };
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    Quote quote = Quote::Outside;
    std::size_t backslashes = 0;
    for (const char c : commandLine) {
        if (c == '"') {
            if (backslashes % 2 == 1) {
                // 2n+1 backslashes: n of them and a literal quote; the quote state is unchanged.
                current.resize(current.size() - backslashes / 2 - 1);
                current += '"';
            } else {
                // An even run is halved, e.g. four backslashes before a quote leave two, and the
                // quote then opens or closes quoting.
                current.resize(current.size() - backslashes / 2);
                if (quote == Quote::Outside) {
                    quote = Quote::Inside;
                } else if (quote == Quote::Inside) {
                    // JustClosed makes a quote right after a closing one literal: "a""b" gives
                    // a"b.
                    quote = Quote::JustClosed;
                } else {
                    current += '"';
                    quote = Quote::Outside;
                }
            }
            backslashes = 0;
            inArgument = true;
            continue;
        }
        if (quote == Quote::JustClosed) quote = Quote::Outside;
        if ((c == ' ' || c == '\t') && quote == Quote::Outside) {
            if (inArgument) args.push_back(std::move(current));
            current.clear();
            inArgument = false;
            backslashes = 0;
            continue;
        }
        current += c;
        // Any other character resets the count, so only backslashes directly before a quote are
        // halved.
        backslashes = c == '\\' ? backslashes + 1 : 0;
        inArgument = true;
    }
    if (inArgument) args.push_back(std::move(current));
    return args;
}

// Backslashes are counted and held until the next character shows whether they precede a quote
// (doubled plus one escape) or not (copied as is); a\"b becomes "a\\\"b".
std::string QuoteArgument(std::string_view arg, bool always) {
    // An empty argument is always quoted, as "", so that splitting keeps it.
    if (!always && !arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) {
        return std::string(arg);
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so that they stay literal.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ' ';
        out += QuoteArgument(args[i]);
    }
    return out;
}

// The inherited text is used only when it splits back into exactly these arguments; a variable
// left from a process with different arguments falls back to joining argv.
std::string CommandLineOf(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    if (const char* given = std::getenv(std::string(kCommandLineVariable).c_str())) {
        if (SplitCommandLine(given) == args) return given;
    }
    return JoinCommandLine(args);
}

namespace {

// What a child is started with: argv = {program, SplitCommandLine(commandLine)...} and this
// process's environment with LAUNCHER_COMMAND_LINE=commandLine, ready before the child exists.
class ChildArguments {
public:
    // argv_ and envp_ point into args_, ownVariable_ and the environ strings, so nothing may
    // change args_ afterwards and the object must outlive the spawn or exec; all allocation
    // happens before fork.
    ChildArguments(const std::string& program, std::string_view commandLine)
        : args_(SplitCommandLine(commandLine)) {
        args_.insert(args_.begin(), program);
        for (std::string& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        const std::string prefix = std::string(kCommandLineVariable) + "=";
        ownVariable_ = prefix + std::string(commandLine);
        for (char** e = environ; e && *e; ++e) {
            // An inherited LAUNCHER_COMMAND_LINE is left out, so the child sees exactly one,
            // holding this command line.
            if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) envp_.push_back(*e);
        }
        envp_.push_back(ownVariable_.data());
        envp_.push_back(nullptr);
    }
    ChildArguments(const ChildArguments&) = delete;
    ChildArguments& operator=(const ChildArguments&) = delete;

    char* const* Argv() { return argv_.data(); }
    char* const* Envp() { return envp_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::string ownVariable_;
    std::vector<char*> envp_;
};

}  // namespace

// posix_spawn functions return their error instead of setting errno; a failure to add the chdir
// action skips posix_spawn, and either code is passed on in errno.
int Spawn(const std::string& exe, std::string_view commandLine, const SpawnOptions& options) {
    ChildArguments child(exe, commandLine);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    int rc = 0;
    if (!options.workingDirectory.empty()) {
        rc = posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    // The child gets default actions for every signal and an empty mask, so this process's ignored
    // or blocked signals are not passed on.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (rc == 0) {
        rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, child.Argv(), child.Envp());
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return static_cast<int>(pid);
}

namespace {

// Closes the descriptor when it is one, keeping errno.
void CloseKeepingErrno(int fd) {
    if (fd < 0) return;
    const int saved = errno;
    close(fd);
    errno = saved;
}

// The kind of what fd is open at, as OpenInside reports it: 0 for a regular file.
int NotRegularError(int fd) {
    // A link shows up here because O_PATH with O_NOFOLLOW opens it as itself instead of failing;
    // devices, FIFOs and sockets give EINVAL.
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    if (S_ISREG(st.st_mode)) return 0;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

// The components of a relative name, "." and empty ones dropped; false for an absolute name or a
// ".." component.
bool SplitRelative(std::string_view relativePath, std::vector<std::string>& parts) {
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.front() == '\\') {
        return false;
    }
    std::string part;
    for (std::size_t i = 0; i <= relativePath.size(); ++i) {
        // A virtual '/' after the last character flushes the final component through the same
        // branch.
        const char c = i < relativePath.size() ? relativePath[i] : '/';
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    }
    // A name of only separators and ".", such as "./", has no components and is refused.
    return !parts.empty();
}

}  // namespace

ProgramFile::~ProgramFile() { CloseKeepingErrno(fd_); }

// Each step keeps only the descriptor of the folder before it, so a folder renamed or replaced
// higher up during the walk cannot redirect the rest; path_ is set only on success, after the
// previous descriptor was closed.
bool ProgramFile::OpenInside(const std::string& root, std::string_view relativePath, int* error) {
    const auto fail = [error](int value) {
        if (error) *error = value;
        return false;
    };
    CloseKeepingErrno(fd_);
    fd_ = -1;
    path_.clear();
    std::vector<std::string> parts;
    if (root.empty() || !SplitRelative(relativePath, parts)) return fail(EINVAL);
    // The root is the caller's choice and may be reached through a link; nothing below it is.
    int folder = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return fail(errno);
    std::string path = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // O_PATH needs only the right to pass through the folder; a link opens as itself and is
        // refused by its kind.
        const int next = openat(folder, parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const int openError = next < 0 ? errno : 0;
        close(folder);
        if (next < 0) return fail(openError);
        const int kind = NotRegularError(next);
        if (kind != EISDIR) {
            close(next);
            // A regular file or anything else that is no folder on the way is reported as ENOTDIR;
            // ELOOP for a link and fstat errors pass through.
            return fail(kind == 0 || kind == EINVAL ? ENOTDIR : kind);
        }
        folder = next;
        path += "/" + parts[i];
    }
    const char* name = parts.back().c_str();
    // Read access lets the start look for a script's "#!"; a program that may only be executed is
    // held by O_PATH. O_NONBLOCK: a FIFO in the program's place never makes the open wait.
    int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int openError = fd < 0 ? errno : 0;
    close(folder);
    if (fd < 0) return fail(openError);
    if (const int kind = NotRegularError(fd); kind != 0) {
        close(fd);
        return fail(kind);
    }
    fd_ = fd;
    path_ = path + "/" + parts.back();
    return true;
}

// Uses fork and execveat because the program is named by a descriptor; the report pipe turns a
// failed exec into -1 with errno, since a successful exec closes the close-on-exec write end and
// the parent reads end-of-file.
int SpawnFromDescriptor(int fd, const std::string& displayPath, std::string_view commandLine,
                        const SpawnOptions& options) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    ChildArguments child(displayPath, commandLine);
    // The kernel gives a script's interpreter the name /dev/fd/N, which must still be open then.
    char head[2] = {};
    const ssize_t headLength = pread(fd, head, sizeof head, 0);
    // A failed pread keeps the descriptor open, as the file may still be a script; fewer than two
    // bytes cannot start with "#!".
    const bool keepOpen = headLength < 0 || (headLength == 2 && head[0] == '#' && head[1] == '!');
    const char* folder =
        options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    // The child tells why its exec failed through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        CloseKeepingErrno(report[0]);
        CloseKeepingErrno(report[1]);
        return -1;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on: the parent may have other threads.
        close(report[0]);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        // Ignored dispositions survive exec, so every signal is set back to its default; failures,
        // as for SIGKILL and SIGSTOP, are not checked.
        for (int number = 1; number < NSIG; ++number) sigaction(number, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int failure = 0;
        if (folder && chdir(folder) != 0) failure = errno;
        if (failure == 0 && keepOpen) {
            const int flags = fcntl(fd, F_GETFD);
            // FD_CLOEXEC belongs to the descriptor in the child's own table, so clearing it here
            // leaves the parent's descriptor unchanged.
            if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        }
        if (failure == 0) {
            syscall(SYS_execveat, fd, "", child.Argv(), child.Envp(), AT_EMPTY_PATH);
            failure = errno;
        }
        while (write(report[1], &failure, sizeof failure) < 0 && errno == EINTR) {
        }
        // _exit skips exit handlers and stdio buffers copied from the parent; 127 is the status
        // reaped for a failed exec.
        _exit(127);
    }
    // The parent's write end must be closed, or the read below never sees end-of-file after a
    // successful exec.
    close(report[1]);
    int failure = 0;
    ssize_t n = 0;
    do {
        n = read(report[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    // A whole int means the exec failed: the child is reaped at once, so it leaves no zombie, and
    // its errno is returned.
    if (n == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = failure;
        return -1;
    }
    return static_cast<int>(pid);
}

namespace {

// waitpid, or wait4 when the peak resident size is wanted.
pid_t Reap(int pid, int* status, int options, long* peakRssKb) {
    // ru_maxrss is copied only when this call actually reaped the pid.
    pid_t r;
    do {
        if (peakRssKb != nullptr) {
            struct rusage usage {};
            r = wait4(pid, status, options, &usage);
            if (r == pid) *peakRssKb = usage.ru_maxrss;
        } else {
            r = waitpid(pid, status, options);
        }
    } while (r < 0 && errno == EINTR);
    return r;
}

bool WaitAndReap(int pid, std::uint32_t timeoutMs, int* exitCode, long* peakRssKb) {
    if (pid <= 0) return false;
    const bool infinite = timeoutMs == kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // A non-blocking reap first catches a child that already ended; 0 means a live child, ECHILD a
    // process that is not this one's child.
    pid_t r = Reap(pid, &status, WNOHANG, peakRssKb);
    if (r == pid) {
        if (exitCode) *exitCode = DecodeStatus(status);
        return true;
    }
    const bool child = r == 0;
    if (!child && errno != ECHILD) return false;
    if (!WaitForEnd(pid, infinite, deadline)) return false;
    if (child) {
        r = Reap(pid, &status, 0, peakRssKb);
        if (exitCode) *exitCode = r == pid ? DecodeStatus(status) : -1;
    } else if (exitCode) {
        *exitCode = -1;
    }
    return true;
}

}  // namespace

bool WaitProcess(int pid, std::uint32_t timeoutMs, int* exitCode) {
    return WaitAndReap(pid, timeoutMs, exitCode, nullptr);
}

bool WaitProcessUsage(int pid, std::uint32_t timeoutMs, int* exitCode, long* peakRssKb) {
    // Preset to -1 so it reads as unknown whenever no child is reaped, as for a non-child or on
    // timeout.
    if (peakRssKb != nullptr) *peakRssKb = -1;
    return WaitAndReap(pid, timeoutMs, exitCode, peakRssKb);
}

// The pid > 0 check keeps kill away from 0 and negative values, which address process groups or
// every process.
bool TerminateProcess(int pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

}  // namespace platform
