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
