#include "core/entry.h"
#include "platform/process.h"

int main(int argc, char** argv) { return LauncherEntry(platform::CommandLineOf(argc, argv)); }
