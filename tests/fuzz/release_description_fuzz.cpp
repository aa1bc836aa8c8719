// libFuzzer target: the release description parser and the path patterns it feeds must refuse
// or accept any text without crashing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/publish/release_description.h"
#include "tools/publish/release_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    publish::ReleaseDescription description;
    std::string error;
    if (!publish::ParseReleaseDescription(text, description, error)) {
        if (error.rfind("description line ", 0) != 0) __builtin_trap();
        return 0;
    }
    // What the parser accepts obeys the rules the publisher relies on.
    for (const publish::PackDescription& pack : description.packs) {
        if (!publish::CheckPackName(pack.file).empty()) __builtin_trap();
        if (!publish::HasPackageExtension(pack.file)) __builtin_trap();
        for (const std::string& pattern : pack.includes) {
            if (!publish::CheckRelativePath(pattern, true).empty()) __builtin_trap();
            publish::MatchPattern(pattern, "bin\\sub\\game.exe");
            publish::MatchPattern(pattern, pattern);
        }
    }
    if (!publish::CheckPackName(description.incrementFile).empty() ||
        !publish::HasPackageExtension(description.incrementFile)) {
        __builtin_trap();
    }
    for (const publish::DeleteDescription& entry : description.deletes) {
        if (!publish::CheckRelativePath(entry.path, !entry.isFile).empty()) __builtin_trap();
    }
    return 0;
}
