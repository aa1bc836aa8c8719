/*
 * Rebuilds one applications folder's desktop menu cache by running update-desktop-database, and
 * logs the outcome instead of returning it.
 */
#include "install/menu_database.h"

#include "platform/fs.h"
#include "platform/program_run.h"

void RefreshMenuDatabase(const std::string& applicationsDir, const LogSink& log) {
    if (applicationsDir.empty() || !platform::IsDirectory(applicationsDir)) return;
    const std::string program = platform::FindProgram("update-desktop-database");
    if (program.empty()) {
        log("Menu database not refreshed: update-desktop-database is not on PATH");
        return;
    }
    // An empty result means the program could not be started; otherwise its exit code decides
    // success.
    const auto result = platform::RunForOutput({program, applicationsDir});
    if (!result) {
        log("Menu database not refreshed: " + program + " cannot be started");
    } else if (result->exitCode != 0) {
        log("Menu database not refreshed: " + program + " ended with " +
            std::to_string(result->exitCode) + " for " + applicationsDir);
    } else {
        log("Menu database refreshed: " + applicationsDir);
    }
}
