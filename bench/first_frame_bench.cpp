// How soon a player sees the launcher: from starting the process to the first frame its dialog
// presents (it writes "step N" to the file LAUNCHER_FIRST_FRAME_FILE names), with the built-in
// theme, the offscreen window backend, in a portable folder (the status page comes first;
// nothing waits for the network before it). The launcher is killed once the file says so. Against
// two processes started and ended in the same run: /bin/true (what starting any process costs) and
// "Launcher.exe /crc" (loading the launcher and its libraries, then reading the file once for its
// checksum). Prints "name value unit" lines: medians of kRuns runs after one warm-up run each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 11;
constexpr auto kFrameTimeout = std::chrono::seconds(20);
constexpr std::uint32_t kExitTimeoutMs = 20000;
constexpr std::string_view kStatusPage = "step 11\n";

double Milliseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "first_frame_bench: %s\n", what.c_str());
    std::exit(1);
}

// A fresh machine for every launcher run: the registry hives, the private IPC folder and the
// user's folders start empty, as on the first start after a download.
void FreshMachine(const std::string& base) {
    platform::DeleteTree(base);
    for (const char* name : {"sys", "config", "home", "tmp"}) {
        platform::CreateFolderPath(base + "/" + name);
    }
    setenv("LAUNCHER_SYSTEM_ROOT", (base + "/sys").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("HOME", (base + "/home").c_str(), 1);
    setenv("TMPDIR", (base + "/tmp").c_str(), 1);
}

// Milliseconds from Spawn until the process ends.
double TimeToExit(const std::string& exe, const std::vector<std::string>& args,
                  const std::string& folder) {
    platform::SpawnOptions options;
    options.workingDirectory = folder;
    const auto start = Clock::now();
    const int pid = platform::Spawn(exe, platform::JoinCommandLine(args), options);
    int exitCode = -1;
    if (pid <= 0 || !platform::WaitProcess(pid, kExitTimeoutMs, &exitCode)) {
        Fail(exe + " did not run");
    }
    const double ms = Milliseconds(Clock::now() - start);
    if (exitCode != 0) Fail(exe + " exited with " + std::to_string(exitCode));
    return ms;
}

// The CPU time the process's live threads used so far, from the scheduler's figures
// (nanoseconds, unlike the 10 ms ticks of /proc/PID/stat); -1 when they cannot be read.
double CpuMilliseconds(int pid) {
    std::error_code error;
    double ns = 0;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        double onCpu = 0;
        if (in >> onCpu) ns += onCpu;
    }
    return error ? -1 : ns / 1e6;
}

struct FirstFrame {
    double wallMs = 0;
    double cpuMs = 0;  // of the launcher's threads up to then
};

// From Spawn until the launcher says its first frame is presented (the file named by
// LAUNCHER_FIRST_FRAME_FILE receives "step N").
FirstFrame TimeToFirstFrame(const std::string& folder, const std::string& machine) {
    FreshMachine(machine);
    const std::string exe = folder + "/Launcher.exe";
    const std::string signal = machine + "/first-frame";
    setenv("LAUNCHER_FIRST_FRAME_FILE", signal.c_str(), 1);
    platform::SpawnOptions options;
    options.workingDirectory = folder;
    const auto start = Clock::now();
    const int pid = platform::Spawn(exe, "", options);
    if (pid <= 0) Fail("cannot start " + exe);
    std::string text;
    while (!platform::ReadWholeFile(signal, text) || text.empty() || text.back() != '\n') {
        if (Clock::now() - start > kFrameTimeout || platform::WaitProcess(pid, 0, nullptr)) {
            platform::TerminateProcess(pid);
            platform::WaitProcess(pid, kExitTimeoutMs, nullptr);
            std::string log;
            platform::ReadWholeFile(exe + ".log", log);
            Fail("the launcher presented no frame; its log says:\n" + log);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ms = Milliseconds(Clock::now() - start);
    const double cpuMs = CpuMilliseconds(pid);
    platform::TerminateProcess(pid);
    platform::WaitProcess(pid, kExitTimeoutMs, nullptr);
    if (text != kStatusPage) Fail("the first frame is not the status page's but " + text);
    return {ms, cpuMs};
}

template <typename Measure>
double MedianOf(Measure measure) {
    measure();  // warm-up: the page cache holds the program and its libraries
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(measure());
    return Median(runs);
}

}  // namespace

int main() {
    const std::string base = (fs::temp_directory_path() /
                              ("first-frame-bench-" + std::to_string(platform::CurrentProcessId())))
                                 .string();
    const std::string folder = base + "/Talvora";
    const std::string machine = base + "/machine";
    platform::CreateFolderPath(folder);
    platform::WriteWholeFile(folder + "/guest.dat", "");
    // A portable installation of the build as it is: its built-in server address does not
    // resolve, which only matters after the first frame.
    std::error_code error;
    fs::copy_file(LAUNCHER_EXE, folder + "/Launcher.exe", error);
    if (error) Fail("cannot copy " LAUNCHER_EXE ": " + error.message());
    setenv("LAUNCHER_WINDOW_BACKEND", "offscreen", 1);

    std::vector<double> cpu;
    const double frame = MedianOf([&] {
        const FirstFrame run = TimeToFirstFrame(folder, machine);
        cpu.push_back(run.cpuMs);
        return run.wallMs;
    });
    cpu.erase(cpu.begin());  // the warm-up run's
    const double crc = MedianOf([&] {
        platform::DeleteFile(folder + "/crc.txt");
        return TimeToExit(folder + "/Launcher.exe", {"/crc"}, folder);
    });
    const double process = MedianOf([&] { return TimeToExit("/bin/true", {}, base); });
    platform::DeleteTree(base);

    std::printf("first_frame_ms %.1f ms\n", frame);
    std::printf("first_frame_cpu_ms %.1f ms\n", Median(cpu));
    std::printf("first_frame_baseline_crc_ms %.1f ms\n", crc);
    std::printf("first_frame_baseline_true_ms %.1f ms\n", process);
    return 0;
}
