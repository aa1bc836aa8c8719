// publish: turns a folder of client files into a release that a static web server can serve as
// the launcher's update path.
//
//   publish release FILES_DIR OUT_DIR [--description FILE] [--previous OLD_UPDATE_XML]
//                   [--launcher LAUNCHER_EXE [--launcher-url URL]] [--force]
//
// Exit code 0 on success, 1 with "publish: <reason>" on stderr otherwise. docs/publisher.md is
// the operator's guide.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/publish/release_writer.h"

namespace {

constexpr const char* kUsage =
    "usage: publish release FILES_DIR OUT_DIR [--description FILE] [--previous OLD_UPDATE_XML]\n"
    "                       [--launcher LAUNCHER_EXE [--launcher-url URL]] [--force]\n";

int Fail(const std::string& reason) {
    std::cerr << "publish: " << reason << "\n";
    return 1;
}

int Release(const std::vector<std::string>& args) {
    publish::PublishOptions options;
    std::vector<std::string> positional;
    bool haveUrl = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&](std::string& target) {
            if (i + 1 >= args.size()) return false;
            target = args[++i];
            return !target.empty();
        };
        bool ok = true;
        if (arg == "--description") {
            ok = value(options.descriptionPath);
        } else if (arg == "--previous") {
            ok = value(options.previousManifestPath);
        } else if (arg == "--launcher") {
            ok = value(options.launcherPath);
        } else if (arg == "--launcher-url") {
            ok = value(options.launcherUrl);
            haveUrl = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg.rfind("--", 0) == 0) {
            return Fail("unknown option " + arg + "\n" + kUsage);
        } else {
            positional.push_back(arg);
        }
        if (!ok) return Fail(arg + " needs a value");
    }
    if (positional.size() != 2)
        return Fail(std::string("expected FILES_DIR and OUT_DIR\n") + kUsage);
    if (haveUrl && options.launcherPath.empty()) return Fail("--launcher-url needs --launcher");
    options.filesDir = positional[0];
    options.outDir = positional[1];
    options.progress = [](const std::string& line) { std::cout << line << std::endl; };
    publish::PublishReport report;
    std::string error;
    if (!publish::PublishRelease(options, report, error)) return Fail(error);
    return 0;
}

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};

constexpr Command kCommands[] = {
    {"release", Release},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail(std::string("no command\n") + kUsage);
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[1], command.name) == 0) return command.run(args);
    }
    return Fail(std::string("unknown command ") + argv[1] + "\n" + kUsage);
}
