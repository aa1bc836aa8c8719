// Test helper: works on a registry hive from a separate process.
//   reg_tool u|m set <key> <name> <value>         exit 0 when saved
//   reg_tool u|m expect <key> <name> <value>      exit 0 equal, 3 different, 4 missing
//   reg_tool u|m fill <key> <prefix> <count>      sets <prefix><i> = "<i>" for i < count
//   reg_tool u|m churn <key> <name>               sets <name> = "v<i>" for i = 0, 1, ... forever
#include <cstdlib>
#include <string>

#include "platform/registry.h"

int main(int argc, char** argv) {
    using namespace platform;
    if (argc < 5) return 2;
    const Hive hive = std::string(argv[1]) == "m" ? Hive::LocalMachine : Hive::CurrentUser;
    const std::string command = argv[2];
    const std::string key = argv[3];
    const std::string name = argv[4];
    if (command == "set" && argc == 6) {
        return registry::SetString(hive, key, name, argv[5]) ? 0 : 1;
    }
    if (command == "expect" && argc == 6) {
        const auto value = registry::GetString(hive, key, name);
        return !value ? 4 : (*value == argv[5] ? 0 : 3);
    }
    if (command == "fill" && argc == 6) {
        const int count = std::atoi(argv[5]);
        for (int i = 0; i < count; ++i) {
            if (!registry::SetString(hive, key, name + std::to_string(i), std::to_string(i))) {
                return 1;
            }
        }
        return 0;
    }
    if (command == "churn" && argc == 5) {
        for (unsigned long i = 0;; ++i) {
            if (!registry::SetString(hive, key, name, "v" + std::to_string(i))) return 1;
        }
    }
    return 2;
}
