// skinshot THEME.rar STEP [--variant N] [--language CODE] OUT.png
// Renders one step of a theme with its controls and their texts to a PNG, for theme authors and
// for documentation. Exit 0 written, 1 the theme or step cannot be rendered, 2 wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/ui/leak_suppressions.h"
#include "skin/png_file.h"
#include "tools/skinshot/shot.h"

LAUNCHER_LEAK_SUPPRESSIONS

namespace {

constexpr const char* kUsage =
    "usage: skinshot THEME.rar STEP [--variant N] [--language CODE] OUT.png\n";

// Accepts only a whole base-10 number: "12" gives 12, while "12x" and "" fail. Values outside
// ±2147483647 are refused, and value is left untouched on failure.
bool ParseNumber(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || number < -2147483647L || number > 2147483647L) return false;
    value = static_cast<int>(number);
    return true;
}

// The problem is printed first and the usage text after it. Exit code 2 marks a command-line
// error, as distinct from 1 for rendering.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "skinshot: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    skinshot::ShotRequest request;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--variant" || arg == "--language") {
            // An option given last, with no value after it, is refused instead of reading past
            // argv.
            if (i + 1 >= argc) return Usage(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--language") {
                request.language = value;
            } else if (!ParseNumber(value, request.variant) || request.variant < 0) {
                return Usage("--variant takes a number from 0, not \"" + value + "\"");
            }
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            return Usage("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    // Options may stand anywhere, but the three positional arguments must come in the order THEME,
    // STEP, OUT.
    if (positional.size() != 3) return Usage("expected THEME.rar, STEP and OUT.png");
    if (!ParseNumber(positional[1], request.step)) {
        return Usage("STEP must be a step number, not \"" + positional[1] + "\"");
    }
    int readError = 0;
    // readError holds the system error code, which strerror turns into readable text.
    if (!platform::ReadWholeFile(positional[0], request.themeBytes, &readError)) {
        std::fprintf(stderr, "skinshot: cannot read %s: %s\n", positional[0].c_str(),
                     std::strerror(readError));
        return 1;
    }
    skin::Bitmap frame;
    std::string error;
    if (!skinshot::RenderStep(request, frame, error)) {
        std::fprintf(stderr, "skinshot: %s: %s\n", positional[0].c_str(), error.c_str());
        return 1;
    }
    if (!skin::WritePngFile(frame, positional[2], error)) {
        std::fprintf(stderr, "skinshot: %s\n", error.c_str());
        return 1;
    }
    // Reports the rendered size, so the width and height of the composed frame can be checked
    // without opening the file.
    std::printf("skinshot: step %d, %dx%d, written to %s\n", request.step, frame.width,
                frame.height, positional[2].c_str());
    return 0;
}
