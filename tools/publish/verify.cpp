#include "tools/publish/verify.h"

#include <mutex>

#include "common/messages.h"
#include "platform/fs.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "update/checker_thread.h"
#include "update/launcher_check.h"
#include "update/manifest.h"

namespace publish {

namespace {

bool ReadManifestText(const std::string& path, std::string& text, std::string& error) {
    std::string body;
    if (!platform::ReadWholeFile(path, body)) {
        error = "cannot read " + path;
        return false;
    }
    const bool archived = path.size() >= 5 && path.compare(path.size() - 5, 5, ".rxml") == 0;
    if (!archived) {
        text = std::move(body);
        return true;
    }
    if (!ExtractArchivedManifest(body, text, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

bool VerifyInstallation(const VerifyOptions& options, VerifyReport& report, std::string& error) {
    std::string text;
    if (!ReadManifestText(options.manifestPath, text, error)) return false;
    if (!platform::IsDirectory(options.folder)) {
        error = "no installation folder " + options.folder;
        return false;
    }
    std::string stored;
    platform::ReadWholeFile(options.folder + "/update.xml", stored);

    const platform::HWND window =
        platform::CreateWindow("PublishVerify", "",
                               [](platform::HWND, platform::UINT, platform::WPARAM,
                                  platform::LPARAM) -> platform::LRESULT { return 0; });
    DownloadQueue queue;
    std::mutex logMutex;
    platform::LPARAM result = CCheckerThread::kCheckFailed;
    {
        CCheckerThread checker;
        checker.SetInstallFolder(options.folder);
        checker.SetLanguage(options.language);
        checker.SetWindow(window);
        checker.SetLog([&](std::string_view line) {
            std::lock_guard lock(logMutex);
            report.log.emplace_back(line);
        });
        const std::string launcher = options.folder + "/Launcher.exe";
        checker.SetLauncherCheck([launcher](const LauncherInfo& info) {
            return platform::PathExists(launcher) && NewLauncherNeeded(launcher, info);
        });
        checker.SetNewText(text);
        checker.SetupNormal(/*cleanupAllowed=*/false, /*updateMode=*/true, stored);
        if (!checker.Begin()) {
            error = "cannot start the installation check";
            platform::DestroyWindow(window);
            return false;
        }
        platform::Message msg;
        while (platform::GetMessage(msg)) {
            if (msg.message != msg::kCheckFinished) continue;
            std::optional<CheckResult> taken = checker.TakeResult();
            if (msg.lParam != CCheckerThread::kCheckReady) {
                result = msg.lParam;
                if (taken) queue = std::move(taken->queue);
                break;
            }
            std::set<std::string> chosen = options.chosen;
            if (!options.chosenGiven) {
                for (const ExtAppInfo& app : checker.ExternalApps()) {
                    if (app.sel != 0) chosen.insert(app.exec);
                }
            }
            checker.Continue(chosen);
        }
        checker.Wait(platform::kInfinite);
        report.files = checker.NeededFiles();
    }
    platform::DestroyWindow(window);

    if (result == CCheckerThread::kCheckFailed) {
        error = "the manifest is not valid update information";
        for (const std::string& line : report.log) error += "\n  " + line;
        return false;
    }
    report.launcherNeeded = result == CCheckerThread::kCheckLauncherOnly;
    for (const DownloadTask& task : queue) report.packs.push_back(task.name);
    return true;
}

}  // namespace publish
