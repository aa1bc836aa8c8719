#include "platform/ui/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// The application fonts of fontconfig are one set per process; fontconfig can only clear that set
// as a whole, so the paths are kept here to re-add the ones that stay.
struct PrivateFonts {
    std::mutex mutex;  // guards paths and the application font set
    std::vector<std::string> paths;
};

PrivateFonts& Fonts() {
    static PrivateFonts fonts;
    return fonts;
}

bool IsFontFile(const std::string& path) {
    int count = 0;
    FcPattern* pattern =
        FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
    if (!pattern) return false;
    FcPatternDestroy(pattern);
    return true;
}

}  // namespace

bool RegisterPrivateFont(const std::string& path) {
    PrivateFonts& fonts = Fonts();
    std::lock_guard lock(fonts.mutex);
    if (!FcInit() || !IsFontFile(path)) return false;
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())))
        return false;
    fonts.paths.push_back(path);
    return true;
}

bool UnregisterPrivateFont(const std::string& path) {
    PrivateFonts& fonts = Fonts();
    std::lock_guard lock(fonts.mutex);
    const auto it = std::find(fonts.paths.begin(), fonts.paths.end(), path);
    if (it == fonts.paths.end()) return false;
    fonts.paths.erase(it);
    FcConfigAppFontClear(nullptr);
    for (const std::string& kept : fonts.paths) {
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(kept.c_str()));
    }
    return true;
}

}  // namespace platform
