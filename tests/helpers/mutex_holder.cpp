// Test helper: mutex_holder <name> <report file>. Creates the named mutex, writes "held" or
// "refused" to the report file, and when it holds the mutex keeps it until killed.
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/named_mutex.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    platform::NamedMutex mutex;
    const bool held = mutex.Create(argv[1]);
    if (!platform::WriteWholeFile(argv[2], held ? "held" : "refused")) return 3;
    if (!held) return 1;
    for (;;) platform::SleepMs(1000);
}
