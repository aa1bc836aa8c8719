/*
 * Reads launcher settings out of parsed XML documents by XPath and fills LauncherSettings. Every
 * reader goes through Text, so a missing key and an empty value both mean the same thing: the
 * target keeps what it had. ReadPreinitKeys fills regPath, the two log switches and multiRun.
 * ReadInitKeys fills the rest in a fixed order and throws LauncherTextError at the first required
 * key that is absent, so the keys read before that one are already written into out. Themes and
 * ChooseSkin pick the skin file from the list of themes.
 */
#include "core/settings_loader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/logic.h"

namespace settings {

// select_node takes the first match. An attribute path yields the attribute's value and an element
// path yields the element's text. A match with empty text is treated the same as no match.
std::optional<std::string> Text(const pugi::xml_document& doc, const char* xpath) {
    const pugi::xpath_node node = doc.select_node(xpath);
    std::string value;
    if (node.attribute()) {
        value = node.attribute().value();
    } else if (node.node()) {
        value = node.node().text().get();
    }
    if (value.empty()) return std::nullopt;
    return value;
}

void ReadBool(const pugi::xml_document& doc, const char* xpath, bool& target) {
    const auto value = Text(doc, xpath);
    if (!value) return;
    // The comparison is case-sensitive, so "True" or "yes" leave the target unchanged.
    if (*value == "true" || *value == "1") target = true;
    if (*value == "false" || *value == "0") target = false;
}

void ReadInt(const pugi::xml_document& doc, const char* xpath, int& target) {
    const auto value = Text(doc, xpath);
    if (!value) return;
    // errno is cleared first because strtol only sets it on overflow. For example, "12abc" stops
    // at 'a', so *end is not '\0' and the target stays. " 7" is taken, because strtol skips
    // leading white space.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(value->c_str(), &end, 10);
    // On platforms where long is wider than int, "3000000000" parses without error, but the
    // INT_MAX check refuses it.
    if (errno != 0 || end == value->c_str() || *end != '\0' || n < INT_MIN || n > INT_MAX) return;
    target = static_cast<int>(n);
}

std::vector<Theme> Themes(const pugi::xml_document& doc) {
    std::vector<Theme> themes;
    for (const pugi::xpath_node& node : doc.select_nodes("/config/themes/theme")) {
        // A theme without a name or file attribute gets an empty string for it. The themes keep
        // document order.
        themes.push_back(
            {node.node().attribute("name").value(), node.node().attribute("file").value()});
    }
    return themes;
}

// The fallback is the first non-empty file, because an empty chosen value is replaced on every
// pass. For example, with themes (a, ""), (b, "y.xml") and preferred "c", the result is "y.xml".
// With preferred "a", the result is "".
std::string ChooseSkin(const std::vector<Theme>& themes, const std::string& preferred) {
    std::string chosen;
    for (const Theme& theme : themes) {
        if (chosen.empty()) chosen = theme.file;
        if (theme.name == preferred) {
            chosen = theme.file;
            break;
        }
    }
    return chosen;
}

bool ReadPreinitKeys(const pugi::xml_document& launcher, LauncherSettings& out) {
    const auto regPath = Text(launcher, "/config/common/regPath");
    // Without regPath, no other key is read and out is left untouched.
    if (!regPath) return false;
    out.regPath = *regPath;
    ReadBool(launcher, "/config/common/log/logLauncher/@enable", out.logLauncher);
    ReadBool(launcher, "/config/common/log/logHTTP/@enable", out.logHttp);
    ReadBool(launcher, "/config/common/multiRun/@value", out.multiRun);
    return true;
}

namespace {

// Turns a missing or empty value into LauncherTextError carrying the caller's message.
std::string Required(const pugi::xml_document& doc, const char* xpath, const char* error) {
    auto value = Text(doc, xpath);
    if (!value) throw LauncherTextError{error};
    return *value;
}

// silentMaxKBps: decimal digits only, at most kMaxSilentKBps. Anything else is refused with a
// line in out.refusedValues and leaves the value as it was.
void ReadSilentCap(const pugi::xml_document& doc, LauncherSettings& out) {
    const auto value = Text(doc, "/config/common/silentMaxKBps/@value");
    if (!value) return;
    // Text never returns an empty string, so digits can only hold when there is at least one
    // digit. A sign, a space or a point fails the check, for example "-5" or "1.5".
    const bool digits = value->find_first_not_of("0123456789") == std::string::npos;
    // Leading zeros aside, more than eight digits is past the bound already.
    const std::size_t first = value->find_first_not_of('0');
    // The digit count keeps strtol far from overflow. For example, "000012345678" has eight
    // significant digits and fits. "123456789" has nine and goes straight to the refusal. A string
    // of zeros only is read as 0.
    const bool fits = first == std::string::npos || value->size() - first <= 8;
    if (digits && fits) {
        const long kbps = std::strtol(value->c_str(), nullptr, 10);
        // "10000001" has eight digits, so it passes the length check, but it is refused here.
        if (kbps <= kMaxSilentKBps) {
            out.silentMaxKBps = static_cast<int>(kbps);
            return;
        }
    }
    // The reason depends only on digits: both a nine-digit value and "10000001" are reported as
    // "more than 10000000 KiB/s". The refused text is quoted as written.
    const std::string why = digits ? "more than " + std::to_string(kMaxSilentKBps) + " KiB/s"
                                   : std::string("not a whole number of KiB/s (0 for no cap)");
    out.refusedValues.push_back("silentMaxKBps \"" + *value + "\" refused: " + why +
                                "; silent downloads stay uncapped");
}

}  // namespace

void ReadInitKeys(const pugi::xml_document& launcher, const pugi::xml_document& skin,
                  const std::string& serverUrlBlock, const std::string& updatePathBlock,
                  LauncherSettings& out) {
    // A throw from any Required call leaves the fields already assigned before it in place.
    out.windowClassName =
        Required(launcher, "/config/launch/WindowClassName", "Unable to load window class name");
    out.shortName =
        Required(launcher, "/config/common/shortName", "Unable to load short clone name");
    out.fullName = Required(launcher, "/config/common/fullName", "Unable to load full clone name");
    // A missing iconName empties the field, whereas a missing urlLicense keeps its default.
    out.iconName = Text(launcher, "/config/common/iconName").value_or("");
    out.urlLicense = Text(launcher, "/config/common/urlLicense").value_or(out.urlLicense);
    out.process = Required(launcher, "/config/launch/Process", "Unable load client file name");
    // For example, Process "game.exe" and ProcessArgs "-x" give process "game.exe -x", processFile
    // "game.exe" and processArgs "-x". Without ProcessArgs, processArgs is not touched.
    out.processFile = out.process;
    if (const auto args = Text(launcher, "/config/launch/ProcessArgs")) {
        out.process += " " + *args;
        out.processArgs = *args;
    }

    // Layout keys come from the skin document, and behaviour keys come from the launcher file.
    ReadBool(skin, "/config/common/backNextArrowsInText/@value", out.backNextArrowsInText);
    ReadBool(skin, "/config/common/pageNumeration/@value", out.pageNumeration);
    ReadBool(launcher, "/config/common/skipIconsPage/@value", out.skipIconsPage);
    ReadBool(launcher, "/config/common/silentDownload/@value", out.silentDownload);
    ReadSilentCap(launcher, out);
    ReadBool(launcher, "/config/common/progressFromZero/@value", out.progressFromZero);
    ReadBool(skin, "/config/common/singlePageMode/@value", out.singlePageMode);
    ReadBool(launcher, "/config/common/iconCreateDesctop/@value", out.iconCreateDesktop);
    ReadBool(launcher, "/config/common/iconCreateStartMenu/@value", out.iconCreateStartMenu);
    ReadBool(launcher, "/config/common/iconCreatePrograms/@value", out.iconCreatePrograms);
    ReadBool(launcher, "/config/common/iconCreateProgramsFolder/@value",
             out.iconCreateProgramsFolder);
    // A value that is not a complete number keeps the default of 40.
    ReadInt(skin, "/config/common/MBLineLength/@value", out.mbLineLength);

    // The SERVER_URL block replaces a present address only.
    out.serverUrl = Required(launcher, "/config/common/serverUrl", "Unable get server url");
    if (!serverUrlBlock.empty()) out.serverUrl = serverUrlBlock;
    // A non-empty block wins. Otherwise the file's value is used, and if that is missing the field
    // is set to empty.
    out.urlUpdate = !updatePathBlock.empty()
                        ? updatePathBlock
                        : Text(launcher, "/config/common/urlUpdate").value_or("");

    // Keys other parts read later; none of them stops start-up.
    out.taskbarCaption = Text(launcher, "/config/common/taskbarCaption").value_or("");
    if (const auto file = Text(launcher, "/config/common/shortcut/@file")) {
        out.shortcutFile = *file;
        // The search is case-sensitive and looks anywhere in the name. "Game" becomes "Game.exe",
        // "Game.EXE" becomes "Game.EXE.exe", and "a.exe.lnk" is left as it is.
        if (out.shortcutFile.find(".exe") == std::string::npos) out.shortcutFile += ".exe";
    }
    const std::pair<const char*, std::string*> uninstall[] = {
        {"/config/common/uninstall/@HelpLink", &out.helpLink},
        {"/config/common/uninstall/@URLInfoAbout", &out.urlInfoAbout},
        {"/config/common/uninstall/@URLUpdateInfo", &out.urlUpdateInfo},
    };
    for (const auto& [xpath, target] : uninstall) {
        // The prefix is serverUrl after any block replacement. For example, serverUrl "S" and
        // HelpLink "/help" give "S/help". An attribute that is absent keeps "empty".
        if (const auto value = Text(launcher, xpath)) *target = out.serverUrl + *value;
    }
}

}  // namespace settings
