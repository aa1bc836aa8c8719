#include "core/entry.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "platform/ui/leak_suppressions.h"

LAUNCHER_LEAK_SUPPRESSIONS

int main(int argc, char** argv) {
    // Before any thread starts: archive member names come out in this code set.
    platform::UseUtf8CharacterTypes();
    return LauncherEntry(platform::CommandLineOf(argc, argv));
}
