#include "support/thread_usage.h"

#include <sstream>
#include <string>

#include "platform/fs.h"

namespace testing_support {

std::optional<ThreadUsage> CurrentThreadUsage() {
    std::string status, stat;
    if (!platform::ReadWholeFile("/proc/thread-self/status", status) ||
        !platform::ReadWholeFile("/proc/thread-self/stat", stat)) {
        return std::nullopt;
    }
    ThreadUsage usage;
    const std::string key = "\nvoluntary_ctxt_switches:";
    const auto at = status.find(key);
    if (at == std::string::npos) return std::nullopt;
    usage.wakeups = std::stoll(status.substr(at + key.size()));
    // The fields after the command name (which may hold blanks) start with the state (field 3);
    // utime and stime are fields 14 and 15.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int n = 3; n <= 13; ++n) fields >> field;
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    usage.cpuTicks = user + system;
    return usage;
}

}  // namespace testing_support
