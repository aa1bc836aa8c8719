/*
 * Loads the launcher's embedded archive, its settings and the chosen skin, and stages the skin's
 * fonts on disk for the process. LoadSettings must succeed before LoadSkin, since the skin file is
 * a member of the built-in archive; UnpackFonts reads the skin archive and UninitFonts undoes it.
 */
#include "core/built_in_assets.h"

#include <system_error>

#include "common/safe_path.h"
#include "core/resources.h"
#include "core/run_mode.h"
#include "platform/fs.h"
#include "platform/private_file.h"
#include "platform/sysroot.h"
#include "platform/ui/fonts.h"

bool BuiltInAssets::LoadSettings() {
    const std::string_view archive = FindResource("ZIP", 130);
    // A missing resource and an archive that fails to load both give false.
    if (archive.empty() || !builtin_.Load(archive.data(), archive.size())) return false;
    std::string config;
    if (!builtin_.Lookup("config.xml", config)) return false;
    // pugixml's parse result is true only when the XML parsed without error.
    return static_cast<bool>(settings_.load_buffer(config.data(), config.size()));
}

bool BuiltInAssets::LoadSkin(const std::string& skinFile) {
    std::string skinBytes, skinConfig;
    if (!builtin_.Lookup(skinFile, skinBytes)) return false;
    if (!skinArchive_.Load(skinBytes.data(), skinBytes.size())) return false;
    if (!skinArchive_.Lookup("config.xml", skinConfig)) return false;
    return static_cast<bool>(skin_.load_buffer(skinConfig.data(), skinConfig.size()));
}

bool BuiltInAssets::Lookup(const std::string& member, std::string& bytes) const {
    return builtin_.Lookup(member, bytes);
}

namespace {

// Archive member names use backslashes; only members under this prefix are fonts.
constexpr std::string_view kFontsPrefix = "fonts\\";
constexpr const char* kFontsFolderName = "/LauncherFonts";

}  // namespace

std::string BuiltInAssets::FontsFolder() const {
    return privateFolder_.empty() ? std::string() : privateFolder_ + kFontsFolderName;
}

void BuiltInAssets::UnpackFonts(const LogSink& log) {
    log("", true);
    log("Unpack fonts to temp", false);
    log("", true);
    for (const std::string& name : skinArchive_.Names()) {
        // The private folder is made only on the first font member, so a skin without fonts makes
        // none.
        if (name.compare(0, kFontsPrefix.size(), kFontsPrefix) != 0) continue;
        if (privateFolder_.empty()) {
            // A folder of our own, made new (never an existing one or a link someone placed),
            // so no other user can plant font files in it and no other launcher shares it.
            const std::string temp = platform::UserTempDirectory();
            int code = 0;
            privateFolder_ = platform::CreatePrivateFolder(temp, "launcher-", &code);
            if (privateFolder_.empty()) {
                log("  cannot create a private folder in " + temp + ": " +
                    std::generic_category().message(code));
                // Without the folder no font can be placed, so the remaining members are not
                // tried.
                return;
            }
        }
        const std::string folder = FontsFolder();
        std::string target, error, bytes;
        if (!platform::CreateFolderPath(folder) ||
            !ResolveInside(folder, std::string_view(name).substr(kFontsPrefix.size()), target,
                           error)) {
            // A name that ResolveInside will not place inside the fonts folder is skipped without
            // a log line.
            continue;
        }
        log("  " + name + " to " + target);
        platform::CreateFolderPath(ExecutableFolder(target));
        if (!skinArchive_.Lookup(name, bytes) || !platform::WriteWholeFile(target, bytes)) continue;
        const bool registered = platform::RegisterPrivateFont(target);
        log("  " + target + (registered ? " .. OK" : " .. Fail"));
        // Only registered fonts are kept, so Uninit unregisters exactly those.
        if (registered) fonts_.push_back(target);
    }
}

void BuiltInAssets::UninitFonts(const LogSink& log) {
    log("Uninit fonts");
    for (const std::string& font : fonts_) {
        log("  " + font + (platform::UnregisterPrivateFont(font) ? " .. OK" : " .. Fail"));
    }
    fonts_.clear();
    log("Delete fonts from temp");
    if (!privateFolder_.empty()) platform::DeleteTree(privateFolder_);
    // Cleared so the next UnpackFonts makes a fresh folder and FontsFolder reads empty meanwhile.
    privateFolder_.clear();
}
