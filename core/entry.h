// The launcher's entry routine: parses the command line, serves "/crc", and otherwise runs the
// controller's phases and tears everything down in a fixed order. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class CLogic;

struct EntryOptions {
    std::string executablePath;                               // empty: the running executable
    std::function<std::unique_ptr<CLogic>()> makeController;  // empty: the real controller
    std::function<void(std::string_view text, std::string_view caption)>
        showErrorBox;  // empty: system box
};

// Name of the cross-process mutex held by uninstalling launchers.
inline constexpr const char* kInstanceMutexName = "Global\\{420B48D2-AC21-4ec6-8295-BB0C8D8BD72C}";

// Returns the process exit code, which is always 0.
int LauncherEntry(std::string_view commandLine, const EntryOptions& options = {});

// Writes the self-checksum of the running executable to "crc.txt" in the current directory.
void WriteChecksumFile(const std::string& executablePath);
