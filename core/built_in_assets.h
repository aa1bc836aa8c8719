// BuiltInAssets: what the launcher carries inside itself for the run.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "update/rar_reader.h"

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

    // Writes the skin's "fonts\" members to the temporary fonts folder and registers them for
    // this process; Uninit unregisters them and deletes the folder.
    void UnpackFonts(const LogSink& log);
    void UninitFonts(const LogSink& log);

private:
    static std::string FontsFolder();

    CArchiveHelperRar builtin_;
    CArchiveHelperRar skinArchive_;
    pugi::xml_document settings_;
    pugi::xml_document skin_;
    std::vector<std::string> fonts_;
};
