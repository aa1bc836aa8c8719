/*
 * Decides from the command line, the executable's location and the registered folders which mode
 * the launcher runs in. InterpretArguments splits the second argument by request code into a
 * folder, a requester window or an argument to hand on. DecideRunMode then uses those values, the
 * executable path and a file-existence callback to choose the mode. It also sets the portable
 * flag, the network need, fast mode and the wizard size variant. Paths throughout use '/' as the
 * separator.
 */
#include "core/run_mode.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr char kSeparator = '/';

bool IsRegistered(const std::vector<std::string>& folders, const std::string& folder) {
    // Folder names are compared ignoring case.
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& f) { return platform::EqualsNoCase(f, folder); });
}

// Where the argument starting at text[begin] ends (the first blank outside quotes), by the
// command-line rules SplitCommandLine applies.
std::size_t ArgumentEnd(std::string_view text, std::size_t begin) {
    bool quoted = false;
    std::size_t backslashes = 0;
    // A quote counts only after an even number of backslashes, so in `a\"b c` the quote is literal
    // and the argument ends at the space.
    for (std::size_t i = begin; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"' && backslashes % 2 == 0) {
            // A doubled quote inside quotes is consumed whole, and it still ends the quoted part.
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') ++i;  // literal quote
            quoted = !quoted;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            return i;
        }
        backslashes = 0;
    }
    return text.size();
}

}  // namespace

std::string ExecutableFolder(std::string_view executablePath) {
    const auto slash = executablePath.rfind(kSeparator);
    // A path with no slash, or with only a leading one such as "/Launcher.exe", has no folder.
    if (slash == std::string_view::npos || slash == 0) return {};
    return std::string(executablePath.substr(0, slash));
}

std::string ExecutableFileName(std::string_view executablePath) {
    const auto slash = executablePath.rfind(kSeparator);
    // With no slash, the whole path is the file name.
    return std::string(slash == std::string_view::npos ? executablePath
                                                       : executablePath.substr(slash + 1));
}

std::string TemporaryFolderOf(std::string_view installFolder) {
    return std::string(installFolder) + "/tmp";
}

std::string ExternalAppsFolderOf(std::string_view installFolder) {
    return std::string(installFolder) + "/ext";
}

std::string PortableMarkerOf(std::string_view folder) { return std::string(folder) + "/guest.dat"; }

platform::HWND ParseRequesterWindow(std::string_view argument) {
    const auto space = argument.find(' ');
    // Only the text before the first space is parsed. For "12345 x" that text is "12345".
    std::string number(argument.substr(0, space));
    // Like the C runtime's atoi: leading blanks, an optional sign, digits; the rest is ignored.
    errno = 0;
    char* end = nullptr;
    // Text with no leading digits gives 0, and "12x" gives 12.
    const long long value = std::strtoll(number.c_str(), &end, 10);
    // A value outside the HWND range also gives 0.
    if (errno == ERANGE || value < std::numeric_limits<platform::HWND>::min() ||
        value > std::numeric_limits<platform::HWND>::max()) {
        return 0;
    }
    return static_cast<platform::HWND>(value);
}

ArgumentState InterpretArguments(RequestCode request, const std::string& secondArgument) {
    ArgumentState state;
    state.request = request;
    // Every request except rcSetLongName passes the second argument on unchanged.
    state.commandArgument = secondArgument;
    switch (request) {
        case rcUninstallFrom:
        case rcUninstallGuest:
            state.installFolder = secondArgument;
            break;
        case rcDownload:
            state.requesterWindow = ParseRequesterWindow(secondArgument);
            break;
        case rcSetLongName: {
            // "folder" "value" ... number: the folder is the first quoted value (quotes and
            // backslashes in it escaped as the renaming copy's caller writes them), the rest is
            // handed on from the second quoted value.
            state.commandArgument.clear();
            const std::string_view text = secondArgument;
            const std::size_t first = text.find_first_not_of(" \t");
            if (first == std::string_view::npos || text[first] != '"') break;
            // For `"/opt/a b" "x" 3`, the space inside the quotes is skipped and the first
            // argument ends at index 10.
            const std::size_t end = ArgumentEnd(text, first);
            const auto folder = platform::SplitCommandLine(text.substr(first, end - first));
            // Anything other than exactly one argument leaves both the folder and the argument to
            // hand on empty.
            if (folder.size() != 1) break;
            state.installFolder = folder.front();
            const std::size_t rest = text.find_first_not_of(" \t", end);
            if (rest != std::string_view::npos && text[rest] == '"')
                state.commandArgument = std::string(text.substr(rest));
            break;
        }
        default:
            break;
    }
    return state;
}

RunModeDecision DecideRunMode(const RunModeInput& input, const LogSink& log) {
    RunModeDecision d;
    // "Launhcer" is the log's own spelling, kept exactly: readers of the log search for it.
    log("Launhcer run mode: ", false);

    if (input.request == rcSetLongName) {
        d.mode = rmSetLongName;
        log("rmSetLongName", true);
        // Here the marker is looked for in the named install folder, not beside the executable.
        d.portable = input.fileExists(PortableMarkerOf(input.installFolder));
    } else {
        const std::string folder = ExecutableFolder(input.executablePath);
        const std::string name = ExecutableFileName(input.executablePath);
        d.portable = input.fileExists(PortableMarkerOf(folder));
        const bool registered = IsRegistered(input.registeredFolders, folder);
        const bool named = platform::EqualsNoCase(name, "Launcher.exe");

        if (input.request == rcDownload) {
            // A download is accepted only from a file named Launcher.exe that sits in a portable
            // or registered folder. Otherwise the early return leaves fast and the size variant
            // unset.
            if (!named || !(d.portable || registered)) {
                log("  rmUnknown", true);
                d.mode = rmUnknown;
                return d;
            }
            d.mode = rmDownload;
            d.needsNetwork = true;
            if (d.portable) log("  Portable, ", false);
            log("  rmDownload", true);
        } else {
            const bool nameMatched = named || platform::EqualsNoCase(name, "Launcher.tmp.exe");
            // A renamed executable loses the portable flag, so in an unregistered folder it
            // installs even when the marker is present.
            if (!nameMatched) d.portable = false;
            if (nameMatched && d.portable) log("  Portable, ", false);
            // A guest uninstall is always portable, whatever the executable or folder.
            if (input.request == rcUninstallGuest) d.portable = true;

            if (input.request == rcUninstall || input.request == rcUninstallFrom ||
                input.request == rcUninstallGuest) {
                d.mode = rmUninstaller;
                log("rmUninstaller", true);
            } else {
                // Launcher.tmp.exe in a registered folder updates. The same file in an unknown
                // folder without the marker installs.
                d.mode = (registered || d.portable) ? rmUpdate : rmInstall;
                d.needsNetwork = true;
                log(d.mode == rmUpdate ? "rmUpdate" : "rmInstall", true);
            }
        }
    }

    // Fast mode holds only for updates, even when asked for in other modes.
    d.fast = input.fast && d.mode == rmUpdate;
    // Update and set-long-name use variant 1, the uninstaller uses 2, and install and unknown use
    // 0.
    d.sizeVariant = (d.mode == rmUpdate || d.mode == rmSetLongName) ? 1
                    : d.mode == rmUninstaller                       ? 2
                                                                    : 0;
    return d;
}
