// The whole update road against its sequential baseline, and the launcher's memory on a large
// package:
//  - a release of 500 MiB in 50 packages, published with the publisher and served by nginx on
//    loopback, installed into an empty portable folder by the launcher ("/fast", so it ends by
//    itself once the update is stored), against `curl` downloading the same packages and `bsdtar`
//    extracting them, one after the other, in the same run (best of three rounds each);
//  - the peak resident size of the launcher while it installs a release whose one package is
//    just under 2 GiB.
// Prints "name value unit" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "support/nginx_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPackages = 50;
constexpr std::size_t kPackageBytes = 10u << 20;
constexpr std::size_t kLargeBytes = 2000u << 20;  // the package stays below 2 GiB
constexpr std::uint32_t kTimeoutMs = 600000;
constexpr int kRounds = 3;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Run(const std::string& exe, const std::vector<std::string>& args,
         const std::string& folder = "", long* peakRssKb = nullptr) {
    platform::SpawnOptions options;
    options.workingDirectory = folder;
    const int pid = platform::Spawn(exe, platform::JoinCommandLine(args), options);
    int exitCode = -1;
    long peak = -1;
    if (pid <= 0 || !platform::WaitProcessUsage(pid, kTimeoutMs, &exitCode, &peak)) {
        std::fprintf(stderr, "%s did not run\n", exe.c_str());
        return false;
    }
    if (peakRssKb != nullptr) *peakRssKb = peak;
    if (exitCode != 0) std::fprintf(stderr, "%s exited with %d\n", exe.c_str(), exitCode);
    return exitCode == 0;
}

// Incompressible bytes, so packing and unpacking move every byte.
bool WriteRandomFile(const std::string& path, std::size_t size, unsigned seed) {
    platform::CreateFolderPath(fs::path(path).parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> block((1u << 20) / 8);
    for (std::size_t written = 0; written < size && out; written += block.size() * 8) {
        for (std::uint64_t& value : block) value = random();
        const std::size_t chunk = std::min(size - written, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
    }
    return static_cast<bool>(out);
}

struct Release {
    std::string server;  // published output folder
    std::vector<std::string> packages;
};

bool PublishRelease(const std::string& root, const std::string& name, int packages,
                    std::size_t bytesPerPackage, Release& release) {
    const std::string files = root + "/" + name + "-files";
    std::string description = "modification bench\n";
    for (int i = 0; i < packages; ++i) {
        char folder[16], package[16];
        std::snprintf(folder, sizeof folder, "d%02d", i);
        std::snprintf(package, sizeof package, "p%02d.pkg", i);
        if (!WriteRandomFile(files + "/" + folder + "/data.bin", bytesPerPackage, 100 + i)) {
            return false;
        }
        description += std::string("pack full ") + package + "\n  include " + folder + "\\\n";
        release.packages.push_back(package);
    }
    const std::string descriptionPath = root + "/" + name + ".txt";
    if (!platform::WriteWholeFile(descriptionPath, description)) return false;
    release.server = root + "/" + name + "-server";
    return Run(std::string(TOOLS_DIR) + "/publish",
               {"release", files, release.server, "--description", descriptionPath});
}

// A portable installation of a launcher branded for the server; its folder.
std::string MakeInstallation(const std::string& root, const std::string& name,
                             const std::string& serverUrl) {
    const std::string folder = root + "/" + name;
    platform::CreateFolderPath(folder);
    platform::WriteWholeFile(folder + "/guest.dat", "");
    if (!Run(std::string(TOOLS_DIR) + "/brand",
             {LAUNCHER_EXE, folder + "/Launcher.exe", "--server-url", serverUrl, "--update-path",
              "/"})) {
        return {};
    }
    return folder;
}

// Runs the launcher of the installation until the update is stored; false when it failed.
bool RunLauncher(const std::string& folder, long* peakRssKb) {
    if (!Run(folder + "/Launcher.exe", {"/fast"}, folder, peakRssKb)) return false;
    if (!platform::PathExists(folder + "/update.xml")) {
        std::fprintf(stderr, "the launcher in %s stored no update.xml\n", folder.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main() {
    const std::string root = (fs::temp_directory_path() /
                              ("update-bench-" + std::to_string(platform::CurrentProcessId())))
                                 .string();
    platform::CreateFolderPath(root);
    int status = 1;
    do {
        Release release;
        if (!PublishRelease(root, "r500", kPackages, kPackageBytes, release)) break;
        testing_support::NginxServer nginx(release.server);
        if (!nginx.ok()) {
            std::fprintf(stderr, "nginx: %s\n", nginx.error().c_str());
            break;
        }

        // Best of three rounds each, interleaved. Every run starts from an empty folder with
        // the files written so far on disk, so neither pays for the other's writes.
        double baselineSeconds = 1e30;
        double launcherSeconds = 1e30;
        long peak = -1;
        bool ok = true;
        for (int round = 0; round < kRounds && ok; ++round) {
            // Baseline: each package downloaded, then extracted, one after the other.
            const std::string baseline = root + "/baseline";
            platform::CreateFolderPath(baseline + "/files");
            ok = Run("/bin/sync", {});
            auto start = Clock::now();
            for (const std::string& package : release.packages) {
                const std::string file = baseline + "/" + package;
                ok = ok && Run("/usr/bin/curl", {"-s", "-f", "--noproxy", "*", "-o", file,
                                                 nginx.url() + "/" + package});
                ok = ok && Run("/usr/bin/bsdtar", {"-xf", file, "-C", baseline + "/files"});
            }
            baselineSeconds = std::min(baselineSeconds, Seconds(start));
            platform::DeleteTree(baseline);

            const std::string folder = MakeInstallation(root, "install500", nginx.url());
            ok = ok && !folder.empty() && Run("/bin/sync", {});
            start = Clock::now();
            long roundPeak = -1;
            ok = ok && RunLauncher(folder, &roundPeak);
            launcherSeconds = std::min(launcherSeconds, Seconds(start));
            peak = std::max(peak, roundPeak);
            platform::DeleteTree(folder);
        }
        if (!ok) break;
        std::printf("update_launcher %.3f s\n", launcherSeconds);
        std::printf("update_baseline %.3f s\n", baselineSeconds);
        std::printf("update_launcher_peak_rss_500 %.1f MiB\n", peak / 1024.0);

        Release large;
        if (!PublishRelease(root, "large", 1, kLargeBytes, large)) break;
        testing_support::NginxServer largeServer(large.server);
        if (!largeServer.ok()) break;
        const std::string largeFolder = MakeInstallation(root, "install-large", largeServer.url());
        if (largeFolder.empty() || !RunLauncher(largeFolder, &peak)) break;
        std::printf("update_peak_rss %.1f MiB\n", peak / 1024.0);
        status = 0;
    } while (false);
    platform::DeleteTree(root);
    return status;
}
