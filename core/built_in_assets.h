// BuiltInAssets: what the launcher carries inside itself for the run.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "archive/rar_reader.h"
#include "common/log_sink.h"

// Owns the built-in archive and the chosen skin's archive (both stay loaded for the run), the
// parsed settings and skin description, and the skin's fonts registered for this process. Used
// on the dialog thread only.
class BuiltInAssets {
public:
    // The built-in archive and its settings file; false without them (the launcher cannot start).
    bool LoadSettings();
    // The skin archive named by the settings and its description.
    bool LoadSkin(const std::string& skinFile);
    // A member of the built-in archive.
    bool Lookup(const std::string& member, std::string& bytes) const;

    const pugi::xml_document& Settings() const { return settings_; }
    const pugi::xml_document& Skin() const { return skin_; }
    // The chosen skin's archive (its images and fonts).
    const CArchiveHelperRar& SkinArchive() const { return skinArchive_; }

    // Writes the skin's "fonts\" members to "LauncherFonts" inside a new private folder of the
    // user's temp folder ("launcher-XXXXXX", mode 0700, made for this object alone) and
    // registers them for this process; Uninit unregisters them and deletes the private folder.
    void UnpackFonts(const LogSink& log);
    void UninitFonts(const LogSink& log);
    // The fonts folder of the last UnpackFonts; empty before it, after Uninit and when the
    // skin has no fonts or the private folder could not be made.
    std::string FontsFolder() const;

private:
    CArchiveHelperRar builtin_;
    CArchiveHelperRar skinArchive_;
    pugi::xml_document settings_;
    pugi::xml_document skin_;
    std::vector<std::string> fonts_;
    std::string privateFolder_;  // holds the fonts folder; removed whole at Uninit
};
