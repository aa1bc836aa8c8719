/*
 * Runs the launcher from its command line. "/crc" writes the checksum file and returns at once.
 * Otherwise it builds the controller, runs preinit, opens the log, and then runs init, run and
 * uninit. Each failure becomes an error box and a log line. Teardown order matters: the mutex is
 * closed, the controller destroyed, the main log cleared and then closed.
 */
#include "core/entry.h"

#include <cstdio>
#include <exception>
#include <new>

#include "common/log_impl.h"
#include "core/command_line.h"
#include "core/logic.h"
#include "core/main_log.h"
#include "image/file_version.h"
#include "image/self_checksum.h"
#include "install/pending_deletion.h"
#include "platform/fs.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/ui/message_box.h"

namespace {

struct InitFailed {};
struct RunFailed {};

}  // namespace

// Writes the checksum as a decimal number, or "error" followed by the code.
void WriteChecksumFile(const std::string& executablePath) {
    const SelfChecksumResult result = SelfChecksumOfFile(executablePath);
    char text[32];
    if (result.ok) {
        std::snprintf(text, sizeof text, "%u", result.checksum);
    } else {
        std::snprintf(text, sizeof text, "%s %d", "error", result.error);
    }
    const std::string path = "crc.txt";
    // On a failed write, the read-only flag is cleared and the path deleted, so no older crc.txt
    // stays behind.
    if (!platform::WriteWholeFile(path, text)) {
        platform::SetReadOnly(path, false);
        platform::DeleteFile(path);
    }
}

int LauncherEntry(std::string_view commandLine, const EntryOptions& options) {
    const std::string exePath =
        options.executablePath.empty() ? platform::OwnExecutablePath() : options.executablePath;
    // Tests can capture the error boxes through options.showErrorBox; otherwise the system box is
    // shown.
    const auto showBox = [&](std::string_view text, std::string_view caption) {
        if (options.showErrorBox) {
            options.showErrorBox(text, caption);
        } else {
            platform::ShowErrorBox(text, caption);
        }
    };

    const ParsedCommandLine parsed = ParseCommandLine(commandLine);
    if (parsed.request == rcCrc) {
        WriteChecksumFile(exePath);
        return 0;
    }

    // Only bad_alloc is caught while building the controller. logic then stays null and leads to
    // the preinit error box below.
    std::unique_ptr<CLogic> logic;
    try {
        if (options.makeController) {
            logic = options.makeController();
        } else {
            LogicEnvironment env;
            env.executablePath = exePath;
            logic = std::make_unique<CLogic>(env);
        }
    } catch (const std::bad_alloc&) {
    }

    bool preinitOk = false;
    std::string logPath;
    if (logic) {
        try {
            preinitOk = logic->preinit();
        } catch (const std::exception&) {
            preinitOk = false;
        }
        // The launcher log path is set only when preinit succeeded and the settings ask for it.
        if (preinitOk && logic->Settings().logLauncher) logPath = exePath + ".log";
    }

    CLogImplW log;
    // Flushing is turned off and narrow text set only when the file opened.
    if (log.Open(logPath)) {
        log.SetFlush(false);
        log.SetNarrow(true);
    }
    log.WriteBanner("launcher started", true);
    log.Write("v" + FormatFileVersion(OwnFileVersion()), true);
    log.WriteTimeBanner();
    log.Write("Command line:", true);
    log.Write(commandLine, true);
    log.Write("Parse command line", true);
    log.Write("g_rc = ", false);
    log.Write(RequestCodeLogName(parsed.request), true);

    // From here, dialog traces and the controller write to this log.
    SetMainLog(&log);
    if (logic) logic->SetLog(&log);
    // Files registered for deletion before the machine last restarted (an uninstaller's copy).
    ProcessPendingDeletions([&log](std::string_view line) { log.Write(line, true); });

    const bool uninstallRequest = parsed.request == rcUninstall ||
                                  parsed.request == rcUninstallFrom ||
                                  parsed.request == rcUninstallGuest;
    // Only a plain uninstall request defers to a launcher that holds the instance mutex elsewhere.
    // It then leaves quietly without an error box.
    const bool otherInstance =
        parsed.request == rcUninstall && platform::NamedMutex::ExistsElsewhere(kInstanceMutexName);

    if (!logic || !preinitOk) {
        showBox("g_pSystem->preinit", "Installer Error");
        log.Write("Installer Error: g_pSystem->preinit", true);
    } else if (otherInstance) {
        log.Write("other launcher instance detected, exiting", true);
    } else {
        // Uninstall requests take the mutex so that a later uninstall finds it and exits.
        if (uninstallRequest && !logic->InstanceMutex().IsHeld()) {
            logic->InstanceMutex().Create(kInstanceMutexName);
        }
        try {
            logic->SetRequest(parsed.request);
            logic->SetUninstallArgument(parsed.firstArgument);
            logic->SetFast(parsed.fast);
            if (parsed.fast) log.Write("Use fast update mode", true);
            logic->SetRestart(parsed.restart);

            if (!logic->init(parsed.secondArgument)) throw InitFailed{};
            log.Write("pLogic->init() succeed", true);
            if (!logic->run()) throw RunFailed{};
            log.Write("pLogic->run() succeed", true);
            logic->uninit();
            log.Write("pLogic->uninit() succeed", true);
        } catch (const LauncherTextError& e) {
            showBox(e.text, "Installer Error");
            log.Write("Installer Error: " + e.text, true);
        } catch (const InitFailed&) {
            showBox("g_pSystem->init", "Installer Error");
            log.Write("Installer Error: g_pSystem->init", true);
        } catch (const RunFailed&) {
            // init succeeded before run failed, so uninit still runs; an init failure skips it.
            logic->uninit();
            showBox("g_pSystem->runSystem", "Installer Error");
            log.Write("Installer Error: g_pSystem->runSystem", true);
        } catch (...) {
            showBox("unknown", "error");
            log.Write("Installer Error: unknown", true);
        }
    }

    if (logic) logic->InstanceMutex().Close();
    // log was declared after logic, so it would be destroyed first at scope end. Destroying logic
    // here, while log still exists, keeps the pointer given by SetLog valid through the
    // controller's teardown.
    logic.reset();
    log.Write("Launcher finished", true);
    // Cleared before Close, so that later dialog traces are dropped instead of written to a closed
    // log.
    SetMainLog(nullptr);
    log.Close();
    return 0;
}
