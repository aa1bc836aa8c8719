// Fuzzes the registry hive reader with arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs once per process: mkdtemp makes a fresh folder, LAUNCHER_SYSTEM_ROOT is pointed at it,
    // and the registry folder under it is created so the hive file written below has a folder to
    // go into.
    static const std::string root = [] {
        char tmpl[] = "/tmp/hive-fuzz-XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        setenv("LAUNCHER_SYSTEM_ROOT", dir.c_str(), 1);
        platform::CreateFolderPath(dir + "/var/lib/launcher-registry");
        return dir;
    }();
    using platform::Hive;
    platform::WriteWholeFile(platform::HiveFile(Hive::LocalMachine),
                             std::string_view(reinterpret_cast<const char*>(data), size));
    platform::registry::HiveProblems(Hive::LocalMachine);
    // Only keys one level under Software are walked, and each value is read both as a string and
    // as a DWORD, whatever type it holds.
    for (const std::string& key : platform::registry::SubKeys(Hive::LocalMachine, "Software")) {
        for (const std::string& name :
             platform::registry::ValueNames(Hive::LocalMachine, "Software\\" + key)) {
            platform::registry::GetString(Hive::LocalMachine, "Software\\" + key, name);
            platform::registry::GetDword(Hive::LocalMachine, "Software\\" + key, name);
        }
    }
    return 0;
}
