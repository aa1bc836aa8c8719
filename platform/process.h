// Processes: this process's identity and command line, Windows-style command lines, and starting,
// waiting for and killing other processes. No state except the executable path remembered at
// start; every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The path this process was started from (/proc/self/exe, read once when the program loads, so a
// later rename or replacement of the file does not change it).
std::string OwnExecutablePath();
int CurrentProcessId();
// The ids of all running processes (from /proc), ascending; false when /proc cannot be listed.
bool ListProcessIds(std::vector<int>& ids);
// The file the process runs (/proc/<pid>/exe). The " (deleted)" mark that the kernel appends once
// the file was removed or replaced is dropped, so the path is the one the process was started
// from. Empty when it cannot be read (process gone, kernel thread, or another user's process
// without the rights to inspect it).
std::string ExecutablePathOf(int pid);
// Whether the process runs the very file at `path` (same device and inode), not only a file of
// that name: a process whose program was replaced since it started runs the old file. False when
// either cannot be looked at.
bool ProcessRunsFile(int pid, const std::string& path);
// The parent of the process (from /proc/<pid>/stat); -1 when it cannot be read.
int ParentProcessId(int pid);

// Splits the argument part of a Windows-style command line by the CommandLineToArgvW rules:
// 2n backslashes + quote -> n backslashes and a quote toggle; 2n+1 backslashes + quote -> n
// backslashes and a literal quote; other backslashes are literal; a quote that directly follows
// the closing quote of a quoted part is a literal quote (and the part stays closed); spaces and
// tabs outside quotes separate arguments; "" makes an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// The inverse for one argument: returned as it is when it needs no quoting (unless always),
// otherwise in quotes with quotes and the backslashes before them escaped.
std::string QuoteArgument(std::string_view arg, bool always = false);
// The quoted arguments separated by one space.
std::string JoinCommandLine(const std::vector<std::string>& args);
// The command-line text after the program name for this process: the value of the environment
// variable LAUNCHER_COMMAND_LINE when SplitCommandLine(value) equals argv[1..] (Spawn sets it, so
// a child sees the exact text its parent gave, quotes included), otherwise
// JoinCommandLine(argv[1..]).
std::string CommandLineOf(int argc, char** argv);

struct SpawnOptions {
    std::string workingDirectory;  // empty: the caller's
};
// Starts exe (a path; PATH is not searched) with argv = {exe, SplitCommandLine(commandLine)...}
// and LAUNCHER_COMMAND_LINE=commandLine added to a copy of this process's environment. The child
// starts with an empty signal mask and default signal handlers. Returns the pid, or -1 with errno
// set (also when exe cannot be executed or the working directory cannot be entered).
int Spawn(const std::string& exe, std::string_view commandLine, const SpawnOptions& options = {});

// A program file held open from the moment it is checked until it is started, so that the file
// that runs is the one that was checked, whatever is put in its place meanwhile. Owns the
// descriptor (read-only, close-on-exec). Used by one thread at a time.
class ProgramFile {
public:
    ProgramFile() = default;
    ~ProgramFile();
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;

    // Opens the regular file relativePath ('/' or '\' separated) below the folder root, walking
    // from root one component at a time relative to the folder opened before it and never
    // following a symbolic link (root itself may be one). False with error set: ELOOP for a link
    // on the way or at the end, ENOTDIR for something on the way that is no folder, EINVAL for an
    // empty or absolute name or a ".." component, EISDIR for a folder and EINVAL for anything
    // else that is not a regular file at the end, otherwise what the system said (ENOENT, ...).
    // A FIFO or device at the end is refused without waiting.
    bool OpenInside(const std::string& root, std::string_view relativePath, int* error = nullptr);
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // root, '/', the components: for messages and as the program's argv[0].
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// Starts the program open at fd (a regular file; the descriptor stays the caller's) as Spawn
// starts a path: argv = {displayPath, SplitCommandLine(commandLine)...}, the same environment,
// signal state and working directory, with this process's own user and groups. The program is
// executed from the descriptor (execveat with AT_EMPTY_PATH), so a file renamed over its path
// after it was opened is never the one that runs. A script ("#!" first) is handed to its
// interpreter by the kernel as /dev/fd/N, so for a script (or when the first bytes cannot be
// read) the descriptor is left open across the exec and the interpreter inherits it; a binary
// never inherits it. Returns the pid, or -1 with errno set (also when the program cannot be
// executed or the working directory cannot be entered).
int SpawnFromDescriptor(int fd, const std::string& displayPath, std::string_view commandLine,
                        const SpawnOptions& options = {});
// Waits up to timeoutMs (kInfinite: no limit) for the process to end; true when it ended. For a
// child, exitCode receives its exit status (128 + signal number when a signal killed it) and the
// child is reaped. A process that is not a child of this one can be waited for as well, but its
// status is unknown: exitCode then receives -1.
bool WaitProcess(int pid, std::uint32_t timeoutMs, int* exitCode);
// WaitProcess for a child that also reports the child's peak resident set size in KiB (-1 when
// it is not known, e.g. for a process that is not a child).
bool WaitProcessUsage(int pid, std::uint32_t timeoutMs, int* exitCode, long* peakRssKb);
// Kills the process (SIGKILL). Refuses pids <= 0 (process groups, everything).
bool TerminateProcess(int pid);

}  // namespace platform
