/*
 * Carries out the launcher's self-replacement across two runs. The updating launcher downloads the
 * new build to a path keyed by version and size and checks it with VerifyLauncherImage. It then
 * starts Launcher.tmp.exe through StartNewBuild with "/restart". That temporary copy calls
 * ReplaceLoader, which copies its own file over Launcher.exe through CopyOver and starts the
 * result; an ordinary start of Launcher.exe only deletes the leftover copy.
 */
#include "update/self_update.h"

#include <algorithm>
#include <vector>

#include "image/self_checksum.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// Logging is optional: an empty sink drops the line.
void Log(const LogSink& log, std::string_view line) {
    if (log) log(line);
}

// A lone "/" is kept so the root stays a folder: "/opt/game//" becomes "/opt/game", while "/"
// stays "/".
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The folder part of a path ("" for a bare name, "/" for a file in the root).
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    // For example, "/a/b.exe" gives "/a", "/b.exe" gives "/", and "b.exe" gives "".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Beside(const std::string& folder, const char* name) {
    // An empty folder yields the bare name, relative to the working directory; a folder already
    // ending in '/', such as the root, gets no second slash.
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Copies source to a temporary name beside target and renames it over target. The temporary
// file is removed again when any step fails.
bool CopyOver(const std::string& source, const std::string& target) {
    platform::InputFile in;
    if (!in.Open(source)) return false;
    const std::string part = target + ".new";
    platform::OutputFile out;
    if (!out.CreateNew(part)) return false;
    // Copies in 1 MiB blocks until Read reports 0 bytes, stopping at the first failed read or
    // write.
    std::vector<char> block(1u << 20);
    bool ok = true;
    for (;;) {
        std::size_t got = 0;
        if (!in.Read(block.data(), block.size(), got)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!out.Write(block.data(), got)) {
            ok = false;
            break;
        }
    }
    // Permission bits are copied only after all bytes arrived, so the replaced launcher keeps the
    // running file's mode.
    ok = ok && out.CopyPermissionsFrom(source);
    // The new bytes are on the disk before the name points at them, and the rename is on the
    // disk before the new build is started: a power loss never leaves an empty launcher.
    ok = ok && out.Sync();
    // Close runs even after an earlier failure, so the handle is released before the partial file
    // is deleted; its result can only turn ok false.
    ok = out.Close() && ok;
    ok = ok && platform::RenameFile(part, target);
    if (!ok) platform::DeleteFile(part);
    // Syncing the folder makes the rename itself durable; a failure here still reports false
    // although the target is already replaced.
    return ok && platform::SyncFolder(platform::FolderOfPath(target));
}

}  // namespace

DownloadTask MakeLauncherTask(const LauncherInfo& info, const std::string& affiliateReport) {
    DownloadTask task;
    task.name = kLauncherFileName;
    task.url = info.url;
    task.body = affiliateReport;
    task.crc = 0xFFFFFFFFu;
    task.size = info.size;
    return task;
}

std::string LauncherTempFilePath(const std::string& installFolder, const LauncherInfo& info) {
    std::string version = info.version;
    // For example, version "1.2/3" with size 1000 gives "<folder>/tmp/Launcher.exe.1.2_3.1000".
    std::replace(version.begin(), version.end(), '/', '_');
    std::replace(version.begin(), version.end(), '\\', '_');
    return WithoutTrailingSlashes(installFolder) + "/tmp/" + kLauncherFileName + "." + version +
           "." + std::to_string(info.size);
}

bool VerifyLauncherImage(std::string_view image, const LauncherInfo& info,
                         bool modificationChanged) {
    // A negative size is rejected before the cast, which would otherwise turn it into a huge
    // unsigned length.
    if (info.size < 0 || image.size() != static_cast<std::size_t>(info.size)) return false;
    if (info.crcPresent && !modificationChanged) return SelfChecksumOfImage(image) == info.crc;
    return true;
}

ReplaceResult ReplaceLoader(const ReplaceLoaderRun& run) {
    Log(run.log, "replaceLoader()");
    Log(run.log, "Install Folder  " + run.installFolder);
    const std::string folder = FolderOf(run.executablePath);

    // Only the running file's name selects the mode, and the target folder is that file's own
    // folder, not installFolder.
    if (!platform::EqualsNoCase(NameOf(run.executablePath), kLauncherTempFileName)) {
        const std::string old = Beside(folder, kLauncherTempFileName);
        if (platform::PathExists(old)) {
            Log(run.log, std::string("delete ") + kLauncherTempFileName);
            platform::DeleteFile(old);
        }
        return ReplaceResult::Continue;
    }

    Log(run.log, "Runned temp copy of launcher");
    if (run.showRestarting) run.showRestarting();
    const std::string target = Beside(folder, kLauncherFileName);
    Log(run.log, std::string("Copy ") + kLauncherTempFileName + " to " + kLauncherFileName);
    // Values below 1 are raised to 1. No pause follows the last failure, so the defaults give 101
    // copies and at most 100 pauses of 250 ms, about 25 seconds.
    const int attempts = std::max(1, run.attempts);
    for (int attempt = 1;; ++attempt) {
        if (CopyOver(run.executablePath, target)) break;
        Log(run.log, " .. copy failed, waiting 0.25 second and try again");
        if (attempt >= attempts) {
            Log(run.log, "Copy failed, exit");
            return ReplaceResult::Failed;
        }
        platform::SleepMs(run.retryWaitMs);
    }

    Log(run.log,
        std::string("Create process ") + kLauncherFileName + " from " + kLauncherTempFileName);
    // A Spawn result of zero or below counts as failure; the started launcher gets "/fast" only
    // when this copy had it, and never "/restart".
    if (platform::Spawn(target, run.fast ? "/fast" : "") <= 0) return ReplaceResult::Failed;
    Log(run.log, "Process started succesful");
    return ReplaceResult::Restarted;
}

bool StartNewBuild(const std::string& installFolder, bool fast, const LogSink& log) {
    const std::string folder = WithoutTrailingSlashes(installFolder);
    Log(log, std::string("Create process ") + kLauncherTempFileName + " from " + kLauncherFileName);
    platform::SpawnOptions options;
    options.workingDirectory = folder;
    const std::string arguments = fast ? "/fast /restart" : "/restart";
    // The working directory is the installation folder, and a Spawn result of zero or below counts
    // as failure.
    if (platform::Spawn(Beside(folder, kLauncherTempFileName), arguments, options) <= 0) {
        return false;
    }
    Log(log, "Process started succesful");
    return true;
}
