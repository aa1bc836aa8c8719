// publish: turns a folder of client files into a release that a static web server can serve as
// the launcher's update path.
//
//   publish release FILES_DIR OUT_DIR [--description FILE] [--previous OLD_MANIFEST]
//                   [--launcher LAUNCHER_EXE [--launcher-url URL]] [--sign-key PRIVATE.pem]...
//                   [--force]
//   publish verify MANIFEST FOLDER [--language CODE] [--choose EXEC]...
//   publish keygen PRIVATE.pem PUBLIC.pem
//
// Exit codes: 0 success (verify: the installation is up to date), 1 failure with
// "publish: <reason>" on stderr, 2 a wrong command line, 3 (verify) the installation needs
// downloads, 128 + the signal's number when SIGINT or SIGTERM stopped a release. docs/publisher.md
// is the operator's guide.
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/locale.h"
#include "tools/publish/release_signing.h"
#include "tools/publish/release_writer.h"
#include "tools/publish/verify.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDownloadsNeeded = 3;

constexpr const char* kUsage =
    "usage: publish release FILES_DIR OUT_DIR [--description FILE] [--previous OLD_MANIFEST]\n"
    "                       [--launcher LAUNCHER_EXE [--launcher-url URL]]\n"
    "                       [--sign-key PRIVATE.pem]... [--force]\n"
    "       publish verify MANIFEST FOLDER [--language CODE] [--choose EXEC]...\n"
    "       publish keygen PRIVATE.pem PUBLIC.pem\n";

int Fail(const std::string& reason, int code = kExitFailure) {
    std::cerr << "publish: " << reason << "\n";
    return code;
}

int Usage(const std::string& reason) { return Fail(reason, kExitUsage); }

// The signal that asked a release to stop; 0 while none did. The handler only records it and
// lets a second one of the same kind end the program at once.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void OnStopSignal(int signal) {
    g_stopSignal = signal;
    std::signal(signal, SIG_DFL);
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
        } else if (arg == "--sign-key") {
            std::string path;
            ok = value(path);
            options.signKeyPaths.push_back(path);
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg.rfind("--", 0) == 0) {
            return Usage("unknown option " + arg + "\n" + kUsage);
        } else {
            positional.push_back(arg);
        }
        if (!ok) return Usage(arg + " needs a value");
    }
    if (positional.size() != 2)
        return Usage(std::string("expected FILES_DIR and OUT_DIR\n") + kUsage);
    if (haveUrl && options.launcherPath.empty()) return Usage("--launcher-url needs --launcher");
    options.filesDir = positional[0];
    options.outDir = positional[1];
    options.progress = [](const std::string& line) { std::cout << line << std::endl; };
    options.notice = [](const std::string& line) { std::cerr << "publish: " << line << "\n"; };
    options.stop = [] { return g_stopSignal != 0; };
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    publish::PublishReport report;
    std::string error;
    const bool published = publish::PublishRelease(options, report, error);
    if (report.interrupted) {
        const int signal = g_stopSignal;
        Fail(std::string(signal == SIGTERM ? "SIGTERM" : "SIGINT") + ": " + error);
        return 128 + signal;
    }
    if (!published) return Fail(error);
    for (const std::string& id : report.signedBy) {
        std::cout << "publish: signed update.sig with key " << id << std::endl;
    }
    return 0;
}

// Makes the Ed25519 key pair releases are signed with: the private key for --sign-key (mode
// 0600; keep it off the web server), the public key for the brand tool's --release-key.
int Keygen(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0].rfind("--", 0) == 0 || args[1].rfind("--", 0) == 0) {
        return Usage(std::string("expected PRIVATE.pem and PUBLIC.pem\n") + kUsage);
    }
    std::string id;
    std::string error;
    if (!publish::GenerateKeyPair(args[0], args[1], id, error)) return Fail(error);
    std::cout << "publish: key " << id << ": private key " << args[0] << ", public key " << args[1]
              << std::endl;
    return 0;
}

// Runs the launcher's installation check on FOLDER against MANIFEST (update.xml or update.rxml)
// without changing anything, and prints the packages it would download, one per line; the files
// found out of date go to stderr with their package, so an operator sees why, and so does what
// the launcher's cleanup would remove. Exit code 0 only when nothing needs downloading.
int Verify(const std::vector<std::string>& args) {
    publish::VerifyOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--language" || arg == "--choose") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return Usage(arg + " needs a value");
            if (arg == "--language") {
                options.language = args[++i];
            } else {
                options.chosen.insert(args[++i]);
                options.chosenGiven = true;
            }
        } else if (arg.rfind("--", 0) == 0) {
            return Usage("unknown option " + arg + "\n" + kUsage);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return Usage(std::string("expected MANIFEST and FOLDER\n") + kUsage);
    options.manifestPath = positional[0];
    options.folder = positional[1];
    publish::VerifyReport report;
    std::string error;
    if (!publish::VerifyInstallation(options, report, error)) {
        return Fail(error, report.unknownChoice ? kExitUsage : kExitFailure);
    }
    // Of the check's log, the entries it refused and the increments it passed over (with the
    // reason) matter here; its set-up lines do not.
    for (const std::string& line : report.log) {
        if (line.rfind("Refused", 0) == 0 || line.rfind("Increment ", 0) == 0) {
            std::cerr << "publish: " << line << "\n";
        }
    }
    if (report.launcherNeeded) {
        std::cerr << "publish: the launcher differs from the manifest's build; it is replaced "
                     "before the packages are checked\n";
        std::cout << "Launcher.exe\n";
        return kExitDownloadsNeeded;
    }
    for (const auto& [path, pack] : report.files) {
        std::cerr << "publish: " << path << " is missing or different (" << pack << ")\n";
    }
    for (const publish::VerifyRemoval& removal : report.removals) {
        std::cerr << "publish: the launcher would remove " << removal.path << " (" << removal.reason
                  << ")\n";
    }
    for (const std::string& pack : report.packs) std::cout << pack << "\n";
    if (report.UpToDate()) {
        std::cerr << "publish: the installation is up to date\n";
        return 0;
    }
    return kExitDownloadsNeeded;
}

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};

constexpr Command kCommands[] = {
    {"release", Release},
    {"verify", Verify},
    {"keygen", Keygen},
};

}  // namespace

int main(int argc, char** argv) {
    platform::UseUtf8CharacterTypes();  // member names come out in UTF-8
    if (argc < 2) return Usage(std::string("no command\n") + kUsage);
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[1], command.name) == 0) return command.run(args);
    }
    return Usage(std::string("unknown command ") + argv[1] + "\n" + kUsage);
}
